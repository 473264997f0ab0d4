// What --help prints, for the tool and for each command.
#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"

namespace help {

// The tool's own help, listing commands with their summaries.
std::string tool(const std::vector<Command>& commands);

// Each command's, for its row of the command table.
extern const char kPlay[];
extern const char kRecord[];
extern const char kTone[];
extern const char kLoop[];
extern const char kLatency[];
extern const char kDevices[];

}  // namespace help
