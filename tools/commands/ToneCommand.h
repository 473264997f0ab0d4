// qzvaudio tone: plays a sine tone and, where the device has an input (a loopback such as
// the virtual cable or a sound server's monitor), measures what comes back.
#pragma once

#include "cli/Options.h"

int runTone(const Options& options);
