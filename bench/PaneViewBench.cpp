// Loads a folder of 100,000 files into a pane view, from load() to the last row applied, and
// times the bare DirectoryLoader stream of the same folder in the same run; prints the ratio.
#include "BrowserView/BrowserViewController.h"
#include "Model/DirectoryLoader.h"
#include "Platform/Spawn.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kFiles = 100'000;

std::string& folder()
{
    static std::string path;
    return path;
}

std::string makeFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vf-paneview-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    const std::string files = pattern + "/files";
    ::mkdir(files.c_str(), 0755);
    const int descriptor = ::open(files.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* extensions[] = {".txt", ".jpg", ".pdf", ".cpp", ".ts", "", ".tar.gz", ".md"};
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::string name = "file" + std::to_string(i) + extensions[i % std::size(extensions)];
        const int fd = ::openat(descriptor, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        ::close(fd);
    }
    ::close(descriptor);
    return pattern;
}

const vf::ApplicationsFolders kNone {vf::URL::fileURL("/nonexistent/a"), vf::URL::fileURL("/nonexistent/b")};

struct Count {
    std::size_t entries = 0;
    bool done = false;
    QEventLoop* loop = nullptr;
};

QCoro::Task<void> countBatch(std::shared_ptr<Count> count, vf::DirectoryLoader::Batch batch)
{
    count->entries += batch.entries.size();
    co_return;
}

QCoro::Task<void> streamAll(std::shared_ptr<Count> count)
{
    vf::DirectoryLoader::Receive receive = [count](vf::DirectoryLoader::Batch batch) {
        return countBatch(count, std::move(batch));
    };
    const vf::URL url = vf::URL::fileURL(folder() + "/files", true);
    co_await vf::DirectoryLoader::stream(url, false, kNone, {}, receive, {});
    count->done = true;
    if (count->loop)
        count->loop->quit();
}

void BM_DirectoryLoaderStream(benchmark::State& state)
{
    std::size_t listed = 0;
    for (auto _ : state) {
        auto count = std::make_shared<Count>();
        QEventLoop loop;
        count->loop = &loop;
        vf::spawn(streamAll(count), "PaneViewBench");
        if (!count->done)
            loop.exec();
        listed = count->entries;
    }
    if (listed != kFiles)
        state.SkipWithError("the loader listed a different number of files");
}

void BM_PaneLoad(benchmark::State& state)
{
    auto defaults = std::make_shared<vf::UserDefaults>(QString::fromStdString(folder() + "/defaults"));
    vf::Prefs prefs(defaults, QStringLiteral("vf.paneview.bench"));
    int rows = 0;
    for (auto _ : state) {
        vf::BrowserViewController pane(vf::DirectoryReader(vf::CopyProviders()), prefs, nullptr, kNone);
        pane.view()->resize(1000, 700);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (pane.loading().isLoaded && !pane.loading().hasPartialListing)
                loop.quit();
        });
        poll.start(1);
        pane.load(vf::URL::fileURL(folder() + "/files", true));
        loop.exec();
        rows = pane.model().rowCount();
    }
    if (rows != int(kFiles))
        state.SkipWithError("the pane shows a different number of rows");
}

BENCHMARK(BM_DirectoryLoaderStream)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaneLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    folder() = makeFolder();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto loader = reporter.seconds.find("BM_DirectoryLoaderStream");
    const auto pane = reporter.seconds.find("BM_PaneLoad");
    if (loader != reporter.seconds.end() && pane != reporter.seconds.end() && loader->second > 0)
        std::cout << "pane load to last row / bare DirectoryLoader = " << pane->second / loader->second << "\n";
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
    benchmark::Shutdown();
    return 0;
}
