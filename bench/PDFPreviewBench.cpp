// Memory while a 500 MiB PDF streams and is shown. First the document's chunks handed to a
// consumer that takes one per event-loop turn (this process's resident growth); then the whole
// preview path, where the page host serves them to the web engine's PDF viewer. The viewer runs
// in the engine's renderer, so there the bench sums the PSS of this process and every descendant,
// showing a 1 MiB PDF and the 500 MiB one in interleaved rounds. Goals: at most 32 MiB of growth,
// and the large PDF shown costs the process tree at most 32 MiB more than the small one, however
// large the file. Prints every round and the median with its range. Run offscreen
// (QT_QPA_PLATFORM=offscreen) or under Xvfb.
#include "PeerRatios.h"
#include "ResidentMemory.h"

#include "Platform/OneShot.h"
#include "PreviewWeb/PDFPreviewDocument.h"
#include "PreviewWebView/PreviewWebPage.h"
#include "PreviewWebView/WebEngineSetup.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace vf;
using namespace std::chrono_literals;

constexpr int rounds = 5;
constexpr std::int64_t MiB = 1'048'576;
constexpr std::int64_t fileSize = 500 * MiB;
constexpr double goalMiB = 32;

using vf::bench::residentKiB;

// A one-page PDF of `size` bytes, nearly all of it one unused stream of zeros left as a hole, so
// making it costs no disk. The viewer reads it to its end before it finds the page.
bool makeFile(const std::string& path, std::int64_t size)
{
    std::string head = "%PDF-1.4\n";
    std::vector<std::int64_t> offsets;
    const auto object = [&](const std::string& text) {
        offsets.push_back(static_cast<std::int64_t>(head.size()));
        head += text;
    };
    object("1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n");
    object("2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n");
    object("3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n");
    constexpr std::int64_t room = 1'024;
    const std::int64_t length = size - room;
    object("4 0 obj << /Length " + std::to_string(length) + " >> stream\n");
    const std::int64_t streamEnd = static_cast<std::int64_t>(head.size()) + length;
    std::string tail = "\nendstream endobj\n";
    const std::int64_t xref = streamEnd + static_cast<std::int64_t>(tail.size());
    tail += "xref\n0 5\n0000000000 65535 f \n";
    for (const std::int64_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
        tail += line;
    }
    tail += "trailer << /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // Padding in a comment line makes the size exact.
    const std::int64_t used = streamEnd + static_cast<std::int64_t>(tail.size());
    if (used > size - 2)
        return false;
    tail += "%" + std::string(static_cast<std::size_t>(size - used - 2), ' ') + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())
        && ::pwrite(fd, tail.data(), tail.size(), streamEnd) == static_cast<ssize_t>(tail.size());
    ::close(fd);
    return ok;
}

struct Round {
    std::int64_t peakKiB = 0;
    std::int64_t sent = 0;
    bool done = false;
    bool failed = false;
};

QCoro::Task<bool> takeNextTurn(Round* round, QByteArray chunk)
{
    round->sent += chunk.size();
    round->peakKiB = std::max(round->peakKiB, residentKiB());
    QCoro::Task<> turn = QCoro::sleepFor(0ms);
    co_await turn;
    co_return true;
}

QCoro::Task<void> streamOnce(std::string path, Round* round, QEventLoop* loop)
{
    try {
        const auto document = PDFPreviewDocument::open(URL::fileURL(path));
        WebPreviewStream::Send send = [round](QByteArray chunk) { return takeNextTurn(round, std::move(chunk)); };
        QCoro::Task<void> delivering = PDFPreviewDocument::deliver(document->source(), std::move(send), {});
        co_await delivering;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stream failed: %s\n", error.what());
        round->failed = true;
    }
    round->done = true;
    loop->quit();
}

// The page host's path: what the program sends to the engine's viewer, counted on its way.
struct Engine {
    std::int64_t sent = 0;
    bool failed = false;
};

using Produce = std::function<QCoro::Task<void>(WebPreviewStream::Send, CancelToken)>;

QCoro::Task<bool> sendCounted(WebPreviewStream::Send send, Engine* engine, QByteArray chunk)
{
    engine->sent += chunk.size();
    QCoro::Task<bool> sending = send(std::move(chunk));
    co_return co_await sending;
}

