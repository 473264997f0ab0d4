// The C boundary: no exception crosses it, and every export but create and destroy answers -1
// for a NULL handle or a handle without a device.
#pragma once

#include <cstdint>

namespace qzv {

template <typename Body>
std::int32_t guardedStatus(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return -1;
    }
}

// Runs body(device) when handle and its device are there; -1 otherwise.
template <typename Handle, typename Body>
std::int32_t withDevice(Handle* handle, Body body) noexcept {
    if (handle == nullptr || handle->device == nullptr) {
        return -1;
    }
    return guardedStatus([&]() -> std::int32_t { return body(*handle->device); });
}

}  // namespace qzv
