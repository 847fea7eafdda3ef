// Thumbnails of big photos: the program's thumbnail service at 64 points beside
// gdk-pixbuf-thumbnailer -s 128 on the same files (raw photos also at 256 beside -s 256), both four at a time, in interleaved rounds.
// Sets: photos as a program saves them; camera photos that carry a 160x120 EXIF thumbnail
// (written by exiftool, as cameras do); raw photos laid out as a DNG with a 1616x1080 JPEG
// preview and a 160x120 thumbnail (gdk-pixbuf reads no raw file: it is given the same preview as
// a JPEG file, what a raw thumbnailer handing the preview on would decode); and films with a
// 600x600 cover, through the media worker as the service asks it (the cover) beside the
// storyboard the service asked for before, and beside ffmpeg taking the cover out at 128
// (ffmpegthumbnailer is not installed here).
// Usage: ThumbnailBench [files=1000] [rounds=5] (a tenth as many films)

#include "Containers/ContainerStore.h"
#include "Thumbnails/FileThumbnails.h"

#include "MediaProtocol/MediaProtocol.h"
#include "PeerRatios.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunQuietly.h"
#include "Thumbnails/RawFixture.h"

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
#include <atomic>
#include <cstdio>
#include <functional>
#include <deque>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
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

// The JPEG preview of a raw photo, grainy as a camera's, and the raw file that carries it with
// a small thumbnail; the bytes of both.
std::pair<QByteArray, QByteArray> makeRaw()
{
    QImage photo(1616, 1080, QImage::Format_RGB32);
    QRandomGenerator* random = QRandomGenerator::global();
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int grain = int(random->bounded(24));
            line[x] = qRgb(x * 220 / 1616 + grain, y * 220 / 1080 + grain, int(random->bounded(64)));
        }
    }
    const QByteArray preview = encoded(photo, 92);
    const QByteArray small = encoded(photo.scaled(160, 107, Qt::KeepAspectRatio, Qt::SmoothTransformation), 85);
    const vf::test::RawFile raw = vf::test::rawPhoto({true, 42, 1, preview, photo.size(), small});
    return {preview, raw.bytes};
}

std::vector<QString> writePhotos(const QString& folder, const QByteArray& jpeg, int count,
                                 const char* extension = "jpg")
{
    std::vector<QString> paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo%2.%3")
                                 .arg(folder)
                                 .arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(extension));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size())
            return {};
        paths.push_back(path);
    }
    return paths;
}

double ours(const std::vector<QString>& paths, double points = 64)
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
        thumbnails.request(entry, points, 1, [&] {
            if (++finished == paths.size())
                loop.quit();
        }, nullptr);
    if (finished < paths.size())
        loop.exec();
    return double(timer.nsecsElapsed()) / 1e9;
}

double peer(const std::vector<QString>& paths, const QString& out, int side = 128)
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
                           {QStringLiteral("-s"), QString::number(side), waiting.front(),
                            QStringLiteral("%1/%2.png").arg(out).arg(index++)});
            waiting.pop_front();
            running.push_back(std::move(process));
        }
        running.front()->waitForFinished(-1);
        std::erase_if(running, [](const auto& p) { return p->state() == QProcess::NotRunning; });
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Each path's work on four threads, as the service runs four at a time; false when one failed.
bool fourAtATime(const std::vector<QString>& paths, const std::function<bool(const QString&)>& work)
{
    std::atomic_size_t next {0};
    std::atomic_bool ok {true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < paths.size(); i = next++)
                if (!work(paths[i]))
                    ok = false;
        });
    for (std::thread& thread : threads)
        thread.join();
    return ok;
}

