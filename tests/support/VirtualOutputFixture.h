// Installs a virtual output device (manual clock unless a test says otherwise) as the default
// output for the length of a test, with a log of the waveOut calls made on it, and removes it
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "endpoints/EndpointControl.h"
#include "testing/WaveOutCallLog.h"
#include "virtual/VirtualOutput.h"

namespace qzvtest {

class VirtualOutputFixture : public ::testing::Test {
  protected:
    void SetUp() override { install(platform::VirtualOutput::Clock::Manual); }
    void TearDown() override {
        platform::setDefaultOutput(nullptr);
        waveOut.reset();
    }

    void install(platform::VirtualOutput::Clock clock) {
        waveOut.reset();
        out = std::make_shared<platform::VirtualOutput>(clock);
        waveOut = std::make_unique<platform::WaveOutCallLog>(*out);
        platform::setDefaultOutput(out);
    }

    // Forgets what was played and which calls were made.
    void clearRecord() {
        out->clearRecord();
        waveOut->clear();
    }

    std::shared_ptr<platform::VirtualOutput> out;
    std::unique_ptr<platform::WaveOutCallLog> waveOut;  // the calls on out's devices
};

}  // namespace qzvtest
