// qzvaudio devices: what the default output and input are, whether they open, and for
// which formats.
#pragma once

#include "cli/Options.h"

int runDevices(const Options& options);
