// What tests and benchmarks may ask of the stand-in's endpoint workers: how many were left
// busy on a device that stopped answering and have not ended yet, their streams still open.
#pragma once

namespace platform {

int endpointWorkersLeft();

}  // namespace platform
