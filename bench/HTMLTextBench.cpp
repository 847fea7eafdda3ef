// Times the HTML text scanner on pages of 5, 10 and 20 MB of nested tags and of "<" without any
// ">", and prints whether the time grows linearly with the size (each doubling at most 2.5 times
// as long) and whether 20 MB of tags takes at most 2 s. Usage: HTMLTextBench [rounds]
#include "AI/TextExtractor.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

QString page(qsizetype bytes, bool closed)
{
    QString text;
    text.reserve(bytes + 32);
    while (text.size() < bytes)
        text += closed ? QStringLiteral("<div><span>word</span>") : QStringLiteral("<<<<<<<<<<");
    return text;
}

double bestSeconds(const QString& text, int rounds)
{
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const vf::ExtractedText read = vf::TextExtractor::html(text);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (read.text.isEmpty() && !text.isEmpty())
            std::printf("unexpected empty text\n");
        best = std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    bool linear = true;
    double tags20 = 0;
    for (bool closed : {true, false}) {
        std::vector<double> times;
        for (qsizetype megabytes : {5, 10, 20}) {
            const double seconds = bestSeconds(page(megabytes * 1'000'000, closed), rounds);
            std::printf("%s %2lld MB: %.3f s\n", closed ? "tags      " : "open only ", (long long)megabytes, seconds);
            times.push_back(seconds);
        }
        linear = linear && times[1] <= 2.5 * times[0] && times[2] <= 2.5 * times[1];
        if (closed)
            tags20 = times[2];
    }
    std::printf("goal time grows linearly with the page: %s\n", linear ? "met" : "not met");
    std::printf("goal 20 MB of tags in at most 2 s: %s\n", tags20 <= 2 ? "met" : "not met");
    return 0;
}