QCoro::Task<WebPreviewStream> streamCounted(WebPreviewContent::StreamRead read, QUrl url, CancelToken token,
                                            Engine* engine)
{
    QCoro::Task<WebPreviewStream> reading = read(std::move(url), std::move(token));
    WebPreviewStream stream = co_await reading;
    stream.produce = [produce = std::move(stream.produce), engine](WebPreviewStream::Send send, CancelToken token) {
        WebPreviewStream::Send counted = [send = std::move(send), engine](QByteArray chunk) {
            return sendCounted(send, engine, std::move(chunk));
        };
        return produce(std::move(counted), std::move(token));
    };
    co_return stream;
}

QCoro::Task<PreviewWebPage::Document> documentOf(std::shared_ptr<PDFPreviewDocument> document, Engine* engine)
{
    const PDFPreviewDocument::Page page = document->page();
    HTMLWebSession::Limits limits;
    limits.requests = page.requests;
    limits.bytes = page.bytes;
    limits.pdfViewer = true;
    auto read = [read = std::get<WebPreviewContent::StreamRead>(page.content.reader), engine](QUrl url,
                                                                                            CancelToken token) {
        return streamCounted(read, std::move(url), std::move(token), engine);
    };
    co_return PreviewWebPage::Document(page.url, WebPreviewContent::StreamRead(std::move(read)), limits);
}

// No time limit: the bench waits for the whole file instead.
QCoro::Task<void> untilCancelled(CancelToken token)
{
    auto shot = std::make_shared<OneShot<bool>>();
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(true); });
    auto answered = OneShot<bool>::wait(shot);
    co_await answered;
}

// What one showing cost the whole process tree (this process and the web engine's zygote,
// renderer and GPU processes): before it, at its peak while the bytes streamed and once the
// shown page settled.
struct Showing {
    vf::bench::TreeMemory before;
    vf::bench::TreeMemory peak;
    vf::bench::TreeMemory shown;
    bool failed = true;
};

// Shows the file in a fresh page host, streams it whole into the engine's viewer and waits until
// the tree's memory settles (no change past 1 MiB for a second, at most 120 s).
Showing showInEngine(const std::string& path, std::int64_t size)
{
    using vf::bench::treeMemory;
    Showing showing;
    const auto document = PDFPreviewDocument::open(URL::fileURL(path));
    Engine engine;
    PreviewWebPage page(&untilCancelled);
    page.resize(800, 900);
    page.QWidget::show();
    QCoreApplication::processEvents();
    showing.before = treeMemory();
    showing.peak = showing.before;
    page.show([document, &engine](CancelToken) { return documentOf(document, &engine); },
              [&engine](std::exception_ptr) { engine.failed = true; });
    QEventLoop loop;
    QTimer check;
    const auto started = std::chrono::steady_clock::now();
    auto steadySince = started;
    std::int64_t steadyAt = showing.before.pssKiB;
    QObject::connect(&check, &QTimer::timeout, [&] {
        const vf::bench::TreeMemory now = treeMemory();
        if (now.pssKiB > showing.peak.pssKiB)
            showing.peak = now;
        const auto clock = std::chrono::steady_clock::now();
        if (engine.failed || clock - started > 150s) {
            loop.quit();
            return;
        }
        if (engine.sent < size || std::abs(now.pssKiB - steadyAt) > 1'024) {
            steadyAt = now.pssKiB;
            steadySince = clock;
            return;
        }
        if (clock - steadySince >= 1s) {
            showing.shown = now;
            loop.quit();
        }
    });
    check.start(50);
    loop.exec();
    page.clear();
    QCoreApplication::processEvents();
    if (engine.failed || engine.sent != size || showing.shown.processes == 0) {
        std::printf("the page failed or did not settle; the engine got %lld of %lld bytes\n",
                    static_cast<long long>(engine.sent), static_cast<long long>(size));
        return showing;
    }
    showing.failed = false;
    return showing;
}

void printGrowth(const char* what, std::vector<double> growth)
{
    const auto [low, high] = std::minmax_element(growth.begin(), growth.end());
    const double median = bench::median(growth);
    std::printf("resident growth while a 500 MiB PDF streams %s (%zu rounds): %.1f MiB (%.1f–%.1f), %.4f of the file "
                "size; goal <= %.0f MiB in every round: %s\n",
                what, growth.size(), median, *low, *high, median / 500.0, goalMiB, *high <= goalMiB ? "met" : "not met");
}

