// Half-precision storage of vectors, the processor's conversion beside the portable one, and the
// word vector of a passage of about 1,000 characters through the hashed test model (the cost of
// the embedder's own work: splitting, filtering, summing, normalising).
#include "AI/Embedder.h"
#include "AI/Half.h"
#include "BenchmarkMain.h"
#include "TestSupport/HashedWordModel.h"
#include "TestSupport/RunTask.h"

#include <QCoreApplication>

#include <vector>

namespace {

std::vector<float> row(std::size_t n)
{
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = float(i % 97) / 97.0f - 0.5f;
    return values;
}

// One stored chunk row: 300 components.
void encodePortable(benchmark::State& state)
{
    const auto values = row(300);
    std::vector<std::uint16_t> out(values.size());
    for (auto _ : state) {
        vf::Half::encodePortable(values, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(encodePortable);

void encodeF16C(benchmark::State& state)
{
    if (!vf::Half::hasF16C()) {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const auto values = row(300);
    std::vector<std::uint16_t> out(values.size());
    for (auto _ : state) {
        vf::Half::encodeF16C(values, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(encodeF16C);

void decodePortable(benchmark::State& state)
{
    const auto halves = vf::Half::encode(row(300));
    std::vector<float> out(halves.size());
    for (auto _ : state) {
        vf::Half::decodePortable(halves, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(decodePortable);

void decodeF16C(benchmark::State& state)
{
    if (!vf::Half::hasF16C()) {
        state.SkipWithError("no F16C on this processor");
        return;
    }
    const auto halves = vf::Half::encode(row(300));
    std::vector<float> out(halves.size());
    for (auto _ : state) {
        vf::Half::decodeF16C(halves, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(decodeF16C);

// A batch of 24 chunks of about 1,000 characters, as one document of the content index.
void wordVectors(benchmark::State& state)
{
    auto model = std::make_shared<vf::test::HashedWordModel>();
    vf::Embedder embedder("vf-bench-embed", vf::Embedder::QualityOfService::userInitiated, false, {},
                          vf::test::HashedWordModel::models(model));
    QStringList words;
    for (int i = 0; i < 160; ++i)
        words.append(QStringLiteral("term") + QChar('a' + i % 26) + QChar('a' + i / 26));
    const QStringList chunks(24, words.join(' '));
    for (auto _ : state)
        benchmark::DoNotOptimize(vf::test::runTask(embedder.embed(chunks)));
}
BENCHMARK(wordVectors)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarksWithoutGoal(argc, argv);
}
