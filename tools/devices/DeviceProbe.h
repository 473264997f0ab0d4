// A look at whether a device opens, made on a thread of its own: a sound server that is
// stopped keeps ALSA's open waiting for half a minute, and neither the command nor Ctrl-C
// may wait that long.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace probe {

// As long as the library waits for a device to answer an open, and the process's start.
constexpr std::chrono::milliseconds kAnswerWithin{2500};

// Runs ask (which returns a problem, empty for none) and returns its answer; noAnswer when it
// has not answered within deadline: the thread is left to finish alone, and ask must own
// what it touches. A stop asked for meanwhile (SIGINT, SIGTERM) ends the process at once, by
// that signal.
std::string within(std::function<std::string()> ask, std::chrono::milliseconds deadline,
                   const std::string& noAnswer);

}  // namespace probe
