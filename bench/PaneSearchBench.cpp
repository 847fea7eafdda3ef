// A window's search from the text set to the results shown, over a real index of a generated
// tree, beside plocate -i -c (database by updatedb) and find -iname, interleaved, 11 rounds,
// medians with min–max; then a direct scan of a folder outside the index beside find -iname, and
// beside a find that prunes the hidden and noise folders the results leave out, whose count of
// matches is checked against ours.
// Each round starts as a user's search does: in a folder the window has listed and painted. Its
// time runs from the text given to the window to the end of the window's first paint after the
// results were put in (what the user sees), not to whatever else the event loop does after.
// Plain plocate -c does other work than the search: it matches whole paths (a name below a
// folder whose name matches counts too) and counts what lies in hidden and noise folders, which
// the search leaves out. So each search also runs beside the same work: plocate -b (names only)
// over a database whose updatedb pruned those folders; the counts are printed side by side.
// Usage: PaneSearchBench [entries (default 100000)]
#include "BenchServices.h"
#include "Browser/BrowserLoading.h"
#include "IndexTree.h"
#include "PeerRatios.h"
#include "ProgramOutput.h"

#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Support/RealPath.h"
#include "TestSupport/RunQuietly.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes the end of the first paint of a window that begins once `shown` holds.
class PaintClock : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool painting = event->type() == QEvent::UpdateRequest && receiver->isWidgetType()
            && static_cast<QWidget*>(receiver)->isWindow() && shown && !shownAt && shown();
        const bool handled = QApplication::notify(receiver, event);
        if (painting)
            shownAt = Clock::now();
        return handled;
    }
    std::function<bool()> shown;
    std::optional<Clock::time_point> shownAt;
};

// The number a summary starts with; none ("No results …") is 0.
std::int64_t leadingCount(const QString& summary)
{
    std::int64_t found = 0;
    for (const QChar c : summary) {
        if (!c.isDigit())
            break;
        found = found * 10 + c.digitValue();
    }
    return found;
}

// The folders of the generated tree that a search leaves out: hidden, or noise by their name.
const char* const kLeftOut = ".config .cache .git node_modules";

