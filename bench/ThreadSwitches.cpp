/*
 * Walks the process's own task directory in /proc and adds up the context-switch counters of each
 * thread except the caller.
 */
#include "ThreadSwitches.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qzvbench {

Switches switchesOfOtherThreads() {
    Switches sum;
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return sum;
    }
    while (const dirent* entry = readdir(tasks)) {
        const long tid = std::atol(entry->d_name);
        // The "." and ".." entries convert to 0 and are dropped here too.
        if (tid <= 0 || tid == self) {
            continue;
        }
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // The comparison is anchored at the start of the line, so the nonvoluntary line, which
            // contains the same text, cannot match here.
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0) {
                sum.voluntary += std::strtoull(line.c_str() + 24, nullptr, 10);
            } else if (line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0) {
                sum.involuntary += std::strtoull(line.c_str() + 27, nullptr, 10);
            }
        }
        ++sum.threads;
    }
    closedir(tasks);
    return sum;
}

}  // namespace qzvbench
