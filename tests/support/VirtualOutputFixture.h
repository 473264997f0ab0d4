// Installs a virtual output device (manual clock unless a test says otherwise) as the default
// output for the length of a test, and removes it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "endpoints/EndpointControl.h"
#include "virtual/VirtualOutput.h"

namespace qzvtest {

class VirtualOutputFixture : public ::testing::Test {
  protected:
    void SetUp() override { install(platform::VirtualOutput::Clock::Manual); }
    void TearDown() override { platform::setDefaultOutput(nullptr); }

    void install(platform::VirtualOutput::Clock clock) {
        out = std::make_shared<platform::VirtualOutput>(clock);
        platform::setDefaultOutput(out);
    }

    std::shared_ptr<platform::VirtualOutput> out;
};

}  // namespace qzvtest
