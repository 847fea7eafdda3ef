// What the conflict sheet's text difference costs its background thread at the line limit
// (25,000 lines a side): one changed line in the middle, taken care of by trimming the common head
// and tail; changes at both ends, which leave the search the whole file to walk; and two texts
// 2,000 edits apart, the most the search runs to.
#include "BenchmarkMain.h"

#include "Transfers/LineDiff.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString numbered(int count, int changedEvery = 0, int from = 0)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool changed = changedEvery > 0 && i >= from && (i - from) % changedEvery == 0;
        lines << (changed ? QStringLiteral("changed line %1").arg(i) : QStringLiteral("line %1 of the file").arg(i));
    }
    return lines.join(u'\n');
}

void oneChangeInTheMiddle(benchmark::State& state)
{
    const QString old = numbered(25000);
    const QString changed = numbered(25000, 25000, 12500);
    for (auto _ : state)
        benchmark::DoNotOptimize(vf::LineDiff::compute(old, changed));
}
BENCHMARK(oneChangeInTheMiddle)->Unit(benchmark::kMillisecond);

void changesAtBothEnds(benchmark::State& state)
{
    const QString old = numbered(25000);
    QStringList lines = old.split(u'\n');
    lines.front() = QStringLiteral("first changed");
    lines.back() = QStringLiteral("last changed");
    const QString changed = lines.join(u'\n');
    for (auto _ : state)
        benchmark::DoNotOptimize(vf::LineDiff::compute(old, changed));
}
BENCHMARK(changesAtBothEnds)->Unit(benchmark::kMillisecond);

void twoThousandEdits(benchmark::State& state)
{
    // Every 25th line of 25,000 replaced: 1,000 removed and 1,000 added.
    const QString old = numbered(25000);
    const QString changed = numbered(25000, 25, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(vf::LineDiff::compute(old, changed));
}
BENCHMARK(twoThousandEdits)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarksWithoutGoal(argc, argv);
}
