/*
 * Counts a process group's members that are not zombies by reading the stat file of each entry in
 * /proc.
 */
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace vf::test {

// Processes of the group that are not merely waiting to be reaped.
inline int livingMembers(pid_t group)
{
    int living = 0;
    DIR* proc = ::opendir("/proc");
    while (dirent* e = proc ? ::readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        // Entries without a stat file, or whose process has just ended, give no line. A command
        // name may itself contain spaces or ')', so the fields are read after the last ')'.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        char state = 0;
        int parent = 0, processGroup = 0;
        if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d %d", &state, &parent, &processGroup) == 3
            && processGroup == group && state != 'Z')
            ++living;
    }
    if (proc)
        ::closedir(proc);
    return living;
}

} // namespace vf::test
