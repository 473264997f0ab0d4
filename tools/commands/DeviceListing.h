// -l and -L, as aplay and arecord have them: the sound cards' devices, or every device name
// -D takes, those that play for play, those that capture for record, all of them otherwise.
#pragma once

#include "cli/Options.h"

int runListing(const Options& options);
