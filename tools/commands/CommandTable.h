// Every command of the tool, in the order its help lists them: main dispatches from here, the
// command line checks options against it, and the help is written from it.
#pragma once

#include <string>
#include <vector>

#include "cli/Command.h"

const std::vector<Command>& commandTable();

// The row named name; nullptr for none.
const Command* findCommand(const std::string& name);
