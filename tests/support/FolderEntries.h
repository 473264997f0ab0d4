// Counts a process's threads or descriptors the way the leak checks read them: the entries of
// /proc/self/task or /proc/self/fd, dot entries left out.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <thread>

namespace testsupport {

inline std::size_t folderEntries(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// The count once it is back to expected, or as it stands after five seconds. A thread of the
// library's that has let go of everything still takes a moment to leave /proc/self/task; one
// that never ends is still counted.
inline std::size_t folderEntriesSettled(const char* folder, std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t count = folderEntries(folder);
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = folderEntries(folder);
    }
    return count;
}

}  // namespace testsupport
