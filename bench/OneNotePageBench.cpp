// Choosing pages of a writer-made OneNote section of 200 pages, each of 300 outline elements with
// 20 formatted runs and 5 pictures, in the section preview, timed from the choice until the page
// and its pictures are shown. The floor is the same page's markup and re-encoded pictures, made
// beforehand and served from memory as a static page through the same page host. Interleaved
// rounds; prints the median ratio with its range and the goal. Run under Xvfb:
// xvfb-run -a build/bench/OneNotePageBench
#include "OneNote/OneNotePageDocument.h"
#include "OneNote/OneNoteSectionFile.h"
#include "OneNote/OneNoteSectionReader.h"
#include "OneNoteView/OneNotePreviewView.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewWebView/PreviewWebPage.h"
#include "PreviewWebView/WebEngineSetup.h"
#include "TestSupport/OneStoreWriter+Samples.h"

#include "PeerRatios.h"
#include "WebBenchWait.h"

#include "Files/FileReadSource.h"
#include "Platform/Error.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>
#include <QWebEngineView>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>

namespace {

using namespace vf;

constexpr int pages = 200;
constexpr int elements = 300;
constexpr int runs = 20;
constexpr int pictures = 5;
constexpr int rounds = 7;
constexpr int pagesPerRound = 8;
constexpr double goal = 1.5;
constexpr int deadline = 60'000;

// The page whose header reads `title` shown with every picture decoded, asked in our own world.
bool shown(QWebEngineView* web, const QString& title)
{
    return bench::evaluate(web->page(),
                           QStringLiteral("document.querySelector('header') && "
                                          "document.querySelector('header').textContent == '%1' && "
                                          "document.images.length == %2 && "
                                          "Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")
                               .arg(title)
                               .arg(pictures),
                           deadline)
        .toBool();
}

// One page's served resources by path, as its page document answered them.
using Served = QHash<QString, HTMLPreviewResource>;

QCoro::Task<Served> serveAll(std::shared_ptr<OneNoteSectionFile> section, OneNotePage page)
{
    const std::shared_ptr<OneNotePageDocument> document = co_await OneNotePageDocument::make(section, page);
    Served served;
    served.insert(QStringLiteral("/page.html"), co_await document->read(document->url()));
    for (std::size_t i = 0; i < document->pictures().size(); ++i) {
        const QString path = QStringLiteral("/pictures/%1").arg(i);
        QUrl url = document->url();
        url.setPath(path);
        served.insert(path, co_await document->read(url));
    }
    co_return served;
}

QCoro::Task<HTMLPreviewResource> answer(std::shared_ptr<const Served> served, QUrl url)
{
    const auto found = served->find(url.path());
    if (found == served->end())
        throw PreviewError::unsupported();
    co_return *found;
}

QCoro::Task<PreviewWebPage::Document> staticDocument(std::shared_ptr<const Served> served)
{
    QUrl url(QStringLiteral("vellfiles-html://%1/page.html")
                 .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()));
    const qint64 bytes = served->value(QStringLiteral("/page.html")).data.size();
    co_return PreviewWebPage::Document(
        url, [served](QUrl asked, CancelToken) { return answer(served, std::move(asked)); },
        HTMLWebSession::Limits {2 * pictures + 2, 2 * (bytes + 25'165'824)});
}

// Ours: the user chooses the page in the contents menu.
bool ours(OneNotePreviewView& view, int index)
{
    const QString before = view.web() ? view.web()->url().host() : QString();
    view.header()->chose(index);
    const bool loaded = bench::waitFor([&] {
        QWebEngineView* web = view.web();
        return web && view.page()->isShowing() && !web->page()->isLoading() && web->url().host() != before;
    }, deadline);
    return loaded && shown(view.web(), QStringLiteral("Page %1").arg(index));
}

// The floor: the same bytes from memory through the same host.
bool floor(PreviewWebPage& host, const std::shared_ptr<const Served>& served, int index)
{
    bool failed = false;
    const QString before = host.webView() ? host.webView()->url().host() : QString();
    host.show([served](CancelToken) { return staticDocument(served); }, [&](std::exception_ptr) { failed = true; });
    const bool loaded = bench::waitFor([&] {
        QWebEngineView* web = host.webView();
        return failed || (web && host.isShowing() && !web->page()->isLoading() && web->url().host() != before);
    }, deadline);
    return loaded && !failed && shown(host.webView(), QStringLiteral("Page %1").arg(index));
}

// What listing the section spends of the store's budget, read with room to spare: how close a
// section of this size comes to "too large".
void printListing(const QString& path)
{
    OneNoteSectionReader::Limits roomy;
    roomy.store.nodes = 50'000'000;
    roomy.store.bytes = std::uint64_t(4) << 30;
    roomy.store.fragments = 10'000'000;
    try {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        OneNoteSectionReader reader(FileDescriptor(fd), roomy);
        const OneStore::Spent& spent = reader.store().spent;
        const OneStore::Limits usual;
        std::printf("listing spends %d nodes (limit %d), %.1f MB read (limit %.1f), %d fragments (limit %d), "
                    "%d copied entries (limit %d)\n",
                    spent.nodes, usual.nodes, double(spent.bytes) / 1e6, double(usual.bytes) / 1e6, spent.fragments,
                    usual.fragments, spent.copiedEntries, usual.copiedEntries);
    } catch (const Error& error) {
        std::printf("listing fails even with room to spare: %s\n", qPrintable(error.message()));
    }
}

