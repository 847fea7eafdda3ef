// Thumbnails of big photos: the program's thumbnail service at 64 points beside
// gdk-pixbuf-thumbnailer -s 128 on the same files, both four at a time, in interleaved rounds.
// Two sets: photos as a program saves them, and camera photos that carry a 160x120 EXIF
// thumbnail (written by exiftool, as cameras do).
// Usage: ThumbnailBench [files=1000] [rounds=5]

#include "Containers/ContainerStore.h"
#include "Thumbnails/FileThumbnails.h"

#include "PeerRatios.h"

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

QByteArray encoded(const QImage& image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return jpeg;
}

// A 4000x3000 photo. A camera's is grainier, about as many bytes as a camera writes, and carries
// its small picture. Empty when it could not be made.
QByteArray makePhoto(const QString& folder, bool camera)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator* random = QRandomGenerator::global();
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int red = x * 255 / 4000, green = y * 255 / 3000, blue = int(random->bounded(64));
            const int grain = camera ? int(random->bounded(24)) : 0;
            line[x] = camera ? qRgb(red * 7 / 8 + grain, green * 7 / 8 + grain, blue) : qRgb(red, green, blue);
        }
    }
    const QByteArray jpeg = encoded(photo, camera ? 92 : 85);
    if (!camera)
        return jpeg;
    const QString path = folder + QStringLiteral("/camera.jpg");
    const QString small = folder + QStringLiteral("/small.jpg");
    QFile file(path), smallFile(small);
    const QByteArray smallJpeg = encoded(photo.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation), 85);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !smallFile.open(QIODevice::WriteOnly)
        || smallFile.write(smallJpeg) != smallJpeg.size())
        return {};
    file.close();
    smallFile.close();
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"),
                   {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Make=ACME"),
                    QStringLiteral("-Model=ACME Z9"), QStringLiteral("-Orientation#=1"),
                    QStringLiteral("-ThumbnailImage<=") + small, path});
    if (!exiftool.waitForFinished(-1) || exiftool.exitStatus() != QProcess::NormalExit || exiftool.exitCode() != 0
        || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::vector<QString> writePhotos(const QString& folder, const QByteArray& jpeg, int count)
{
    std::vector<QString> paths;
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
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir folder;
    // No shared thumbnails: both sides make their own.
    qputenv("XDG_CACHE_HOME", (folder.path() + QStringLiteral("/cache")).toUtf8());
    struct Set {
        const char* name;
        bool camera;
        std::vector<QString> paths;
        std::vector<double> ours, theirs;
    };
    Set sets[] = {{"photos of 4000x3000", false, {}, {}, {}},
                  {"camera photos of 4000x3000 with a 160x120 EXIF thumbnail", true, {}, {}, {}}};
    for (Set& set : sets) {
        const QString at = folder.path() + (set.camera ? QStringLiteral("/camera") : QStringLiteral("/plain"));
        QDir().mkpath(at);
        const QByteArray jpeg = makePhoto(folder.path(), set.camera);
        set.paths = jpeg.isEmpty() ? std::vector<QString>() : writePhotos(at, jpeg, count);
        if (set.paths.empty()) {
            std::printf("could not write the %s (exiftool is installed by scripts/setup)\n", set.name);
            return 1;
        }
        std::printf("%d %s, %.1f MB each\n", count, set.name, double(jpeg.size()) / 1e6);
    }
    const QString out = folder.path() + QStringLiteral("/out");
    QDir().mkpath(out);
    for (int round = 0; round < rounds; ++round) {
        for (Set& set : sets) {
            // Interleaved, and each side first in turn.
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = ours(set.paths);
                b = peer(set.paths, out);
            } else {
                b = peer(set.paths, out);
                a = ours(set.paths);
            }
            std::printf("round %d, %s: ours %.2f s, gdk-pixbuf-thumbnailer %.2f s\n", round + 1, set.name, a, b);
            if (a < 0 || b <= 0)
                return 1;
            set.ours.push_back(a * 1000);
            set.theirs.push_back(b * 1000);
        }
    }
    for (const Set& set : sets) {
        const std::string what = std::to_string(count) + " " + set.name + ", four at a time";
        bench::report(what.c_str(), set.ours, set.theirs, "gdk-pixbuf-thumbnailer", goal);
    }
    return 0;
}
