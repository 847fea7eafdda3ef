// What a folder landing costs the GUI thread in settings work: one visit counted and the last
// location stored, in two settings files on the disk of $TMPDIR (a tmpfs makes syncs free: use a
// real disk). Beside it, the same two changes each written and synced before returning, as they
// once were. Rounds interleaved; prints the median ratio with min and max.
#include "Platform/URL.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"

#include <QCoreApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Stores {
    std::string folder;
    std::shared_ptr<vf::UserDefaults> defaults;
    std::unique_ptr<vf::Prefs> prefs;
    std::unique_ptr<vf::UserDefaults> visitsDefaults;
    std::unique_ptr<vf::Frecency> visits;
    int landings = 0;

    Stores()
    {
        std::string pattern = QDir::tempPath().toStdString() + "/vf-settings-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        defaults = std::make_shared<vf::UserDefaults>(QString::fromStdString(folder + "/prefs"));
        prefs = std::make_unique<vf::Prefs>(defaults, QStringLiteral("vf.settings.bench"));
        visitsDefaults = std::make_unique<vf::UserDefaults>(QString::fromStdString(folder + "/visits"));
        visits = std::make_unique<vf::Frecency>(*visitsDefaults);
        // A ranking of a used account: a few hundred folders.
        for (int i = 0; i < 300; ++i)
            visits->record(folderNumber(i));
        visitsDefaults->synchronize();
    }
    ~Stores()
    {
        visits.reset();
        visitsDefaults.reset();
        prefs.reset();
        defaults.reset();
        std::filesystem::remove_all(folder);
    }

    static vf::URL folderNumber(int i)
    {
        return vf::URL::fileURL("/home/user/Projects/folder-" + std::to_string(i), true);
    }

    // The landing's own changes, as BrowserWindowController::browserLandedAt makes them.
    void land()
    {
        const vf::URL folder = folderNumber(landings++ % 300);
        visits->record(folder);
        prefs->setLastLocation(folder);
    }
};

Stores& stores()
{
    static Stores s;
    return s;
}

void BM_LandingSettings_Deferred(benchmark::State& state)
{
    for (auto _ : state)
        stores().land();
    // The writer's work is done outside the timed part, so that it does not pile up.
    stores().defaults->synchronize();
    stores().visitsDefaults->synchronize();
}

void BM_LandingSettings_WrittenAtOnce(benchmark::State& state)
{
    Stores& s = stores();
    for (auto _ : state) {
        const vf::URL folder = Stores::folderNumber(s.landings++ % 300);
        s.visits->record(folder);
        s.visitsDefaults->synchronize();
        s.prefs->setLastLocation(folder);
        s.defaults->synchronize();
    }
}

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_LandingSettings_Deferred)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.2)
    ->Repetitions(9)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK(BM_LandingSettings_WrittenAtOnce)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.2)
    ->Repetitions(9)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);

// Keeps the time per landing of every repetition, by benchmark.
class RoundsReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.run_name.function_name].push_back(run.real_accumulated_time / double(run.iterations));
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Rounds of the two alternate unless asked otherwise.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto deferred = reporter.seconds.find("BM_LandingSettings_Deferred");
    const auto atOnce = reporter.seconds.find("BM_LandingSettings_WrittenAtOnce");
    if (deferred != reporter.seconds.end() && atOnce != reporter.seconds.end()) {
        const double d = median(deferred->second), w = median(atOnce->second);
        std::cout << "GUI-thread time per landing, median (min-max) over " << deferred->second.size() << " rounds:\n"
                  << "  deferred to the writer: " << d * 1e6 << " us (" << minimum(deferred->second) * 1e6 << "-"
                  << maximum(deferred->second) * 1e6 << ")\n"
                  << "  written at once:        " << w * 1e6 << " us (" << minimum(atOnce->second) * 1e6 << "-"
                  << maximum(atOnce->second) * 1e6 << ")\n"
                  << "  deferred / written at once = " << d / w << "\n";
    }
    std::cout << "goal: none stated\n";
    stores().defaults->synchronize();
    benchmark::Shutdown();
    return 0;
}
