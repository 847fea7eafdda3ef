// How long the English plan rules take over an instruction. A typed one should cost far less than
// a keystroke; a pasted 20,000-character one must end within the half-second deadline of the
// patterns, whether or not it is cut first. "--unbounded" also times the pasted text with no
// deadline, for comparison (seconds per round). Prints each median beside its goal.
#include "Plans/PlanRules.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using Limits = vf::PlanRules::Limits;

double medianMilliseconds(const QString& instruction, const Limits& limits, int rounds, double& low, double& high)
{
    const QDateTime now = QDateTime::currentDateTime();
    const vf::Calendar calendar = vf::Calendar::current();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = vf::PlanRules::recipe(instruction, now, calendar, limits);
        const auto end = std::chrono::steady_clock::now();
        if (result && result->recipe.dateSource != vf::PlanRecipe::DateSource::best)
            std::abort();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    low = times.front();
    high = times.back();
    return times[times.size() / 2];
}

bool report(const char* what, const QString& instruction, const Limits& limits, int rounds,
            std::optional<double> goal)
{
    double low = 0;
    double high = 0;
    const double median = medianMilliseconds(instruction, limits, rounds, low, high);
    std::printf("%-52s median %9.3f ms (%.3f–%.3f, %d rounds)", what, median, low, high, rounds);
    if (!goal) {
        std::printf("  for comparison; goal: none stated\n");
        return true;
    }
    const bool met = median <= *goal;
    std::printf("  goal %7.1f ms  %s\n", *goal, met ? "met" : "not met");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool unbounded = argc > 1 && std::strcmp(argv[1], "--unbounded") == 0;
    const QString pasted = QStringLiteral("move ") + QStringLiteral("in a ").repeated(4000) + QStringLiteral("\"b\" c");
    const Limits uncut {std::chrono::milliseconds(500), 1'000'000};
    bool met = true;
    met &= report("typed instruction", QStringLiteral("Move screenshots older than 30 days into an Archive folder"),
                  Limits {}, 50, 20.0);
    met &= report("pasted 20,000 characters, cut to 2,000", pasted, Limits {}, 9, 500.0);
    met &= report("pasted 20,000 characters uncut, under the deadline", pasted, uncut, 5, 600.0);
    if (unbounded)
        report("pasted 20,000 characters uncut, no deadline", pasted, Limits {std::chrono::hours(1), 1'000'000}, 5,
               std::nullopt);
    std::printf("goal: %s\n", met ? "met" : "not met");
    return 0;
}
