// Ranking 100,000 names in the command palette beside `fzf --filter` on the same names: each
// round runs both for "hid", "rep" and "acme 2024", interleaved; the ratio of the palette's time
// to fzf's is printed as the median (min–max) over the rounds. The palette ranks on the GUI
// thread at each keystroke, so the longest single ranking while "acme 2024" is typed letter by
// letter is printed too. Goal: the palette at most 0.2 × fzf.
//
//   PaletteBench [rounds]
#include "Palette/PaletteRanker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace vf;

// Names as a big folder of projects and documents has them: words, years, numbers and
// extensions, a few of them hidden files.
std::vector<QString> generatedNames(std::size_t count)
{
    const char* words[] = {"report", "acme", "invoice", "hidden", "photo", "draft", "notes", "budget", "client",
                           "render", "backup", "summary", "holiday", "design", "repo", "readme", "archive", "final"};
    const char* extensions[] = {".pdf", ".txt", ".jpg", ".md", ".xlsx", ".png", ".zip", ""};
    std::mt19937 random(2024);
    std::vector<QString> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        QString name;
        if (random() % 20 == 0)
            name += u'.';
        const int parts = 1 + int(random() % 3);
        for (int p = 0; p < parts; ++p) {
            if (p > 0)
                name += random() % 2 ? u'-' : u' ';
            name += QLatin1String(words[random() % std::size(words)]);
        }
        if (random() % 3 == 0)
            name += QStringLiteral(" %1").arg(2015 + int(random() % 12));
        name += QStringLiteral("-%1").arg(i);
        name += QLatin1String(extensions[random() % std::size(extensions)]);
        names.push_back(std::move(name));
    }
    return names;
}

double fzfMilliseconds(const QString& input, const QString& query, int& matches)
{
    QProcess fzf;
    fzf.setStandardInputFile(input);
    QElapsedTimer clock;
    clock.start();
    fzf.start(QStringLiteral("fzf"), {QStringLiteral("--filter"), query});
    fzf.waitForFinished(-1);
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    matches = int(fzf.readAllStandardOutput().count('\n'));
    return elapsed;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<QString> names = generatedNames(100000);

    QTemporaryFile input;
    if (!input.open()) {
        std::printf("no temporary file for fzf's input\n");
        return 1;
    }
    for (const QString& name : names) {
        input.write(name.toUtf8());
        input.write("\n");
    }
    input.flush();
    QProcess version;
    version.start(QStringLiteral("fzf"), {QStringLiteral("--version")});
    if (!version.waitForFinished(-1) || version.exitStatus() != QProcess::NormalExit || version.exitCode() != 0) {
        std::printf("fzf is not installed (scripts/setup installs it)\n");
        return 1;
    }

    std::vector<PaletteItem> items;
    items.reserve(names.size());
    for (const QString& name : names) {
        PaletteItem item;
        item.title = name;
        item.kind = PaletteItem::Kind::file;
        item.boost = 6;
        items.push_back(std::move(item));
    }
    PaletteRanker ranker;
    ranker.source = items;
    // Opening the palette ranks the empty text, which folds the names once.
    QElapsedTimer opening;
    opening.start();
    ranker.rank(QString());
    std::printf("opening: the empty text over 100,000 names: %.1f ms\n", double(opening.nsecsElapsed()) / 1e6);

    const QString queries[] = {QStringLiteral("hid"), QStringLiteral("rep"), QStringLiteral("acme 2024")};
    bool met = true;
    for (const QString& query : queries) {
        std::vector<double> ratios;
        std::vector<double> ours;
        std::vector<double> theirs;
        int fzfMatches = 0;
        std::size_t paletteMatches = 0;
        for (int round = 0; round < rounds; ++round) {
            theirs.push_back(fzfMilliseconds(input.fileName(), query, fzfMatches));
            QElapsedTimer clock;
            clock.start();
            ranker.rank(query);
            ours.push_back(double(clock.nsecsElapsed()) / 1e6);
            paletteMatches = ranker.scored.size();
            ratios.push_back(ours.back() / theirs.back());
        }
        const double ratio = median(ratios);
        met = met && ratio <= 0.2;
        std::printf("\"%s\": palette %.1f ms (%zu matches), fzf --filter %.1f ms (%d matches); ratio %.2f (%.2f–%.2f)\n",
                    qPrintable(query), median(ours), paletteMatches, median(theirs), fzfMatches, ratio,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }

    // Typing "acme 2024" a letter at a time: each keystroke's ranking runs on the GUI thread.
    double longest = 0;
    const QString typed = QStringLiteral("acme 2024");
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            QElapsedTimer clock;
            clock.start();
            ranker.rank(typed.left(length));
            longest = std::max(longest, double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::printf("longest GUI-thread stall per keystroke typing \"acme 2024\": %.1f ms\n", longest);
    std::printf("goal: the palette at most 0.2 × fzf --filter: %s\n", met ? "met" : "not met");
    return 0;
}
