// Runs the built qzvaudio command as a user would: arguments, standard input, and what it
// printed and returned.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ToolResult {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
    long maxResidentKb = 0;  // the most memory it held at once
};

class ToolRunner {
  public:
    // Runs to the end (killing it after a generous deadline) and returns what it did.
    static ToolResult run(const std::vector<std::string>& args, const std::string& input = {},
                          const std::vector<std::string>& env = {});

    // Runs to the end on a pseudo-terminal (standard output and error both) and returns what
    // the terminal showed, in result.out.
    static ToolResult runOnTerminal(const std::vector<std::string>& args);

    // Starts it with standard input closed, or read from stdinPath (a device such as
    // /dev/zero) when one is given; finish() collects it.
    explicit ToolRunner(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {},
                        const std::string& stdinPath = {});
    ~ToolRunner();

    void signal(int number);
    // Writes bytes to its standard input, which stays open for more until finish().
    void write(const std::string& bytes);
    ToolResult finish(const std::string& input = {});

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
};
