// Resident memory while a 500 MiB PDF streams: the document's chunks handed to a consumer that
// takes one per event-loop turn, as the engine does. Goal: the resident size grows by at most
// 32 MiB, however large the file. Several rounds; prints the median growth with its range and
// its ratio to the file size.
#include "PeerRatios.h"

#include "PreviewWeb/PDFPreviewDocument.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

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

std::int64_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kib = 0;
            status >> kib;
            return kib;
        }
    }
    return 0;
}

// A PDF header, then zeros to the size: sparse, so making it costs no disk.
bool makeFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "%PDF-1.4\n", 9) == 9 && ::ftruncate(fd, fileSize) == 0;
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("large.pdf")).toStdString();
    if (!folder.isValid() || !makeFile(path)) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        return 1;
    }
    std::vector<double> growth;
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
        growth.push_back(static_cast<double>(round.peakKiB - before) / 1024.0);
    }
    const auto [low, high] = std::minmax_element(growth.begin(), growth.end());
    const double median = bench::median(growth);
    std::printf("resident growth while a 500 MiB PDF streams to a consumer taking a chunk a turn (%d rounds): "
                "%.1f MiB (%.1f–%.1f), %.4f of the file size; goal <= %.0f MiB in every round: %s\n",
                rounds, median, *low, *high, median / 500.0, goalMiB, *high <= goalMiB ? "met" : "not met");
    bench::printLoad();
    return 0;
}
