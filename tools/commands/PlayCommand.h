// qzvaudio play FILE...: plays sound files, or raw PCM, one after the other.
#pragma once

#include "cli/Options.h"

int runPlay(const Options& options);
