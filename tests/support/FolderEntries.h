// Counts a process's threads or descriptors the way the leak checks read them: the entries of
// /proc/self/task or /proc/self/fd, dot entries left out.
#pragma once

#include <dirent.h>

#include <cstddef>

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

}  // namespace testsupport
