#pragma once

#include "Platform/URL.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vf {

class UserDefaults;

// How often and how recently each folder was opened, ranked with recent visits weighing more.
// Kept in the user defaults; every change is stored there at once. Main thread only.
class Frecency final {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr char key[] = "frecency.v1";
    // More entries than this are cut down to keepAfterCut, the best ranked.
    static constexpr std::size_t entryLimit = 600;
    static constexpr std::size_t keepAfterCut = 500;


    // Loads the stored ranking at once.
    explicit Frecency(UserDefaults& preferences, Clock now = [] { return std::chrono::system_clock::now(); });

    // Counts one visit of the folder now, cuts the ranking when it grew too long, and saves.
    void record(const URL& folder);
    // Every visited folder, highest score first.
    std::vector<URL> ranked() const;
    // Removes the folder's entry; writes only when there was one.
    void forget(const URL& folder);

    // The weight of a visit of the given age in seconds: 4 within the hour (also for a visit
    // "in the future"), 2 within the day, 0.5 within the week, 0.25 after.
    static double weight(double ageSeconds);
    // Seconds since 2001-01-01 00:00:00 UTC, the stored form of a time.
    static double referenceSeconds(std::chrono::system_clock::time_point time);

private:
    struct Visit {
        double count = 0;
        double last = 0;  // referenceSeconds of the latest visit
    };

    void save();

    UserDefaults& m_preferences;
    Clock m_now;
    std::map<std::string, Visit> m_visits;  // by standardized folder path
};

} // namespace vf
