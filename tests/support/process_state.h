#pragma once

#include <sys/types.h>

#include <cstdio>

// The state letter of a process in /proc/<pid>/stat: 'S' asleep, 'R'
// running, 'Z' ended but not yet reaped, and so on; 0 when there is no such
// process (or it cannot be read).
inline char ProcessState(pid_t pid) {
    char name[64];
    std::snprintf(name, sizeof(name), "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(name, "r");
    if (!file)
        return 0;
    char state = 0;
    // "pid (command) state ...": the command may hold spaces.
    const int read = std::fscanf(file, "%*d (%*[^)]) %c", &state);
    std::fclose(file);
    return read == 1 ? state : 0;
}
