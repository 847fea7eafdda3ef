// Image facts (size, orientation, camera, GPS) of 1,000 small JPEGs: the program's reader beside
// `exiftool -fast` on the same files, in interleaved rounds. Prints time per file, median and
// min–max over the rounds, and the ratio. Arguments: rounds (default 7), files (default 1000).
#include "NativeReaders/WQImageReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    for (const char* tool : {"convert", "exiftool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is missing: run scripts/setup\n", tool);
            return 1;
        }
    }
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("base.jpg"));
    if (!run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("320x240"), QStringLiteral("plasma:"),
                                         QStringLiteral("-quality"), QStringLiteral("85"), base})
        || !run(QStringLiteral("exiftool"),
                {QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-Orientation#=6"),
                 QStringLiteral("-Make=ACME"), QStringLiteral("-Model=ACME Z9"),
                 QStringLiteral("-DateTimeOriginal=2024:02:29 10:00:00"), QStringLiteral("-ISO=400"),
                 QStringLiteral("-ExposureTime=1/250"), QStringLiteral("-GPSLatitude=45.5"),
                 QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=73.5"),
                 QStringLiteral("-GPSLongitudeRef=W"), base}))
        return 1;
    const QString photos = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    std::vector<vf::URL> urls;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(photos).arg(i, 4, 10, QLatin1Char('0'));
        QFile::copy(base, path);
        urls.push_back(vf::URL::fileURL(path));
    }

    const auto ours = [&] {
        int complete = 0;
        const auto start = Clock::now();
        for (const vf::URL& url : urls) {
            const auto metadata = vf::WQImageReader::metadataAtURL(url);
            complete += metadata && metadata->width == 320 && metadata->orientation == 6 && metadata->latitude;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (complete != count)
            std::fprintf(stderr, "our reader found all facts in only %d files\n", complete);
        return seconds / count;
    };
    const QStringList exiftoolArguments = {QStringLiteral("-fast"), QStringLiteral("-j"), QStringLiteral("-n"),
                                           QStringLiteral("-ImageWidth"), QStringLiteral("-ImageHeight"),
                                           QStringLiteral("-Orientation"), QStringLiteral("-Make"),
                                           QStringLiteral("-Model"), QStringLiteral("-DateTimeOriginal"),
                                           QStringLiteral("-ISO"), QStringLiteral("-ExposureTime"),
                                           QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"), photos};
    const auto theirs = [&] {
        const auto start = Clock::now();
        QByteArray output;
        if (!run(QStringLiteral("exiftool"), exiftoolArguments, &output))
            return -1.0;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (output.count("\"GPSLatitude\"") != count)
            std::fprintf(stderr, "exiftool found GPS in only %lld files\n", static_cast<long long>(output.count("\"GPSLatitude\"")));
        return seconds / count;
    };

    // One warm-up of each, then interleaved rounds, alternating which goes first.
    ours();
    theirs();
    std::vector<double> ourTimes, theirTimes, ratios;
    for (int r = 0; r < rounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        ourTimes.push_back(a * 1e6);
        theirTimes.push_back(b * 1e6);
        ratios.push_back(b / a);
    }
    const Spread o = spread(ourTimes), t = spread(theirTimes), q = spread(ratios);
    std::printf("image facts of %d JPEGs (320x240, EXIF with GPS), %d rounds, µs per file:\n", count, rounds);
    std::printf("  WQImageReader::metadataAtURL  median %8.1f  (min %.1f – max %.1f)\n", o.median, o.low, o.high);
    std::printf("  exiftool -fast (one process)  median %8.1f  (min %.1f – max %.1f)\n", t.median, t.low, t.high);
    std::printf("  exiftool / ours               median %8.1fx (min %.1fx – max %.1fx)\n", q.median, q.low, q.high);
    return 0;
}