// The media worker as the service runs it, on one film.
bool mediaWorker(const QString& film, const vf::MediaAnalysisRequest& request)
{
    const vf::MediaByteBuffer bytes = request.encoded();
    const int fd = ::open(film.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const vf::test::ProgramRun run =
        vf::test::runProgram({VF_MEDIA_WORKER}, std::string(bytes.begin(), bytes.end()), fd);
    ::close(fd);
    return run.status == 0 && !run.output.empty();
}

// A 600x600 cover on a 10-second 1280x720 H.264 film.
bool makeFilm(const QString& folder)
{
    const std::string cover = (folder + QStringLiteral("/cover.png")).toStdString();
    const std::string film = (folder + QStringLiteral("/film.mp4")).toStdString();
    return vf::test::runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=600x600", "-frames:v", "1",
                                 cover})
        && vf::test::runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=10",
                                 "-i", cover, "-map", "0", "-map", "1", "-c:v:0", "libx264", "-preset", "veryfast",
                                 "-pix_fmt", "yuv420p", "-c:v:1", "png", "-disposition:v:1", "attached_pic", film});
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
    // Raw photos, and the preview alone as the peer's file.
    const QString rawAt = folder.path() + QStringLiteral("/raw"), previewAt = folder.path() + QStringLiteral("/preview");
    QDir().mkpath(rawAt);
    QDir().mkpath(previewAt);
    const auto [preview, raw] = makeRaw();
    const std::vector<QString> raws = writePhotos(rawAt, raw, count, "dng");
    const std::vector<QString> previews = writePhotos(previewAt, preview, count);
    // Films with a cover.
    const QString filmAt = folder.path() + QStringLiteral("/films");
    QDir().mkpath(filmAt);
    std::vector<QString> films;
    if (makeFilm(folder.path())) {
        QFile made(folder.path() + QStringLiteral("/film.mp4"));
        const QByteArray film = made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
        for (int i = 0; !film.isEmpty() && i < std::max(count / 10, 1); ++i) {
            QFile file(QStringLiteral("%1/film%2.mp4").arg(filmAt).arg(i, 4, 10, QLatin1Char('0')));
            if (file.open(QIODevice::WriteOnly) && file.write(film) == film.size())
                films.push_back(file.fileName());
        }
    }
    if (raws.empty() || previews.empty() || films.empty()) {
        std::printf("could not write the raw photos or the films (ffmpeg with libx264 is installed by scripts/setup)\n");
        return 1;
    }
    std::printf("%d raw photos of %.1f MB (a %.1f MB preview), %zu films of 10 s with a 600x600 cover\n", count,
                double(raw.size()) / 1e6, double(preview.size()) / 1e6, films.size());
    std::vector<double> rawOurs, rawTheirs, rawLargeOurs, rawLargeTheirs, coverOurs, coverBefore, coverTheirs;
    const auto ffmpegCover = [&](const QString& film) {
        return vf::test::runQuietly({"ffmpeg", "-nostdin", "-y", "-i", film.toStdString(), "-map", "0:v:1", "-frames:v",
                                     "1", "-vf", "scale=128:-2", (film + QStringLiteral(".png")).toStdString()});
    };
    const auto coverRequest = vf::MediaAnalysisRequest(vf::MediaAnalysisRequest::Thumbnail {64}, "public.mpeg-4");
    const auto storyboardRequest = vf::MediaAnalysisRequest(vf::MediaAnalysisRequest::Storyboard {}, "public.mpeg-4");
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
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = ours(raws);
            b = peer(previews, out);
        } else {
            b = peer(previews, out);
            a = ours(raws);
        }
        std::printf("round %d, raw photos: ours %.2f s, gdk-pixbuf-thumbnailer on their previews %.2f s\n", round + 1, a, b);
        if (a < 0 || b <= 0)
            return 1;
        rawOurs.push_back(a * 1000);
        rawTheirs.push_back(b * 1000);
        // At 256 pixels the small thumbnail is too small: the preview is decoded, shrunk as read.
        if (round % 2 == 0) {
            a = ours(raws, 256);
            b = peer(previews, out, 256);
        } else {
            b = peer(previews, out, 256);
            a = ours(raws, 256);
        }
        std::printf("round %d, raw photos at 256: ours %.2f s, gdk-pixbuf-thumbnailer -s 256 on their previews %.2f s\n",
                    round + 1, a, b);
        if (a < 0 || b <= 0)
            return 1;
        rawLargeOurs.push_back(a * 1000);
        rawLargeTheirs.push_back(b * 1000);
        bool ok = true;
        const auto cover = [&] { return fourAtATime(films, [&](const QString& f) { return mediaWorker(f, coverRequest); }); };
        const auto before = [&] {
            return fourAtATime(films, [&](const QString& f) { return mediaWorker(f, storyboardRequest); });
        };
        const auto theirs = [&] { return fourAtATime(films, ffmpegCover); };
        if (round % 2 == 0) {
            coverOurs.push_back(vf::bench::millisecondsOf(cover, ok));
            coverBefore.push_back(vf::bench::millisecondsOf(before, ok));
            coverTheirs.push_back(vf::bench::millisecondsOf(theirs, ok));
        } else {
            coverTheirs.push_back(vf::bench::millisecondsOf(theirs, ok));
            coverBefore.push_back(vf::bench::millisecondsOf(before, ok));
            coverOurs.push_back(vf::bench::millisecondsOf(cover, ok));
        }
        std::printf("round %d, films with a cover: ours %.2f s, the storyboard before %.2f s, ffmpeg %.2f s\n", round + 1,
                    coverOurs.back() / 1000, coverBefore.back() / 1000, coverTheirs.back() / 1000);
        if (!ok)
            return 1;
    }
    for (const Set& set : sets) {
        const std::string what = std::to_string(count) + " " + set.name + ", four at a time";
        bench::report(what.c_str(), set.ours, set.theirs, "gdk-pixbuf-thumbnailer", goal);
    }
    const std::string rawWhat = std::to_string(count) + " raw photos with a 1616x1080 preview, four at a time";
    bench::report(rawWhat.c_str(), rawOurs, rawTheirs, "gdk-pixbuf-thumbnailer on the previews as JPEG files", goal);
    const std::string rawLargeWhat = rawWhat + ", at 256 pixels";
    bench::report(rawLargeWhat.c_str(), rawLargeOurs, rawLargeTheirs,
                  "gdk-pixbuf-thumbnailer -s 256 on the previews as JPEG files", goal);
    const std::string filmWhat = std::to_string(films.size()) + " films with a cover, four at a time";
    bench::report(filmWhat.c_str(), coverOurs, coverBefore, "the storyboard the service asked for before", std::nullopt);
    bench::report(filmWhat.c_str(), coverOurs, coverTheirs, "ffmpeg taking the cover out at 128", goal);
    bench::printLoad();
    return 0;
}
