// How long the rule grammar takes over a request: the pane reads a request on every keystroke, so
// a typed request should take a small part of a frame; a hostile 20,000-character request must
// still end in well under a second. Prints each median beside its goal.
#include "AI/QueryInterpreter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double medianMilliseconds(const QString& request, int rounds)
{
    const QDateTime now = QDateTime::currentDateTime();
    const vf::Calendar calendar = vf::Calendar::current();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const vf::QueryInterpretation reading = vf::QueryInterpreter::parse(request, now, calendar);
        const auto end = std::chrono::steady_clock::now();
        if (reading.source != vf::QueryInterpretation::Source::rules)
            std::abort();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool report(const char* what, double median, double goal)
{
    const bool met = median <= goal;
    std::printf("%-44s median %8.3f ms  goal %8.1f ms  %s\n", what, median, goal, met ? "met" : "not met");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first parse compiles the patterns; it is not what a keystroke costs.
    vf::QueryInterpreter::parse(QStringLiteral("warm up"));
    bool met = true;
    met &= report("typed request", medianMilliseconds("large pdfs about taxes from last week named \"Q3\"", 200), 4.0);
    met &= report("20,000 characters of words",
                  medianMilliseconds(QStringLiteral("between 1 and over 2 may 3 named x about ").repeated(500), 9),
                  1000.0);
    met &= report("20,000 digits", medianMilliseconds(QString(20'000, u'9'), 9), 1000.0);
    std::printf("goal: %s\n", met ? "met" : "not met");
    return 0;
}
