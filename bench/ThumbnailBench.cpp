// Thumbnails of big photos: the program's thumbnail service at 64 points beside
// gdk-pixbuf-thumbnailer -s 128 on the same files, both four at a time, in interleaved rounds.
// Usage: ThumbnailBench [files=1000] [rounds=3]

#include "Containers/ContainerStore.h"
#include "Thumbnails/FileThumbnails.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

using namespace vf;

namespace {

constexpr double goal = 0.5;

std::vector<QString> makePhotos(const QString& folder, int count)
{
    std::vector<QString> paths;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x * 255 / 4000, y * 255 / 3000, int(QRandomGenerator::global()->bounded(64)));
    }
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPEG", 85);
    }
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo%2.jpg").arg(folder).arg(i, 4, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return {};
        paths.push_back(path);
    }
    return paths;
}

double ours(const std::vector<QString>& paths)
{
    ContainerStore containers;
    FileThumbnails thumbnails({1 << 30, 100'000, false}, 4, CopyProviders(), containers);
    // The listing read the entries already when a view asks for thumbnails.
    std::vector<FileEntry> entries;
    for (const QString& path : paths) {
        std::optional<FileEntry> entry = FileEntry::fromURL(URL::fileURL(path.toStdString()));
        if (!entry)
            return -1;
        entries.push_back(std::move(*entry));
    }
    QElapsedTimer timer;
    timer.start();
    // The main thread sleeps until the last answer: a polling loop would take a core from the
    // decoding threads.
    QEventLoop loop;
    std::size_t finished = 0;
    for (const FileEntry& entry : entries)
        thumbnails.request(entry, 64, 1, [&] {
            if (++finished == paths.size())
                loop.quit();
        }, nullptr);
    if (finished < paths.size())
        loop.exec();
    return double(timer.nsecsElapsed()) / 1e9;
}

double peer(const std::vector<QString>& paths, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    std::deque<QString> waiting(paths.begin(), paths.end());
    std::vector<std::unique_ptr<QProcess>> running;
    int index = 0;
    while (!waiting.empty() || !running.empty()) {
        while (running.size() < 4 && !waiting.empty()) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral("gdk-pixbuf-thumbnailer"),
                           {QStringLiteral("-s"), QStringLiteral("128"), waiting.front(),
                            QStringLiteral("%1/%2.png").arg(out).arg(index++)});
            waiting.pop_front();
            running.push_back(std::move(process));
        }
        running.front()->waitForFinished(-1);
        std::erase_if(running, [](const auto& p) { return p->state() == QProcess::NotRunning; });
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir folder;
    // No shared thumbnails: both sides decode.
    qputenv("XDG_CACHE_HOME", (folder.path() + QStringLiteral("/cache")).toUtf8());
    const std::vector<QString> paths = makePhotos(folder.path(), count);
    if (paths.empty()) {
        std::printf("could not write the photos\n");
        return 1;
    }
    const QString out = folder.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // Interleaved, and each side first in turn.
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = ours(paths);
            b = peer(paths, out);
        } else {
            b = peer(paths, out);
            a = ours(paths);
        }
        std::printf("round %d: ours %.2f s, gdk-pixbuf-thumbnailer %.2f s\n", round + 1, a, b);
        if (a < 0 || b <= 0)
            return 1;
        ratios.push_back(a / b);
    }
    std::ranges::sort(ratios);
    const double median = ratios[ratios.size() / 2];
    std::printf("%d photos of 4000x3000, four at a time: ratio %.2f (min %.2f, max %.2f)\n", count, median,
                ratios.front(), ratios.back());
    std::printf("goal: thumbnails <= %.1fx gdk-pixbuf-thumbnailer: %s\n", goal, median <= goal ? "met" : "not met");
    return 0;
}
