// Whether the reader of a capture buffer has caught up: the barrier a manual clock uses
// between pushes, so a test knows its reader has taken what it was given.
#pragma once

#include "endpoints/InputEndpoint.h"

namespace platform {
namespace dsound {

// True once whoever reads the capture buffer behind target has taken every notification
// signalled so far and waits again; true for a target that is no capture buffer. The caller
// keeps target alive meanwhile. Any thread.
bool readerIdle(const CaptureTarget& target);

}  // namespace dsound
}  // namespace platform
