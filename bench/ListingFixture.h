#pragma once

// What the listing benchmarks share: a temporary folder of 100,000 empty files, the bare
// DirectoryLoader stream over it, and a reporter that keeps each benchmark's time for a ratio.
#include "FolderOfFiles.h"
#include "Model/ApplicationsFolders.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"

#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::bench {

inline constexpr std::size_t kFiles = 100'000;

// The temporary root; the files are in its "files" folder.
inline std::string& root()
{
    static std::string path;
    return path;
}

inline std::string listedFolder()
{
    return root() + "/files";
}

inline void makeFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vf-listing-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    root() = pattern;
    const std::string files = listedFolder();
    bench::fillFolder(files, kFiles);
}

inline void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(root(), ignored);
}

inline const ApplicationsFolders& noApplications()
{
    static const ApplicationsFolders none {URL::fileURL("/nonexistent/a"), URL::fileURL("/nonexistent/b")};
    return none;
}

struct Count {
    std::size_t entries = 0;
    bool done = false;
    QEventLoop* loop = nullptr;
};

inline QCoro::Task<void> countBatch(std::shared_ptr<Count> count, DirectoryLoader::Batch batch)
{
    count->entries += batch.entries.size();
    co_return;
}

inline QCoro::Task<void> streamAll(std::shared_ptr<Count> count)
{
    DirectoryLoader::Receive receive = [count](DirectoryLoader::Batch batch) {
        return countBatch(count, std::move(batch));
    };
    const URL url = URL::fileURL(listedFolder(), true);
    co_await DirectoryLoader::stream(url, false, noApplications(), {}, receive, {});
    count->done = true;
    if (count->loop)
        count->loop->quit();
}

// The bare loader: every batch of the folder, counted.
inline void streamFolder(benchmark::State& state)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        auto count = std::make_shared<Count>();
        QEventLoop loop;
        count->loop = &loop;
        spawn(streamAll(count), "ListingBench");
        if (!count->done)
            loop.exec();
        listed = count->entries;
    }
    if (listed != kFiles)
        state.SkipWithError("the loader listed a different number of files");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kFiles));
}

// Keeps the real time of each benchmark to print a ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        }
    }
};

} // namespace vf::bench
