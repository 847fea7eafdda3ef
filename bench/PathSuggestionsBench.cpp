// Folder suggestions for a path being typed, in a folder of 10,000 subfolders: the first
// keystroke of an edit (the folder is read, at most its first 5000 entries) and every later one
// (the listing is cached; each keystroke matches and ranks the names again). The folder lives
// in $TMPDIR.
#include "PathBar/PathSuggestions.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolders = 10'000;

struct Folder {
    std::string path;

    Folder()
    {
        std::string pattern = QDir::tempPath().toStdString() + "/vf-suggestions-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        static const char* const words[] = {"Projects", "photos", "Reports", "archive", "build", "Documents",
                                            "music",    "notes",  "src",     "Backup",  "cache", "Quarterly"};
        for (int i = 0; i < kFolders; ++i) {
            const std::string name = std::string(words[i % 12]) + "-" + std::to_string(i * 7919 % 100'000);
            ::mkdir((path + "/" + name).c_str(), 0755);
        }
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

Folder& folder()
{
    static Folder made;
    return made;
}

vf::PathSuggestions::Sources sources()
{
    vf::PathSuggestions::Sources s;
    s.showHidden = [] { return false; };
    s.refresh = [] {};
    s.visited = [](std::size_t) { return std::vector<vf::URL>(); };
    s.lookupRoots = [](const std::vector<vf::URL>&) { return std::vector<vf::URL>(); };
    s.listFolder = [](const std::string& path, bool hidden) { return vf::PathSuggestions::subfolders(path, hidden); };
    s.resolve = [](QString, std::vector<vf::URL>, std::vector<vf::URL>,
                   vf::CancelToken) -> QCoro::Task<std::vector<vf::PathSuggestions::QueryHit>> {
        co_return std::vector<vf::PathSuggestions::QueryHit>();
    };
    s.search = [](QString, int,
                  vf::CancelToken) -> QCoro::Task<std::optional<std::vector<vf::PathSuggestions::IndexHit>>> {
        co_return std::nullopt;
    };
    return s;
}

QCoro::Task<void> suggestInto(vf::PathSuggestions& suggestions, QString text, std::optional<vf::URL> in,
                              std::size_t& count, QEventLoop& loop)
{
    count = (co_await suggestions.suggestions(std::move(text), std::move(in))).size();
    loop.quit();
}

// One keystroke's suggestions, waited for on this thread's event loop.
std::size_t suggest(vf::PathSuggestions& suggestions, const QString& text, const std::optional<vf::URL>& in)
{
    QEventLoop loop;
    std::size_t count = 0;
    auto task = suggestInto(suggestions, text, in, count, loop);
    if (!task.isReady())
        loop.exec();
    return count;
}

const std::vector<QString>& keystrokes()
{
    // Typing "Quarterly-4" one key at a time.
    static const std::vector<QString> typed = {QStringLiteral("Q"),       QStringLiteral("Qu"),
                                               QStringLiteral("Qua"),     QStringLiteral("Quar"),
                                               QStringLiteral("Quart"),   QStringLiteral("Quarte"),
                                               QStringLiteral("Quarter"), QStringLiteral("Quarterl"),
                                               QStringLiteral("Quarterly"), QStringLiteral("Quarterly-"),
                                               QStringLiteral("Quarterly-4")};
    return typed;
}

// The first keystroke of an edit: the listing cache is empty.
void BM_FirstKeystroke(benchmark::State& state)
{
    vf::PathSuggestions suggestions(sources());
    const vf::URL in = vf::URL::fileURL(folder().path, true);
    for (auto _ : state) {
        suggestions.begin(in);
        benchmark::DoNotOptimize(suggest(suggestions, QStringLiteral("Q"), in));
    }
}
BENCHMARK(BM_FirstKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Later keystrokes of a name typed in the pane's folder.
void BM_NextKeystroke(benchmark::State& state)
{
    vf::PathSuggestions suggestions(sources());
    const vf::URL in = vf::URL::fileURL(folder().path, true);
    suggestions.begin(in);
    suggest(suggestions, QStringLiteral("Q"), in);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(suggest(suggestions, keystrokes()[i % keystrokes().size()], in));
        ++i;
    }
}
BENCHMARK(BM_NextKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Later keystrokes of a typed absolute path ending in a name in that folder.
void BM_NextKeystrokeOfAPath(benchmark::State& state)
{
    vf::PathSuggestions suggestions(sources());
    const QString base = QString::fromStdString(folder().path) + QLatin1Char('/');
    suggestions.begin(std::nullopt);
    suggest(suggestions, base + QStringLiteral("Q"), std::nullopt);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(suggest(suggestions, base + keystrokes()[i % keystrokes().size()], std::nullopt));
        ++i;
    }
}
BENCHMARK(BM_NextKeystrokeOfAPath)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    folder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("goal: none stated\n");
    return 0;
}