// Opens as the view's own loader does, with only the store's listing budget raised.
std::shared_ptr<OneNoteSectionFile> roomyLoader(std::shared_ptr<const FileReadSource> source, const CancelToken& token)
{
    OneNoteSectionFile::Limits limits;
    limits.store.nodes = 50'000'000;
    limits.store.bytes = std::uint64_t(4) << 30;
    limits.store.fragments = 10'000'000;
    return OneNoteSectionFile::open(std::move(source), token, limits);
}

void notMet(const char* why)
{
    std::printf("%s; no figures\n", why);
    std::printf("goal: a page of %d elements and %d pictures <= %.2fx the same page served static: not met\n",
                elements, pictures, goal);
}

} // namespace

int main(int argc, char** argv)
{
    WebEngineSetup::prepare();
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Heavy.one"));
    const auto madeAt = std::chrono::steady_clock::now();
    const QByteArray bytes = test::sectionFile(test::heavySection(pages, elements, runs, pictures));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        notMet("could not write the section");
        return 1;
    }
    file.close();
    std::printf("section: %d pages x %d elements x %d runs x %d pictures, %.1f MB, written in %.1f s\n", pages,
                elements, runs, pictures, double(bytes.size()) / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - madeAt).count());

    QWidget window;
    window.resize(900, 700);
    window.show();
    // The shipped budget first; past it, the figures of the listing, then the pages timed with
    // only the listing's budget raised.
    std::unique_ptr<OneNotePreviewView> view;
    for (const OneNotePreviewView::Loader& loader :
         {OneNotePreviewView::Loader(&OneNotePreviewView::openSection), OneNotePreviewView::Loader(&roomyLoader)}) {
        const auto openedAt = std::chrono::steady_clock::now();
        view = std::make_unique<OneNotePreviewView>(URL::fileURL(path.toStdString()), loader,
                                                    &PreviewWebPage::usualTimeLimit, &window);
        view->resize(window.size());
        view->show();
        if (!bench::waitFor([&] { return view->isOpen() || (!view->isLoading() && view->messageView()); }, 300'000)) {
            notMet("the section did not open in time");
            return 1;
        }
        if (view->isOpen()) {
            std::printf("opened and listed %zu pages in %.1f s\n", view->section()->pages().size(),
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - openedAt).count());
            printListing(path);
            break;
        }
        std::printf("with the usual budget the preview shows: %s\n", qPrintable(view->messageView()->text()));
        printListing(path);
        std::printf("timing the pages with the listing's store budget raised (nothing else changed)\n");
    }
    if (!view->isOpen()) {
        notMet("the section did not open");
        return 1;
    }

    // The floor's bytes, made by the same page documents before any timing.
    std::vector<std::shared_ptr<const Served>> served(pages);
    const int timed = rounds * pagesPerRound;
    for (int i = 0; i <= timed && i < pages; ++i) {
        served[std::size_t(i)] = std::make_shared<const Served>(
            QCoro::waitFor(serveAll(view->section(), view->section()->pages()[std::size_t(i)])));
    }
    std::printf("page 1: %lld bytes of markup\n",
                static_cast<long long>(served[1]->value(QStringLiteral("/page.html")).data.size()));
    PreviewWebPage host(&PreviewWebPage::usualTimeLimit);
    host.setParent(&window);
    host.resize(window.size());
    host.show();

    // One warm-up each: the view's own first page, and page 0 again through the host.
    bool ok = bench::waitFor([&] { return view->web() && view->page()->isShowing(); }, deadline)
        && shown(view->web(), QStringLiteral("Page 0")) && floor(host, served[0], 0);
    std::vector<double> oursTimes, floorTimes;
    for (int round = 0; round < rounds && ok; ++round) {
        const int first = 1 + round * pagesPerRound;
        // Only the side being timed is on screen, so neither draws under the other.
        const auto runOurs = [&] {
            host.hide();
            view->show();
            for (int i = first; i < first + pagesPerRound; ++i) {
                if (!ours(*view, i))
                    return false;
            }
            return true;
        };
        const auto runFloor = [&] {
            view->hide();
            host.show();
            for (int i = first; i < first + pagesPerRound; ++i) {
                if (!floor(host, served[std::size_t(i)], i))
                    return false;
            }
            return true;
        };
        bench::timeRound(round, runOurs, runFloor, oursTimes, floorTimes, ok);
    }
    if (!ok) {
        notMet("a page was not shown with its pictures");
        return 1;
    }
    std::printf("%d rounds of %d pages, interleaved\n", rounds, pagesPerRound);
    bench::report("8 pages chosen to shown with their pictures", oursTimes, floorTimes,
                  "the same pages served static", goal);
    bench::printLoad();
    return 0;
}
