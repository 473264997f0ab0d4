/*
 * Runs a watcher thread beside the guarded work and kills the process when that work outlasts its
 * deadline. The watcher sleeps on a condition variable until the destructor sets done_ or time
 * runs out. In the second case it has gdb attach and print the stacks, falls back to what /proc
 * and its own backtrace tell, then aborts.
 */
#include "support/HangGuard.h"

#include <dirent.h>
#include <execinfo.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

extern char** environ;

namespace qzvtest {

namespace {

// The first line of a /proc file that starts with prefix ("" for the first line), or "?".
std::string procLine(const std::string& path, const std::string& prefix = "") {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line;
        }
    }
    return "?";
}

// gdb attached to this process prints every thread's backtrace. False when gdb is missing or
// could not attach. The process lets any of its children trace it (Yama's ptrace_scope 1
// refuses a child otherwise); timeout bounds gdb itself.
bool gdbBacktraces() {
    if (access("/usr/bin/gdb", X_OK) != 0 && access("/usr/local/bin/gdb", X_OK) != 0) {
        return false;
    }
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    // timeout ends gdb after 60 seconds and kills it 5 seconds later if it is still there, so the
    // wait below is bounded too.
    const char* argv[] = {"timeout",
                          "-k",
                          "5",
                          "60",
                          "gdb",
                          "-nx",
                          "-batch",
                          "-p",
                          pid.c_str(),
                          "-ex",
                          "thread apply all bt",
                          nullptr};
    // gdb writes to our standard error; its own standard output joins it there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, "timeout", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt waitpid; status holds the child's result only once the call succeeds.
    while (waitpid(child, &status, 0) < 0) {
    }
    // A gdb cut short by timeout also exits nonzero here, so the thread list then follows whatever
    // gdb had printed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void procThreadList() {
    std::fprintf(stderr, "threads (name, state, kernel wait channel):\n");
    DIR* tasks = opendir("/proc/self/task");
    if (tasks != nullptr) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string task = std::string("/proc/self/task/") + entry->d_name;
            // A thread may end between readdir and these reads; its files then no longer open and
            // procLine gives "?".
            std::fprintf(
                stderr, "  %s %s: %s, %s\n", entry->d_name, procLine(task + "/comm").c_str(),
                procLine(task + "/status", "State:").c_str(), procLine(task + "/wchan").c_str());
        }
        closedir(tasks);
    }
    void* frames[64];
    const int depth = backtrace(frames, 64);
    std::fprintf(stderr, "the watcher's own stack:\n");
    backtrace_symbols_fd(frames, depth, STDERR_FILENO);
}

}  // namespace

// The watcher starts inside this initializer list and uses lock_, ended_ and done_ at once, so
// watcher_ has to stay the last member declared.
HangGuard::HangGuard(std::string what, std::chrono::milliseconds deadline)
    : what_(std::move(what)), deadline_(deadline), watcher_([this] { watch(); }) {}

HangGuard::~HangGuard() {
    {
        // The lock is released before the join: the watcher must take it again to leave its wait,
        // and would never end otherwise.
        std::lock_guard<std::mutex> guard(lock_);
        done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
}

void HangGuard::printAllStacks() {
    if (!gdbBacktraces()) {
        procThreadList();
    }
}

void HangGuard::watch() {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers spurious wake-ups and a done_ set before the wait began, when the
    // notification would have been missed.
    if (ended_.wait_for(guard, deadline_, [this] { return done_; })) {
        return;
    }
    // lock_ stays held from here to the abort, so work that finishes late blocks in the destructor
    // and the process still fails.
    std::fprintf(stderr, "hang guard: %s still running after %lld ms; every thread's stack:\n",
                 what_.c_str(), static_cast<long long>(deadline_.count()));
    std::fflush(stderr);
    printAllStacks();
    std::fprintf(stderr, "hang guard: %s hung\n", what_.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace qzvtest
