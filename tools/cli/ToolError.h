// The tool's two ways to fail, each with its exit status: a usage error (2) or a runtime
// failure (1). Thrown inside the tool only; main turns it into one line on stderr.
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
  public:
    static constexpr int kFailure = 1;
    static constexpr int kUsage = 2;

    static ToolError usage(const std::string& message) { return ToolError(kUsage, message); }
    static ToolError failure(const std::string& message) { return ToolError(kFailure, message); }

    int status() const { return status_; }

  private:
    ToolError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}

    int status_;
};
