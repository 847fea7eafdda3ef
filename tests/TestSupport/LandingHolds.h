#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferEngine+Perform.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>

namespace vf::test {

// Copies that stop at the landing of a named item until the test lets them go, and throw there
// once let go when asked to, through the engine's step hook. While one lives the hook is in place;
// its end lets every held copy go and takes the hook away, also when a test stops early.
class LandingHolds {
public:
    LandingHolds() { TransferEngine::Testing::setStepHook(&atStep); }
    ~LandingHolds()
    {
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            s.held.clear();
            s.reached.clear();
            s.throwing.clear();
            s.changed.notify_all();
        }
        TransferEngine::Testing::setStepHook(nullptr);
    }
    LandingHolds(const LandingHolds&) = delete;
    LandingHolds& operator=(const LandingHolds&) = delete;

    static void holdAt(const std::string& name)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.held.insert(name);
    }
    static void throwAt(const std::string& name)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.throwing.insert(name);
    }
    static bool reached(const std::string& name)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.reached.contains(name);
    }
    static void letGo(const std::string& name)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.held.erase(name);
        s.changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> held;
        std::set<std::string> reached;
        std::set<std::string> throwing;
    };
    static State& state()
    {
        static State shared;
        return shared;
    }
    // Worker thread.
    static void atStep(const char* point, const URL& target)
    {
        if (std::string_view(point) != "after-landing")
            return;
        const std::string name = target.lastPathComponent();
        State& s = state();
        std::unique_lock lock(s.mutex);
        if (!s.held.contains(name))
            return;
        s.reached.insert(name);
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return !s.held.contains(name); });
        if (s.throwing.contains(name))
            throw std::bad_alloc();
    }
};

} // namespace vf::test
