// The results endpoints answer with, as the platform defines them.
#pragma once

#include <mmsystem.h>

#include <cstdint>

namespace endpoint_result {

constexpr std::uint32_t kNoError = MMSYSERR_NOERROR;
constexpr std::uint32_t kNoDriver = MMSYSERR_NODRIVER;
constexpr std::uint32_t kBadFormat = WAVERR_BADFORMAT;

constexpr std::int32_t kOk = 0;                                                // S_OK
constexpr std::int32_t kDsBadFormat = static_cast<std::int32_t>(0x88780064u);  // DSERR_BADFORMAT
constexpr std::int32_t kDsNoDriver = static_cast<std::int32_t>(0x88780078u);   // DSERR_NODRIVER

}  // namespace endpoint_result
