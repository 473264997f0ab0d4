// A fixture for tests that kill the sound server: every test of the suite talks to a server
// of its own, pointed at before ALSA first reads its configuration, and started afresh for
// each test. Skips where no server program is installed.
#pragma once

#include <gtest/gtest.h>

#include "SoundServer.h"

namespace devicetest {

class OwnServerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (SoundServer::installed()) {
            server_ = new SoundServer;
            server_->pointClientsHere();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (server_ == nullptr) {
            GTEST_SKIP() << "no sound server program installed";
        }
        ASSERT_TRUE(server_->start()) << "the test's own sound server did not start";
    }

    static inline SoundServer* server_ = nullptr;
};

}  // namespace devicetest
