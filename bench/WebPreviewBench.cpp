// Previews 20 HTML pages with 10 pictures each, one after another as Space through a folder
// would: each page gets a fresh HTML preview (its own web view, profile and session) and is timed
// until the page and its pictures are shown. The floor is a plain web view on one shared profile
// loading the same files by file:// URL. Interleaved rounds; prints the median ratio with its
// range and the goal. Run under Xvfb: xvfb-run -a build/bench/WebPreviewBench
#include "PreviewWebView/HTMLPreviewView.h"
#include "PreviewWebView/WebEngineSetup.h"
#include "PreviewsView/TestPreviewSettings.h"

#include "PeerRatios.h"
#include "WebBenchWait.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vf;

constexpr int rounds = 7;
constexpr int pages = 20;
constexpr int picturesPerPage = 10;
constexpr double goal = 1.3;

bool waitFor(const std::function<bool()>& condition)
{
    return bench::waitFor(condition, 20'000);
}

// Every picture of the page decoded, asked in our own script world (page scripts are off).
bool picturesShown(QWebEnginePage* page)
{
    return bench::evaluate(page,
                           QStringLiteral("Array.from(document.images).length == %1 && "
                                          "Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")
                               .arg(picturesPerPage),
                           20'000)
        .toBool();
}

QByteArray picture(int page, int index)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((page * 37 + index * 11) % 360, 160, 220));
    QPainter painter(&image);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("%1.%2").arg(page).arg(index));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Page i uses pictures of its own, so neither side can answer one page from another's cache.
std::vector<QString> makePages(const QTemporaryDir& dir)
{
    std::vector<QString> made;
    QDir(dir.path()).mkpath(QStringLiteral("pictures"));
    for (int p = 0; p < pages; ++p) {
        QByteArray html = "<!doctype html><html><head><title>Page</title><link rel=\"stylesheet\" href=\"style.css\">"
                          "</head><body><h1>Page " + QByteArray::number(p) + "</h1>\n";
        for (int i = 0; i < picturesPerPage; ++i) {
            const QString name = QStringLiteral("pictures/p%1-%2.png").arg(p).arg(i);
            if (!write(dir.filePath(name), picture(p, i)))
                return {};
            html += "<img src=\"" + name.toUtf8() + "\" width=\"160\" height=\"100\">\n";
        }
        html += "<p>Some text under the pictures.</p></body></html>\n";
        const QString path = dir.filePath(QStringLiteral("page%1.html").arg(p));
        if (!write(path, html))
            return {};
        made.push_back(path);
    }
    write(dir.filePath(QStringLiteral("style.css")), "body { font: 14px sans-serif; margin: 12px; } img { margin: 2px; }\n");
    return made;
}

// One preview per page, made as the preview window makes it, until the page is shown.
bool ours(QWidget& window, test::TestPreviewSettings& settings, const std::vector<QString>& paths, bool check)
{
    for (const QString& path : paths) {
        auto view = std::make_unique<HTMLPreviewView>(URL::fileURL(path.toStdString()), nullptr,
                                                      &PreviewWebPage::usualOpenLink, &PreviewWebPage::usualTimeLimit,
                                                      settings, &window);
        view->resize(window.size());
        view->show();
        const bool shown = waitFor([&] {
            QWebEngineView* web = view->page()->webView();
            return view->page()->isShowing() && web && !web->page()->isLoading();
        });
        if (!shown || (check && !picturesShown(view->page()->webView()->page())))
            return false;
    }
    return true;
}

// The floor: a plain web view per page on one shared profile, by file:// URL.
bool floor(QWidget& window, QWebEngineProfile& profile, const std::vector<QString>& paths, bool check)
{
    for (const QString& path : paths) {
        auto view = std::make_unique<QWebEngineView>(&window);
        auto* page = new QWebEnginePage(&profile, view.get());
        view->setPage(page);
        view->resize(window.size());
        view->show();
        std::optional<bool> finished;
        QObject::connect(page, &QWebEnginePage::loadFinished, view.get(), [&](bool ok) { finished = ok; });
        page->load(QUrl::fromLocalFile(path));
        if (!waitFor([&] { return finished.has_value(); }) || !*finished || (check && !picturesShown(page)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    WebEngineSetup::prepare();
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    QTemporaryDir dir;
    const std::vector<QString> paths = makePages(dir);
    if (paths.empty()) {
        std::printf("could not write the pages\n");
        return 1;
    }
    QWidget window;
    window.resize(800, 600);
    window.show();
    test::TestPreviewSettings settings;
    QWebEngineProfile shared;   // off the record, like ours, but one for every page

    // One warm-up each: the engine's first start is not a page's cost.
    bool ok = ours(window, settings, {paths.front()}, true) && floor(window, shared, {paths.front()}, true);
    std::vector<double> oursTimes, floorTimes;
    for (int round = 0; round < rounds && ok; ++round) {
        const auto runOurs = [&] { return ours(window, settings, paths, false); };
        const auto runFloor = [&] { return floor(window, shared, paths, false); };
        bench::timeRound(round, runOurs, runFloor, oursTimes, floorTimes, ok);
    }
    if (!ok) {
        std::printf("a page was not shown with its pictures; no figures\n");
        std::printf("goal: %d pages of %d pictures <= %.2fx a plain web view on one profile: not met\n", pages,
                    picturesPerPage, goal);
        return 1;
    }
    std::printf("%d rounds of %d pages with %d pictures each, interleaved\n", rounds, pages, picturesPerPage);
    bench::report("20 pages to the shown page", oursTimes, floorTimes, "plain web view by file://", goal);
    bench::printLoad();
    return 0;
}