std::string spread(std::vector<double> values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.1f MiB (%.1f–%.1f)", bench::median(values), *low, *high);
    return text;
}

double mib(std::int64_t kib)
{
    return static_cast<double>(kib) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    WebEngineSetup::prepare();
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("large.pdf")).toStdString();
    const std::string small = folder.filePath(QStringLiteral("small.pdf")).toStdString();
    if (!folder.isValid() || !makeFile(path, fileSize) || !makeFile(small, MiB)) {
        std::fprintf(stderr, "cannot make the files in %s\n", qPrintable(folder.path()));
        return 1;
    }
    std::vector<double> toConsumer;
    for (int i = 0; i < rounds; ++i) {
        Round round;
        const std::int64_t before = residentKiB();
        round.peakKiB = before;
        QEventLoop loop;
        QCoro::Task<void> task = streamOnce(path, &round, &loop);
        if (!round.done)
            loop.exec();
        if (round.failed || round.sent != fileSize) {
            std::fprintf(stderr, "round %d sent %lld of %lld bytes\n", i, static_cast<long long>(round.sent),
                         static_cast<long long>(fileSize));
            return 1;
        }
        toConsumer.push_back(static_cast<double>(round.peakKiB - before) / 1024.0);
    }
    printGrowth("to a consumer taking a chunk a turn", toConsumer);

    // The engine's start is not the stream's: a small PDF first, not counted.
    if (showInEngine(small, MiB).failed)
        return 1;
    // Interleaved: a small PDF, then the large one, in every round.
    struct Figures {
        std::vector<double> before, peak, shown, shownRSS, largest, cost;
    } figures[2];
    std::vector<double> extra;
    int processes = 0;
    for (int i = 0; i < rounds; ++i) {
        for (int which = 0; which < 2; ++which) {
            // A page that fails is shown again, at most twice, and said so.
            Showing showing;
            for (int attempt = 0; attempt < 3 && showing.failed; ++attempt)
                showing = which == 0 ? showInEngine(small, MiB) : showInEngine(path, fileSize);
            if (showing.failed)
                return 1;
            Figures& f = figures[which];
            f.before.push_back(mib(showing.before.pssKiB));
            f.peak.push_back(mib(showing.peak.pssKiB));
            f.shown.push_back(mib(showing.shown.pssKiB));
            f.shownRSS.push_back(mib(showing.shown.rssKiB));
            f.largest.push_back(mib(showing.shown.largestPssKiB));
            f.cost.push_back(mib(std::max(showing.peak.pssKiB, showing.shown.pssKiB) - showing.before.pssKiB));
            processes = std::max(processes, showing.shown.processes);
        }
        const double more = figures[1].cost.back() - figures[0].cost.back();
        extra.push_back(more);
        std::printf("round %d: the 500 MiB PDF cost the process tree %.1f MiB at its peak, the 1 MiB PDF %.1f MiB: "
                    "%.1f MiB more (goal <= %.0f MiB): %s\n",
                    i + 1, figures[1].cost.back(), figures[0].cost.back(), more, goalMiB,
                    more <= goalMiB ? "met" : "not met");
        std::fflush(stdout);
    }
    std::printf("\nthe whole process tree (this process and up to %d descendants, the web engine's processes), "
                "PSS, %d rounds, median (min–max):\n",
                processes - 1, rounds);
    const char* names[2] = {"1 MiB PDF  ", "500 MiB PDF"};
    for (int which = 0; which < 2; ++which) {
        const Figures& f = figures[which];
        std::printf("  %s before %s, peak %s, shown %s (RSS summed %s); the showing's peak cost %s; the largest "
                    "process while shown %s\n",
                    names[which], spread(f.before).c_str(), spread(f.peak).c_str(), spread(f.shown).c_str(),
                    spread(f.shownRSS).c_str(), spread(f.cost).c_str(), spread(f.largest).c_str());
    }
    const double most = *std::max_element(extra.begin(), extra.end());
    std::printf("the 500 MiB PDF shown costs %s more than the 1 MiB one, %.2f of the file size; goal <= %.0f MiB "
                "however large the file, in every round: %s\n",
                spread(extra).c_str(), bench::median(extra) / 500.0, goalMiB, most <= goalMiB ? "met" : "not met");
    bench::printLoad();
    return 0;
}
