// On Linux the platform contract runs against our stand-in over a virtual cable in real time:
// it needs no sound device, and the cases see nothing but Win32. Windows runs the same cases on
// its own devices and leaves this file out.
#include <gtest/gtest.h>

#include <memory>

#include "endpoints/EndpointControl.h"
#include "virtual/VirtualCable.h"

namespace {

class RealTimeCable : public ::testing::Environment {
  public:
    void SetUp() override {
        cable_ = std::make_unique<platform::VirtualCable>();
        platform::setDefaultOutput(cable_->output());
        platform::setDefaultInput(cable_->input());
    }
    void TearDown() override {
        platform::setDefaultOutput(nullptr);
        platform::setDefaultInput(nullptr);
        cable_.reset();
    }

  private:
    std::unique_ptr<platform::VirtualCable> cable_;
};

const ::testing::Environment* const kCable = ::testing::AddGlobalTestEnvironment(new RealTimeCable);

}  // namespace
