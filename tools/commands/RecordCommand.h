// qzvaudio record FILE: captures into a WAV or raw file, or raw to standard output.
#pragma once

#include "cli/Options.h"

int runRecord(const Options& options);
