// qzvaudio latency: plays short clicks and finds them in the capture, over a loopback such as
// the virtual cable or a sound server's monitor: the round trip from handing a click to the
// library to the capture callback that brings its first sample back.
#pragma once

#include "cli/Options.h"

int runLatency(const Options& options);
