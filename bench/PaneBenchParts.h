#pragma once

// What the benches of panes and view modes share: the event loop's longest stall, running the
// loop until a condition holds, medians with their spread, and the panes' services over the
// bench's own preferences.
#include "App/ServiceAssembly.h"
#include "Model/ApplicationsFolders.h"
#include "Browser/BrowserServices.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Platform/UserDefaults.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"
#include "StallWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <vector>

#include <unistd.h>

namespace vf::bench {

// The bench's own temporary folder; empty once removed.
inline std::string& root()
{
    static std::string made;
    return made;
}

inline void removeRoot()
{
    if (root().empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(root(), ignored);
    root().clear();
}

// Best effort: a bench stopped half-way should not leave a million files behind.
inline void removeRootAndDie(int signal)
{
    removeRoot();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Makes the temporary folder under $TMPDIR (or /tmp), removed at the end, on an error exit and on
// SIGINT, SIGTERM or SIGABRT too; empty when it cannot be made.
inline std::string makeRoot(const std::string& name)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    root() = pattern;
    std::atexit(removeRoot);
    for (const int signal : {SIGINT, SIGTERM, SIGABRT})
        std::signal(signal, removeRootAndDie);
    return pattern;
}

// The folder named by the environment variable, kept between runs, or else a fresh one that
// makeRoot() removes at the end; empty when neither can be made.
inline std::string keptOrFreshRoot(const char* variable, const std::string& name)
{
    const char* kept = std::getenv(variable);
    if (!kept || !*kept)
        return makeRoot(name);
    ::mkdir(kept, 0755);
    return kept;
}

// No applications folders: a bench's folders are never one.
inline const ApplicationsFolders& noApplications()
{
    static const ApplicationsFolders none {URL::fileURL("/nonexistent/a"), URL::fileURL("/nonexistent/b")};
    return none;
}

inline double threadCpuMs()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}


// Runs the event loop until the condition holds, then until nothing is left to do (the delayed
// layout and the paint of the last rows).
inline void runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct Stat {
    double median = 0, min = 0, max = 0;
};

inline Stat statOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

inline void print(const char* label, const std::vector<double>& values, const char* unit)
{
    const Stat s = statOf(values);
    std::printf("  %-34s %10.2f %s  [%.2f – %.2f]\n", label, s.median, unit, s.min, s.max);
}

inline void goal(const char* what, bool met)
{
    std::printf("  goal: %-32s %s\n", what, met ? "met" : "not met");
}

// Preferences of the bench's own, kept under `root` (the first call's).
inline Prefs& prefs(const std::string& root)
{
    static auto defaults = std::make_shared<UserDefaults>(QString::fromStdString(root + "/defaults"));
    static Prefs prefs(defaults, QStringLiteral("vf.paneview.bench"));
    return prefs;
}

// The panes' services over the bench's preferences; kept to the end of the process, past the
// application object.
inline BrowserServices& services(const std::string& root)
{
    static auto* visitsDefaults = new UserDefaults(QString::fromStdString(root + "/visits"));
    static auto* visits = new Frecency(*visitsDefaults);
    static auto* queue = new TransferQueue(prefs(root), ServiceAssembly::history(), CopyProviders());
    static auto* made = new BrowserServices([] {
        BrowserServices::Parts parts;
        parts.transfers = queue;
        parts.visits = visits;
        return ServiceAssembly::completed(std::move(parts));
    }());
    return *made;
}

namespace detail {

struct LoaderCount {
    std::size_t entries = 0;
    bool done = false;
};

inline QCoro::Task<void> countLoaderBatch(std::shared_ptr<LoaderCount> count, DirectoryLoader::Batch batch)
{
    count->entries += batch.entries.size();
    co_return;
}

inline QCoro::Task<void> streamCounting(std::shared_ptr<LoaderCount> count, URL url)
{
    DirectoryLoader::Receive receive = [count](DirectoryLoader::Batch batch) {
        return countLoaderBatch(count, std::move(batch));
    };
    co_await DirectoryLoader::stream(url, false, noApplications(), {}, receive, {});
    count->done = true;
}

} // namespace detail

// The bare loader's stream of the whole folder, its batches counted and dropped: the reference
// the pane's own read is measured against. Returns how many entries it listed.
inline std::size_t streamWholeFolder(const URL& folder, const char* who)
{
    auto count = std::make_shared<detail::LoaderCount>();
    spawn(detail::streamCounting(count, folder), who);
    runUntil([&] { return count->done; });
    return count->entries;
}

} // namespace vf::bench
