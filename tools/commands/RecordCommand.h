// qzvaudio record FILE: captures into a file of any type the tool writes, a pipe or a device
// (a WAV on standard output).
#pragma once

#include "cli/Options.h"

int runRecord(const Options& options);
