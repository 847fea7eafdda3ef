#pragma once

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vf::bench {

// The process's resident size now (VmRSS), in KiB; 0 when /proc does not say.
inline std::int64_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// A process and all its descendants, found by the parent ids in /proc/*/stat: helpers such as the
// web engine's zygote, renderer and GPU processes hold memory the process's own figure leaves out.
inline std::vector<pid_t> processTree(pid_t root = ::getpid())
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const std::string name = entry->d_name;
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat("/proc/" + name + "/stat");
            std::string line;
            std::getline(stat, line);
            // The command name may hold spaces and parentheses: the fields follow its last ')'.
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (fields >> state >> parent)
                children.emplace(parent, static_cast<pid_t>(std::stol(name)));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

struct TreeMemory {
    std::int64_t pssKiB = 0; // proportional: pages shared between the processes counted once
    std::int64_t rssKiB = 0; // resident: shared pages counted in every process that maps them
    std::int64_t largestPssKiB = 0; // the one process of the tree that holds the most
    int processes = 0;
};

// The memory of a process and all its descendants now, from /proc/PID/smaps_rollup.
inline TreeMemory treeMemory(pid_t root = ::getpid())
{
    TreeMemory total;
    for (const pid_t pid : processTree(root)) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        bool counted = false;
        while (rollup >> key) {
            std::int64_t kib = 0;
            if (key == "Rss:" && rollup >> kib) {
                total.rssKiB += kib;
                counted = true;
            } else if (key == "Pss:" && rollup >> kib) {
                total.pssKiB += kib;
                total.largestPssKiB = std::max(total.largestPssKiB, kib);
            }
        }
        total.processes += counted;
    }
    return total;
}

} // namespace vf::bench
