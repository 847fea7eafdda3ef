// The transfers popover over 1,000 active jobs: the GUI thread's work for one change notification
// of the queue (the toolbar item's refresh and the list's reload, then the layout and painting
// that follow), as the queue's ticker sends four times a second. Goal: at most 2 ms each.
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Storage/SecureStorageContext.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using namespace vf;

constexpr int kJobs = 1000;
constexpr double kGoalMs = 2.0;

// A running copy whose progress the benchmark moves on.
class RunningJob final : public ListedJob {
public:
    // A fraction from 0 to 1. With totalWork fixed at 1, the same number serves as the completed
    // work.
    double done = 0;
    // Goes up by one each round so the row's text changes too: at step 61 the title says Holiday 5
    // (61 % 7) and the status 59 s left (60 - 61 % 60).
    int step = 0;

    QString title() const override { return QStringLiteral("Copying “Holiday %1.mov” to Archive").arg(step % 7); }
    QString statusText() const override
    {
        return QStringLiteral("%1 MB of 900 MB · 84 MB/s · about %2 s left").arg(int(done * 900)).arg(60 - step % 60);
    }
    std::optional<QString> failureSummary() const override { return std::nullopt; }
    QString symbolName() const override { return QStringLiteral("doc.on.doc"); }
    // Stays running even when done reaches 1, so the number of active jobs holds for the whole
    // measurement.
    TransferState state() const override { return TransferState::running; }
    std::optional<double> fractionCompleted() const override { return done; }
    int failureCount() const override { return 0; }
    bool canPause() const override { return true; }
    bool canResume() const override { return false; }
    bool canCancel() const override { return true; }
    bool canRetry() const override { return false; }
    std::vector<URL> createdItems() const override { return {}; }
    URL destination() const override { return URL::fileURL("/tmp", true); }
    double totalWork() const override { return 1; }
    double completedWork() const override { return done; }
    void pause() override {}
    void resume() override {}
    void cancel() override {}
    void retryFailed() override {}
    void sample(double) override {}
    QCoro::Task<void> finished() override { co_return; }
};

// Processor time of the calling thread, so time spent asleep or on other threads is not counted.
// Only the difference between two calls on the same thread means anything.
double threadMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Carries the result out to main. The library may call the benchmark function several times while
// it looks for an iteration count; each call overwrites this, so the last one is reported.
double measuredMs = 0;

void notification(benchmark::State& state)
{
    char pattern[] = "/tmp/vf-transfers-bench-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    const QString suite = QString::fromStdString(folder + "/prefs");
    Prefs prefs(std::make_shared<UserDefaults>(suite), suite);
    // A history of the benchmark's own; nothing here ends, so nothing is written to it.
    SecureStorage::Key key {};
    const URL directory = URL::fileURL(folder, true);
    auto storage =
        std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
    OperationLog history(std::move(storage), CopyProviders(), NotificationCenter::shared());
    TransferQueue queue(prefs, history, CopyProviders());
    std::vector<std::shared_ptr<RunningJob>> jobs;
    for (int i = 0; i < kJobs; ++i) {
        auto job = std::make_shared<RunningJob>();
        // Spreads the starting points: job 0 begins at 0, job 500 at 0.5, job 999 at 0.999.
        job->done = double(i) / kJobs;
        queue.add(job);
        jobs.push_back(job);
    }
    TransfersToolbarItem item(queue);
    item.togglePopover();
    // Handles the events pending after the popover is toggled, to keep that work out of the first
    // round's figure.
    QApplication::processEvents();

    double spent = 0;
    double postSpent = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        for (const auto& job : jobs) {
            ++job->step;
            // The cap matters soon for the last jobs: one that starts at 0.999 is full after about
            // ten rounds.
            job->done = std::min(1.0, job->done + 0.0001);
        }
        // The clock starts after the jobs have moved on, so gui_ms leaves that loop out, while the
        // library's own time column includes it.
        const double start = threadMilliseconds();
        NotificationCenter::shared().post(QString::fromLatin1(TransferQueue::kDidChange), &queue);
        // Splits the round: post_ms covers the post call alone and is part of gui_ms, which also
        // covers the event processing after it.
        const double posted = threadMilliseconds();
        QApplication::processEvents();
        spent += threadMilliseconds() - start;
        postSpent += posted - start;
        ++rounds;
    }
    measuredMs = rounds ? spent / double(rounds) : 0;
    state.counters["gui_ms"] = measuredMs;
    state.counters["post_ms"] = rounds ? postSpent / double(rounds) : 0;
    state.counters["rows"] = double(item.controller().shownRows().size());
    std::system(("rm -rf '" + folder + "'").c_str());
}

BENCHMARK(notification)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("goal: at most %.1f ms of GUI-thread time per queue notification with %d rows; measured %.3f ms: %s\n",
                kGoalMs, kJobs, measuredMs, measuredMs <= kGoalMs ? "met" : "not met");
    // The exit status is 0 even when the goal is not met; only the printed line tells.
    return 0;
}