bool waitFor(const std::function<bool()>& condition, int seconds = 120)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents();
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vf;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PaintClock app(argc, argv);
    ThrowAwayStores::allow();
    const std::int64_t wanted = argc > 1 ? std::atoll(argv[1]) : 100'000;
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/vf-pane-search-XXXXXX";
    if (!::mkdtemp(root.data()))
        return 1;
    // Declared before the index, so removed once the index has ended and written its last file.
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed {root};
    const std::string home = root + "/home";
    const std::string outside = root + "/outside";
    const std::string database = root + "/plocate.db";
    const std::string pruned = root + "/pruned.db";
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(outside);
    const std::int64_t entries = bench::makeTree(home, wanted);
    bench::makeTree(outside, 100'000);
    const bool havePlocate = test::runQuietly({"updatedb", "-l", "0", "-U", home, "-o", database, "--prunepaths=",
                                               "--prunefs=", "--prunenames=", "--prune-bind-mounts=no"})
        && test::runQuietly({"updatedb", "-l", "0", "-U", home, "-o", pruned, "--prunepaths=", "--prunefs=",
                             std::string("--prunenames=") + kLeftOut, "--prune-bind-mounts=no"});

    NotificationCenter centre;
    FileIndex::Setup setup;
    setup.notifications = &centre;
    setup.roots = {RealPath::of(home)};
    setup.programFolders = [root] { return std::vector<std::string> {root + "/prefs"}; };
    FileIndex index(std::move(setup));
    bench::BenchServices assembled(root, &index, &centre);
    BrowserServices& services = assembled.services();
    index.start();
    if (!waitFor([&] { return index.isReady() && index.phase().kind == IndexWorker::Phase::Kind::ready; })) {
        std::printf("the index was not built\n");
        return 1;
    }
    std::printf("tree: %lld entries indexed; plocate %s\n", static_cast<long long>(entries),
                havePlocate ? "from Debian" : "not installed (apt-get install plocate)");
    {
        BrowserWindowController window(URL::fileURL(home, true), std::nullopt, std::nullopt, services);
        window.page().showWindow();
        Pane& pane = window.pane();
        // From the text given to the window to the end of its first paint once the run has ended.
        auto searchFor = [&](const std::string& term, std::optional<URL> scope) {
            window.go(Destination::folder(URL::fileURL(home, true)));
            if (pane.search)
                pane.search->stop();
            // The folder is listed and painted, as it is when the user starts typing.
            waitFor([&] { return pane.browser().loading().isLoaded; });
            QElapsedTimer settling;
            settling.start();
            while (settling.elapsed() < 20)
                QApplication::processEvents();
            app.shownAt.reset();
            app.shown = [&] { return pane.search && !pane.search->isRunning(); };
            const Clock::time_point start = Clock::now();
            window.go(Destination::search(QString::fromStdString(term), std::move(scope)));
            const bool painted = waitFor([&] { return app.shownAt.has_value(); });
            app.shown = nullptr;
            return std::chrono::duration<double, std::milli>((painted ? *app.shownAt : Clock::now()) - start).count();
        };
        constexpr int rounds = 11;
        bool ok = true;
        for (const char* term : {"item-77777", "item-1"}) {
            std::vector<double> ours, plocate, sameWork, find;
            const std::vector<std::string> plain {"plocate", "-d", database, "-i", "-c", term};
            const std::vector<std::string> alike {"plocate", "-d", pruned, "-b", "-i", "-c", term};
            searchFor(term, std::nullopt);
            for (int round = 0; round < rounds; ++round) {
                ours.push_back(searchFor(term, std::nullopt));
                if (havePlocate) {
                    plocate.push_back(bench::millisecondsOf([&] { return test::runQuietly(plain); }, ok));
                    sameWork.push_back(bench::millisecondsOf([&] { return test::runQuietly(alike); }, ok));
                }
                find.push_back(bench::millisecondsOf(
                    [&] { return test::runQuietly({"find", home, "-iname", std::string("*") + term + "*"}); }, ok));
            }
            const std::string what = std::string("search \"") + term + "\" everywhere";
            if (havePlocate) {
                bench::report(what.c_str(), ours, plocate, "plocate -i -c", 0.5);
                bench::report(what.c_str(), ours, sameWork, "plocate -b -i -c, pruned (the same work)", 0.5);
                std::printf("matches: ours %lld, plocate -i -c %s (whole paths, hidden and noise folders too), the "
                            "same work %s\n",
                            static_cast<long long>(leadingCount(pane.search->summary())), vf::bench::programOutput(plain).c_str(),
                            vf::bench::programOutput(alike).c_str());
            }
            bench::report(what.c_str(), ours, find, "find -iname", std::nullopt);
        }
        // The scan reads the whole tree, hidden and noise folders too (they can be asked for), as
        // find does; the results leave those folders out, as find does when it prunes them.
        const std::vector<std::string> pruned {"find", outside, "(", "-name", ".*", "-o", "-name", "node_modules",
                                               ")", "-prune", "-o", "-iname", "*item-1*", "-print"};
        std::vector<double> ours, find, findPruned;
        const URL scope = URL::fileURL(outside, true);
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(searchFor("item-1", scope));
            find.push_back(bench::millisecondsOf(
                [&] { return test::runQuietly({"find", outside, "-iname", "*item-1*"}); }, ok));
            findPruned.push_back(bench::millisecondsOf([&] { return test::runQuietly(pruned); }, ok));
        }
        bench::report("direct scan of 100,000 entries outside the index, to its last result", ours, find, "find -iname",
                      1.5);
        bench::report("direct scan, beside a find that prunes what the results leave out", ours, findPruned,
                      "find -prune -iname", std::nullopt);
        const QString summary = pane.search->summary();
        std::printf("summary of the last scan: %s\n", qPrintable(summary));
        // The same work on both sides: as many matches as find prints (one byte per match, so no
        // name's bytes can throw the count).
        std::int64_t theirs = -1;
        const std::string counting = "find '" + outside + "' \\( -name '.*' -o -name node_modules \\) -prune -o "
                                     "-iname '*item-1*' -printf x";
        if (FILE* pipe = ::popen(counting.c_str(), "r")) {
            theirs = 0;
            while (std::fgetc(pipe) != EOF)
                ++theirs;
            if (::pclose(pipe) != 0)
                theirs = -1;
        }
        const std::int64_t found = leadingCount(summary);
        std::printf("matches: ours %lld, the pruning find %lld: %s\n", static_cast<long long>(found),
                    static_cast<long long>(theirs), found == theirs ? "the same" : "NOT the same");
        bench::printLoad();
    }
    std::printf("a direct scan shows what it found 0.12 s after it starts and every 0.4 s after, and its final "
                "results as soon as it ends\n");
    std::printf("plocate -i -c matches whole paths and counts hidden and noise folders (%s), which the search leaves "
                "out; the same work: plocate -b over a database pruned of them\n",
                kLeftOut);
    std::fflush(stdout);
    index.saveNow();
    return 0;
}
