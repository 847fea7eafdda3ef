// The Markdown preview's drawing of a document with 64 formulas and 12 Mermaid diagrams: the time
// from making the preview (what Space does) until every picture is in, and the longest stall of
// the GUI thread meanwhile, beside the same document shown without drawing (its text alone: the
// floor). One run, interleaved rounds; prints the medians, the ratio with its min–max and whether
// each goal is met. The first round also starts the web engine.
// Run under Xvfb: xvfb-run -a build/bench/MarkdownAssetsBench [rounds=7]

#include "MarkdownView/MarkdownAssetRenderers.h"
#include "MarkdownView/MarkdownPreviewView.h"
#include "MarkdownView/MarkdownTextView.h"
#include "PreviewWebView/WebEngineSetup.h"

#include "PeerRatios.h"
#include "StallWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace vf;

using vf::bench::StallWatch;

namespace {

constexpr int formulas = 64;
constexpr int diagrams = 12;

// Sections of prose, each with some inline formulas, now and then a display formula and a diagram.
std::string document()
{
    static const char* const inlineFormulas[] = {"x^2", "\\alpha + \\beta", "\\frac{a}{b}", "e^{i\\pi} + 1 = 0",
                                                 "\\sqrt{x^2 + y^2}", "\\sum_{k=1}^n k", "f(x) = x_0"};
    std::string text = "# Formulas and diagrams\n\n";
    int drawnFormulas = 0;
    for (int section = 0; section < diagrams; ++section) {
        text += "## Section " + std::to_string(section) + "\n\n";
        for (int i = 0; i < 5 && drawnFormulas < formulas - 1; ++i, ++drawnFormulas)
            text += "A sentence with $" + std::string(inlineFormulas[(section + i) % 7]) + "$ in the middle of it. ";
        text += "\n\n$$\n\\int_0^" + std::to_string(section + 1) + " g_{ij}(x)\\,dx\n$$\n\n";
        ++drawnFormulas;
        text += "```mermaid\ngraph TD; A" + std::to_string(section) + "-->B; B-->C; A" + std::to_string(section)
            + "-->C;\n```\n\n";
    }
    while (drawnFormulas < formulas) {
        text += "Then $y_" + std::to_string(drawnFormulas) + "$. ";
        ++drawnFormulas;
    }
    return text + "\n";
}

int pictureCount(const MarkdownPreviewView& view)
{
    return int(view.textView()->assets.size());
}

struct Shown {
    double text = 0;       // ms until the text is in
    double pictures = 0;   // ms until every picture is in
    double longestStall = 0;
    int drawn = 0;
    bool ok = false;
};

// Makes the preview as the preview window does and waits for its text, then (when drawing) for
// the pass to put its pictures in, watching how long the GUI thread goes without turning.
Shown showPreview(const URL& url, bool drawing)
{
    Shown shown;
    QElapsedTimer clock;
    clock.start();
    StallWatch stalls;
    auto* view = new MarkdownPreviewView(url, nullptr, nullptr);
    if (!drawing)
        view->setAssetMakers({});
    view->resize(900, 700);
    view->show();
    const auto turnUntil = [&](const std::function<bool()>& done) {
        while (clock.elapsed() < 120'000 && !done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    shown.ok = turnUntil([&] { return !view->isLoading() && view->textView()->textLength() > 0; });
    view->grab();
    shown.text = double(clock.nsecsElapsed()) / 1e6;
    if (drawing && shown.ok)
        shown.ok = turnUntil([&] { return view->picturesApplied() >= 1; });
    view->grab();
    shown.pictures = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    shown.longestStall = stalls.longestMs();
    shown.drawn = pictureCount(*view);
    delete view;
    // The pass's pages go on a later turn.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    WebEngineSetup::prepare();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "vf-markdown-assets-bench";
    fs::create_directories(folder);
    const std::string path = (folder / "drawings.md").string();
    std::ofstream(path, std::ios::binary) << document();
    std::printf("a Markdown file of %d formulas and %d Mermaid diagrams\n", formulas, diagrams);

    std::vector<double> ours, floor, after, stalls;
    int fewest = formulas + diagrams;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        const Shown drawn = showPreview(URL::fileURL(path), true);
        const Shown plain = showPreview(URL::fileURL(path), false);
        ok = ok && drawn.ok && plain.ok;
        ours.push_back(drawn.pictures);
        floor.push_back(plain.text);
        after.push_back(drawn.pictures - drawn.text);
        stalls.push_back(drawn.longestStall);
        fewest = std::min(fewest, drawn.drawn);
    }
    fs::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "a preview did not show its text or its pictures in time\n");
        return 1;
    }
    std::printf("%d rounds, interleaved; fewest pictures drawn in a round: %d of %d\n", rounds, fewest,
                formulas + diagrams);
    vf::bench::report("Space to every picture in", ours, floor, "the text alone (no drawing)", std::nullopt);
    const double late = vf::bench::median(after);
    const auto [lateLow, lateHigh] = std::minmax_element(after.begin(), after.end());
    std::printf("pictures after the text: median %.1f ms (%.1f–%.1f); goal <= 3000 ms: %s\n", late, *lateLow,
                *lateHigh, late <= 3000 && fewest == formulas + diagrams ? "met" : "not met");
    const double stall = vf::bench::median(stalls);
    const auto [low, high] = std::minmax_element(stalls.begin(), stalls.end());
    std::printf("longest GUI-thread stall: median %.1f ms (%.1f–%.1f); goal <= 50 ms: %s\n", stall, *low, *high,
                stall <= 50 ? "met" : "not met");
    vf::bench::printLoad();
    return 0;
}
