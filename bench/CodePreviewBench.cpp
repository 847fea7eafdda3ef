// Loads and colours code into a finished document, beside `highlight` and `batcat` colouring the
// same files, interleaved over several rounds; and checks that pathological inputs stay linear
// against plain text of the same size. Prints median ratios with their range and the goals.
#include "Previews/CodeLoader.h"
#include "PreviewsView/WQPreviewCodeTextView.h"
#include "PreviewsView/WQPreviewLineNumberRuler.h"
#include "Syntax/Languages.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace vf;

// An odd number, so the median is a measured value: the fourth of seven.
constexpr int rounds = 7;

// Wall time from a monotonic clock, so time spent waiting for a child process counts.
double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Gives exactly size bytes and may cut the last unit short: <script> repeated to 78 bytes is nine
// whole tags and "<scrip". The unit must not be empty, or the loop would never end. The extra room
// reserved holds the overshoot before the cut.
QByteArray repeatTo(const QByteArray& unit, qsizetype size)
{
    QByteArray out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    out.truncate(size);
    return out;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return path;
}

// The time includes starting the peer's process. Its output goes to the null device, so no time
// goes into reading a pipe here, and -1 lifts the default limit of 30 seconds on the wait.
double runPeer(const QString& program, const QStringList& arguments)
{
    return seconds([&] {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        process.waitForFinished(-1);
    });
}

