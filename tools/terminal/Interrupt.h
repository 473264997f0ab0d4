// SIGINT and SIGTERM as a request to stop: the first one sets a flag the command loops poll,
// so a recording is finished properly; a second one ends the process at once.
#pragma once

namespace interrupt {

// Installs the handlers. Call once, early in main.
void install();

// Whether a stop was asked for.
bool requested();

}  // namespace interrupt
