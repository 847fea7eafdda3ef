#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <sys/resource.h>

namespace vf {

// Where a start of the index spends its time: with VELLFILES_INDEX_TIMELINE=1 each step prints,
// on stderr, the wall time since the start began, the step's own wall time, the processor time
// the whole process spent meanwhile (their ratio is how many cores the step kept busy) and the
// page faults it took (each first touch of fresh memory traps, dear in a virtual machine).
class IndexTimeline {
public:
    static bool enabled()
    {
        static const bool on = [] {
            const char* value = std::getenv("VELLFILES_INDEX_TIMELINE");
            return value && value[0] == '1';
        }();
        return on;
    }
    // The zero point of the following steps.
    static void begin(const char* what)
    {
        if (!enabled())
            return;
        State& state = shared();
        std::lock_guard lock(state.mutex);
        state.start = state.last = Clock::now();
        state.lastCPU = processorSeconds(&state.lastFaults);
        std::fprintf(stderr, "[index timeline] %s\n", what);
    }
    [[gnu::format(printf, 1, 2)]] static void step(const char* format, ...)
    {
        if (!enabled())
            return;
        State& state = shared();
        std::lock_guard lock(state.mutex);
        const auto now = Clock::now();
        long faults = 0;
        const double cpu = processorSeconds(&faults);
        char text[256];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        const double wall = std::chrono::duration<double>(now - state.last).count();
        std::fprintf(stderr, "[index timeline] %8.3f s  step %7.3f s  cpu %7.3f s (%4.1f cores) %6ld faults  %s\n",
            std::chrono::duration<double>(now - state.start).count(), wall, cpu - state.lastCPU,
            wall > 0 ? (cpu - state.lastCPU) / wall : 0.0, faults - state.lastFaults, text);
        state.last = now;
        state.lastCPU = cpu;
        state.lastFaults = faults;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::mutex mutex;
        Clock::time_point start = Clock::now();
        Clock::time_point last = start;
        double lastCPU = 0;
        long lastFaults = 0;
    };
    static State& shared()
    {
        static State state;
        return state;
    }
    static double processorSeconds(long* faults)
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        *faults = usage.ru_minflt + usage.ru_majflt;
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
};

} // namespace vf
