// A capture target that drops everything: for opening an input stream only to learn whether
// it opens.
#pragma once

#include "endpoints/InputEndpoint.h"

class NullCaptureTarget : public platform::CaptureTarget {
  public:
    void push(const std::uint8_t*, std::uint32_t) override {}
};
