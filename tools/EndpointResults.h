// The results endpoints answer with, as the platform defines them.
#pragma once

#include <dsound.h>
#include <mmsystem.h>

#include <cstdint>

namespace endpoint_result {

constexpr std::uint32_t kNoError = MMSYSERR_NOERROR;
constexpr std::uint32_t kNoDriver = MMSYSERR_NODRIVER;
constexpr std::uint32_t kBadFormat = WAVERR_BADFORMAT;

constexpr std::int32_t kOk = S_OK;
constexpr std::int32_t kDsBadFormat = DSERR_BADFORMAT;
constexpr std::int32_t kDsNoDriver = DSERR_NODRIVER;

}  // namespace endpoint_result
