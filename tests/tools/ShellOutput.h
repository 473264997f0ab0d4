// What a shell command line prints: the tool in a pipeline, and the programs that read what it
// writes or what documents it.
#pragma once

#include <string>

// Runs command with /bin/sh and returns what it printed on standard output, its exit status in
// *status when asked for (-1 when it did not exit, or did not start: a test failure).
std::string shellOutput(const std::string& command, int* status = nullptr);
