/*
 * Collects a shell command's standard output through a pipe, then decodes its wait status into an
 * exit code.
 */
#include "ShellOutput.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

std::string shellOutput(const std::string& command, int* status) {
    std::string out;
    // Set before popen, so the early return leaves -1.
    if (status != nullptr) {
        *status = -1;
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    char buffer[65536];
    // Appending by count keeps any zero bytes in the output.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int waited = ::pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
    }
    return out;
}
