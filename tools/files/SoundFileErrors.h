// libsndfile's failures in the tool's own words: the system's message for a system error,
// a short phrase for each kind of trouble with a file's contents.
#pragma once

#include <sndfile.h>

#include <string>

// Why the last call on file (nullptr: the last open) failed. systemError is errno as it was
// right after the failed call.
std::string soundFileError(SNDFILE* file, int systemError);
