// What --help prints, for the tool and for each command.
#pragma once

#include <string>

// The help for command, or the tool's own for an empty one.
const char* helpText(const std::string& command);
