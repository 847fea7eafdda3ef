// The Markdown preview on a generated 500 KB file of 60 tables, 200 code blocks and 2,000 list
// items: the time from making the preview (what Space does) to the document shown and painted,
// beside `pandoc -f gfm -t html` of the same file, and the longest stall of the GUI thread while
// it loads (the document is built off that thread and handed over). One run, interleaved rounds;
// prints the medians, the ratio with its min–max and whether each goal is met.
// Usage: MarkdownBench [rounds=7]

#include "MarkdownView/MarkdownPreviewView.h"
#include "MarkdownView/MarkdownTextView.h"
#include "PreviewsView/PreviewFooter.h"
#include "WindowSheets/ElidedLabel.h"

#include "PeerRatios.h"
#include "StallWatch.h"
#include "TestSupport/RunQuietly.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace vf;
using vf::bench::millisecondsOf;

using vf::bench::StallWatch;

namespace {

constexpr std::size_t targetSize = 500'000;

std::string words(unsigned seed, int count)
{
    static const char* const pool[] = {"river", "stone", "quick", "lantern", "maple", "orbit", "meadow", "copper",
                                       "signal", "harbour", "thistle", "ember", "willow"};
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += pool[(seed + unsigned(i) * 7u) % 13u];
        out += ' ';
    }
    return out;
}

// Running text with some of every inline style; the styled runs stay within what one document may
// hold, so the file renders rather than falling back to its source.
std::string styled(unsigned seed, int count)
{
    return words(seed, count / 2) + "*quick* **bold** `code` ~~old~~ [link](notes.md) " + words(seed + 1, count / 2);
}

// Sections of a heading, prose, a list, a code block or two and now and then a table, until the
// file holds 60 tables, 200 code blocks and 2,000 items; prose fills it up to 500 KB.
std::string document(int itemCount)
{
    std::string text;
    int tables = 0, codes = 0, items = 0;
    for (unsigned section = 0; tables < 60 || codes < 200 || items < itemCount; ++section) {
        text += "## Section " + std::to_string(section) + "\n\n" + styled(section, 40) + "\n\n";
        for (int i = 0; i < 20 && items < itemCount; ++i, ++items)
            text += (i % 2 ? "- [ ] " : "- ") + (i % 5 ? words(section + unsigned(i), 6) : styled(section, 4)) + "\n";
        text += "\n";
        for (int c = 0; c < 2 && codes < 200; ++c, ++codes)
            text += "```cpp\nint f" + std::to_string(codes) + "(int x) {\n    return x * " + std::to_string(codes)
                + ";\n}\n// " + words(section, 4) + "\n```\n\n";
        if (section % 2 == 0 && tables < 60) {
            ++tables;
            text += "| Name | Size | Note |\n|:--|--:|:-:|\n";
            for (int r = 0; r < 12; ++r)
                text += "| item " + std::to_string(r) + " | " + std::to_string(r * 17) + " | " + words(unsigned(r), 3)
                    + "|\n";
            text += "\n";
        }
    }
    // Long paragraphs: the prose costs few of the document's 4,096 blocks.
    while (text.size() + 4200 < targetSize)
        text += words(unsigned(text.size()), 600) + "\n\n";
    while (text.size() + 300 < targetSize)
        text += words(unsigned(text.size()), 30) + "\n\n";
    return text;
}

struct Shown {
    double milliseconds = 0;
    double longestStall = 0;
    bool ok = false;
    QString footer;
};

// Makes the preview as the preview window does, and waits for the text to be installed and
// painted, watching how long the GUI thread goes without turning its event loop.
Shown showPreview(const URL& url)
{
    Shown shown;
    QElapsedTimer clock;
    clock.start();
    StallWatch stalls;
    auto* view = new MarkdownPreviewView(url, nullptr, nullptr);
    view->resize(900, 700);
    view->show();
    while (clock.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!view->isLoading() && view->textView()->textLength() > 0)
            break;
    }
    shown.ok = !view->isLoading() && view->textView()->textLength() > 0;
    // What the user sees first: the top of the document laid out and painted.
    view->grab();
    shown.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    shown.longestStall = stalls.longestMs();
    shown.footer = view->footer()->leading()->text();
    delete view;
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "vf-markdown-bench";
    fs::create_directories(folder);
    // Each list item costs two of the 4,096 blocks a document may have (the item and its
    // paragraph): 2,000 items with 200 code blocks and 60 tables cannot fit, and that file shows
    // as its source. The same file with 1,600 items is rendered.
    struct File {
        int items;
        std::string path;
        std::vector<double> ours, pandoc, stalls;
        QString footer;
    };
    std::vector<File> files{{2000, (folder / "asked.md").string(), {}, {}, {}, {}},
                            {1600, (folder / "rendered.md").string(), {}, {}, {}, {}}};
    for (File& file : files) {
        const std::string text = document(file.items);
        std::ofstream(file.path, std::ios::binary) << text;
        std::printf("%d items: a %zu-byte Markdown file of 60 tables, 200 code blocks and %d list items\n", file.items,
                    text.size(), file.items);
    }

    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        for (File& file : files) {
            file.ours.push_back(millisecondsOf([&] {
                const Shown shown = showPreview(URL::fileURL(file.path));
                file.stalls.push_back(shown.longestStall);
                file.footer = shown.footer;
                return shown.ok;
            }, ok));
            file.pandoc.push_back(millisecondsOf([&] {
                return vf::test::runQuietly({"pandoc", "-f", "gfm", "-t", "html", file.path});
            }, ok));
        }
    }
    fs::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "a timed step failed\n");
        return 1;
    }
    std::printf("%d rounds, interleaved\n", rounds);
    for (File& file : files) {
        const bool source = file.footer.contains(QStringLiteral("Source"));
        std::printf("%d items: footer \"%s\"%s\n", file.items, qPrintable(file.footer),
                    source ? " (over the block budget: shown as source)" : "");
        const std::string what = std::to_string(file.items) + " items, Space to the shown document";
        vf::bench::report(what.c_str(), file.ours, file.pandoc, "pandoc -f gfm -t html", 1.0);
        const double stall = vf::bench::median(file.stalls);
        const auto [low, high] = std::minmax_element(file.stalls.begin(), file.stalls.end());
        std::printf("%d items, longest GUI-thread stall: median %.1f ms (%.1f–%.1f); goal <= 50 ms: %s\n", file.items,
                    stall, *low, *high, stall <= 50 ? "met" : "not met");
    }
    vf::bench::printLoad();
    return 0;
}
