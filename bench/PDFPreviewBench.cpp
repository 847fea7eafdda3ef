// Resident memory while a 500 MiB PDF streams: the document's chunks handed to a consumer that
// takes one per event-loop turn, and the whole preview path, where the page host serves them to
// the web engine's PDF viewer. Goal: the resident size of the program grows by at most 32 MiB,
// however large the file. Several rounds; prints the median growth with its range and its
// ratio to the file size. Run offscreen (QT_QPA_PLATFORM=offscreen) or under Xvfb.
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
    std::int64_t peakKiB = 0;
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

// Shows the file in a fresh page host and answers the resident growth in MiB while it streams,
// or a negative number when not all of it reached the engine.
double showInEngine(const std::string& path, std::int64_t size)
{
    const auto document = PDFPreviewDocument::open(URL::fileURL(path));
    Engine engine;
    PreviewWebPage page(&untilCancelled);
    page.resize(800, 900);
    page.QWidget::show();
    QCoreApplication::processEvents();
    const std::int64_t before = residentKiB();
    engine.peakKiB = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&engine] { engine.peakKiB = std::max(engine.peakKiB, residentKiB()); });
    sampler.start(10);
    page.show([document, &engine](CancelToken) { return documentOf(document, &engine); },
              [&engine](std::exception_ptr) { engine.failed = true; });
    QEventLoop loop;
    QTimer check;
    const auto started = std::chrono::steady_clock::now();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (engine.sent >= size || engine.failed || std::chrono::steady_clock::now() - started > 120s)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    engine.peakKiB = std::max(engine.peakKiB, residentKiB());
    page.clear();
    QCoreApplication::processEvents();
    if (engine.failed || engine.sent != size) {
        std::fprintf(stderr, "the engine got %lld of %lld bytes\n", static_cast<long long>(engine.sent),
                     static_cast<long long>(size));
        return -1;
    }
    return static_cast<double>(engine.peakKiB - before) / 1024.0;
}

void printGrowth(const char* what, std::vector<double> growth)
{
    const auto [low, high] = std::minmax_element(growth.begin(), growth.end());
    const double median = bench::median(growth);
    std::printf("resident growth while a 500 MiB PDF streams %s (%zu rounds): %.1f MiB (%.1f–%.1f), %.4f of the file "
                "size; goal <= %.0f MiB in every round: %s\n",
                what, growth.size(), median, *low, *high, median / 500.0, goalMiB, *high <= goalMiB ? "met" : "not met");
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
    if (showInEngine(small, MiB) < 0)
        return 1;
    std::vector<double> toEngine;
    for (int i = 0; i < rounds; ++i) {
        const double growth = showInEngine(path, fileSize);
        if (growth < 0)
            return 1;
        toEngine.push_back(growth);
    }
    printGrowth("through the page host into the engine's viewer", toEngine);
    bench::printLoad();
    return 0;
}
