// qzvaudio loop: plays what the input captures, as a monitor.
#pragma once

#include "cli/Options.h"

int runLoop(const Options& options);
