// SIGINT and SIGTERM as a request to stop: the first one sets a flag the command loops poll,
// so a recording is finished properly; a second one ends the process at once.
#pragma once

namespace interrupt {

// Installs the handlers. Call once, early in main.
void install();

// Whether a stop was asked for.
bool requested();

// The command's end: when a stop was asked for, flushes the output and ends the process by
// the same signal, as shells expect of a program stopped by Ctrl-C (they see status 130, and
// a script stops too); otherwise returns status.
int finish(int status);

}  // namespace interrupt
