/*
 * Times fuzzy matching of four queries, from two letters to eighteen, against one list of 100,000
 * generated names. The list is made once from a fixed seed and shared, so differences between the
 * results come from the query and not from the names. Each iteration matches the query against the
 * whole list and counts the hits. Speed is reported both as names per second and as time per name.
 */
#include "BenchmarkMain.h"

#include "Support/Fuzzy.h"

#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <random>
#include <vector>

namespace {

namespace Fuzzy = vf::Fuzzy;

constexpr int kNames = 100'000;

// Names shaped like a source tree and a home folder: camel case, separators, digits, extensions.
// Every tenth name has non-ASCII characters, as real folders do.
const std::vector<QString>& names()
{
    static const std::vector<QString> list = [] {
        // The order matters: the first 16 words are ASCII and the last four are not. The draw
        // below relies on both counts, so a word added here means changing them too.
        const QStringList words = {
            QStringLiteral("main"), QStringLiteral("window"), QStringLiteral("controller"), QStringLiteral("file"),
            QStringLiteral("browser"), QStringLiteral("report"), QStringLiteral("invoice"), QStringLiteral("photo"),
            QStringLiteral("backup"), QStringLiteral("notes"), QStringLiteral("draft"), QStringLiteral("final"),
            QStringLiteral("view"), QStringLiteral("model"), QStringLiteral("test"), QStringLiteral("support"),
            QStringLiteral("café"), QStringLiteral("résumé"), QStringLiteral("Überblick"), QStringLiteral("写真"),
        };
        const QStringList separators = {QString(), QStringLiteral("_"), QStringLiteral("-"), QStringLiteral(" "),
                                        QStringLiteral(".")};
        const QStringList extensions = {QStringLiteral(".cpp"), QStringLiteral(".h"), QStringLiteral(".txt"),
                                        QStringLiteral(".pdf"), QStringLiteral(".jpg"), QStringLiteral(".md"),
                                        QString()};
        // Names depend on the exact sequence of draws: one draw more or less changes the names
        // that follow, and results no longer compare with earlier ones.
        std::mt19937 random(20261214);
        std::vector<QString> result;
        result.reserve(kNames);
        for (int i = 0; i < kNames; ++i) {
            const bool unicode = i % 10 == 0;
            const int wordCount = 1 + int(random() % 4);
            QString name;
            for (int w = 0; w < wordCount; ++w) {
                // Every tenth name draws from all 20 words, the others only from the 16 ASCII
                // ones.
                QString word = words[int(random() % (unicode ? 20 : 16))];
                // Drawn for the first word too, where it is not used.
                const QString separator = separators[int(random() % separators.size())];
                // Without a separator the next word gets a capital, so "main" and "window" become
                // "mainWindow"; with "_" they become "main_window".
                if (separator.isEmpty() && w > 0)
                    word[0] = word[0].toUpper();
                if (w > 0)
                    name += separator;
                name += word;
            }
            // About a third of the names get a number from 0 to 999 before the extension, as in
            // "report42.pdf".
            if (random() % 3 == 0)
                name += QString::number(random() % 1000);
            name += extensions[int(random() % extensions.size())];
            result.push_back(name);
        }
        return result;
    }();
    return list;
}

void fuzzyMatch(benchmark::State& state, const QString& query)
{
    // Fetched before the loop, so that making the names is not timed.
    const std::vector<QString>& candidates = names();
    for (auto _ : state) {
        int matched = 0;
        for (const QString& candidate : candidates)
            matched += Fuzzy::match(query, candidate).has_value();
        // Keeps the compiler from dropping the matching, as the count is not used otherwise.
        benchmark::DoNotOptimize(matched);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(candidates.size()));
    // Seconds per name.
    state.counters["per_name"] = benchmark::Counter(double(candidates.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate
                                                        | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(fuzzyMatch, short_query, QStringLiteral("mw"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fuzzyMatch, word_query, QStringLiteral("report"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fuzzyMatch, long_query, QStringLiteral("maincontrollertest"))->Unit(benchmark::kMillisecond);
// The escape is the single character é, so this query has four characters. Only the names drawn
// from all 20 words can contain "café".
BENCHMARK_CAPTURE(fuzzyMatch, unicode_query, QStringLiteral("caf\u00E9"))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarksWithoutGoal(argc, argv);
}
