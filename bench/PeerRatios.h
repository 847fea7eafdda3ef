#pragma once

// Timing our side against a peer tool in interleaved rounds, the line that reports the ratio
// with its min–max and whether the goal is met, the machine's load, and ending the service a run started.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf::bench {

// The work's wall time; `ok` stays true only while every work succeeds.
inline double millisecondsOf(const std::function<bool()>& work, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Round by round ratios of ours to the peer's times; no goal: printed for comparison only.
inline void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
                   const char* peer, std::optional<double> goal)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("%s: ours %.1f ms, %s %.1f ms, ratio %.2f (%.2f–%.2f)", what, median(ours), peer, median(theirs), ratio,
                *low, *high);
    if (goal)
        std::printf("; goal <= %.2f: %s\n", *goal, ratio <= *goal ? "met" : "not met");
    else
        std::printf(" (for comparison; goal: none stated)\n");
}

// The load the figures were taken under, to read beside them.
inline void printLoad()
{
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    load >> one >> five;
    std::printf("machine load (1 and 5 minutes): %s %s; other work shares the machine\n", one.c_str(), five.c_str());
}

// Ends the archive service a run started (its socket's lock file names its process).
inline void stopService(const std::string& socket)
{
    std::ifstream lock(socket + ".lock");
    long pid = 0;
    if (lock >> pid && pid > 1)
        ::kill(pid_t(pid), SIGTERM);
}

} // namespace vf::bench