// One figure over the rounds. The median, minimum and maximum need at least one value, so main
// prints a peer's series only if that peer was found and run.
struct Series {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // With an even count this is the upper of the two middle values: index 2 of four.
        return sorted[sorted.size() / 2];
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

void print(const char* what, const Series& s)
{
    std::printf("%-44s median %.3f (%.3f-%.3f)\n", what, s.median(), s.min(), s.max());
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin when constructed. The
    // widgets below then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray cUnit = "#include <stdio.h>\n/* Counts the words of a line. */\nstatic int count(const char *s)\n"
                             "{\n    int n = 0; // words\n    for (size_t i = 0; s[i] != '\\0'; ++i)\n"
                             "        if (s[i] == ' ' && MAX_WORDS > n) n += 0x1;\n    printf(\"%d\\n\", n);\n"
                             "    return n;\n}\n";
    const QString cFile = writeFile(dir, "bench.c", repeatTo(cUnit, 512 * 1024));
    // Elements are added until the text reaches 512 KB, so it ends at most one element over. There
    // is no line break, which makes the whole file one line.
    QByteArray json = "[";
    while (json.size() < 512 * 1024)
        json += R"({"id":12345,"name":"element","tags":["a","b"],"ok":true,"ratio":0.25,"next":null},)";
    // Each element ends in a comma; the last one has to go for the array to be valid JSON.
    json.chop(1);
    json += "]";
    const QString jsonFile = writeFile(dir, "bench.json", json);

    constexpr qsizetype mib = 1024 * 1024;
    // The language is held by reference, so the object it refers to must outlive the list.
    struct Pathological {
        const char* name;
        QString text;
        const Language& language;
    };
    // Lines of 78 bytes and a line break, repeated to 1 MiB: 13,273 whole lines of 79 bytes and 9
    // bytes of one more. The units are ASCII, so a cut cannot split a character.
    const auto lines = [&](const QByteArray& unit) {
        return QString::fromUtf8(repeatTo(repeatTo(unit, 78) + "\n", mib));
    };
    // The C and HTML inputs keep opening a comment, string or script without a proper end; a lexer
    // that scanned ahead again from each opening would take quadratic time. The YAML is a single
    // line of 1 MiB, its 5 byte key included, so work repeated over the line would show.
    const std::vector<Pathological> pathological = {
        {"repeated /* (C)", lines("/* "), Languages::c()},
        {"repeated \"\\ (C)", lines("\"\\"), Languages::c()},
        {"repeated <script> (HTML)", lines("<script>"), Languages::html()},
        {"one YAML line", QString::fromUtf8("key: " + repeatTo("[a, {b: c}] ", mib - 5)), Languages::yaml()},
    };
    // The yardstick has the same size and line length as the C and HTML inputs, so the ratio shows
    // the cost of lexing, not of layout.
    const QString plain = lines("the quick brown fox jumps over the lazy dog ");
    const Language plainLanguage{QStringLiteral("Plain Text"), Lexer::plain()};

    // Looked up once, before the rounds. Without the check, a program that fails to start would
    // return at once and count as a very fast peer.
    const bool haveHighlight = !QStandardPaths::findExecutable("highlight").isEmpty();
    const bool haveBat = !QStandardPaths::findExecutable("batcat").isEmpty();
    Series cVsHighlight, cVsBat, jsonVsHighlight, jsonVsBat, ours, install;
    std::vector<Series> linear(pathological.size());
    // The loader takes a cancel token; this source is not cancelled during the bench, so each load
    // runs to its end.
    CancelSource never;
    for (int round = 0; round < rounds; ++round) {
        double cOurs = seconds([&] {
            CodeLoader::load(URL::fileURL(cFile.toStdString()), CodeMode::source(Languages::c()), never.token());
        });
        ours.add(cOurs);
        // What the main thread does with the finished document: install it and draw once.
        CodeDocument document =
            CodeLoader::load(URL::fileURL(cFile.toStdString()), CodeMode::source(Languages::c()), never.token());
        // The view gets a bare pointer to the storage, so the document is declared outside and
        // outlives it. The grab forces a paint without showing the window.
        install.add(seconds([&] {
            WQPreviewCodeTextView view;
            view.resize(800, 600);
            view.useTextStorage(document.storage.get(), true);
            view.setRuler(WQPreviewLineNumberRuler::make(view, document.lineStarts, std::nullopt));
            view.grab();
        }));
        // Each ratio uses our time and the peer's from the same round, so the median is taken over
        // ratios, not over separate times.
        if (haveHighlight)
            cVsHighlight.add(cOurs / runPeer("highlight", {"--out-format=ansi", cFile}));
        if (haveBat)
            cVsBat.add(cOurs / runPeer("batcat", {"--color=always", "--paging=never", cFile}));
        const double jsonOurs = seconds([&] {
            CodeLoader::load(URL::fileURL(jsonFile.toStdString()), CodeMode::json(), never.token());
        });
        if (haveHighlight)
            jsonVsHighlight.add(jsonOurs / runPeer("highlight", {"--out-format=ansi", jsonFile}));
        if (haveBat)
            jsonVsBat.add(jsonOurs / runPeer("batcat", {"--color=always", "--paging=never", jsonFile}));
        const double plainTime = seconds([&] {
            CodeLoader::render(plain, plainLanguage, false, std::nullopt, std::nullopt, never.token());
        });
        // Each input is divided by this round's plain time: 60 ms against 20 ms gives 3, which
        // just meets the goal.
        for (std::size_t k = 0; k < pathological.size(); ++k) {
            const double t = seconds([&] {
                CodeLoader::render(pathological[k].text, pathological[k].language, false, std::nullopt, std::nullopt,
                                   never.token());
            });
            linear[k].add(t / plainTime);
        }
    }
    print("512 KB C file, our load (s)", ours);
    print("512 KB C file, main-thread install and first paint (s)", install);
    // Only the C file against highlight decides this goal; the JSON and batcat ratios are printed
    // for information. Without highlight the goal counts as not met.
    bool met = true;
    if (haveHighlight) {
        print("512 KB C file, ours / highlight", cVsHighlight);
        print("512 KB minified JSON, ours / highlight", jsonVsHighlight);
        met = met && cVsHighlight.median() <= 0.5;
    } else {
        std::printf("highlight not installed (scripts/setup installs it): no comparison\n");
        met = false;
    }
    if (haveBat) {
        print("512 KB C file, ours / batcat", cVsBat);
        print("512 KB minified JSON, ours / batcat", jsonVsBat);
    }
    // Each input must hold the limit by its own median, so one slow input is not averaged away by
    // the others.
    bool linearMet = true;
    for (std::size_t k = 0; k < pathological.size(); ++k) {
        print((std::string("1 MiB ") + pathological[k].name + " / plain text").c_str(), linear[k]);
        linearMet = linearMet && linear[k].median() <= 3;
    }
    std::printf("goal: C file <= 0.5x highlight: %s\n", met ? "met" : "not met");
    std::printf("goal: every pathological input <= 3x plain text of the same size: %s\n",
                linearMet ? "met" : "not met");
    // The status is 0 whether or not the goals are met; the verdict is in the printed lines.
    return 0;
}
