// Image facts (size, orientation, camera, GPS) of 1,000 small JPEGs: the program's reader beside
// libexif called in this process on the same files, in interleaved rounds. libexif reads the EXIF
// block alone (camera, date, exposure, orientation, GPS), while the program's reader also finds
// the frame size in the image itself. exiftool takes its turn too, one run over the folder asking
// for the same facts (its start and Perl's counted once for all the files). Prints time per file,
// median and min–max over the rounds, the ratios and their goals. Arguments: rounds (default 7),
// files (default 1000). Needs `convert` and `exiftool` to make the files.
#include "NativeReaders/WQImageReader.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Blocks until the program ends, for at most 600,000 ms (ten minutes). A program that cannot
// start, crashes or returns a code other than 0 gives false, and then the caller's output is left
// as it was.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // The order matters: the exit code only means something once the process has finished, and
    // finished normally.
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

// Takes the list by value, so sorting leaves the caller's rounds in their order. It needs at least
// one value. With seven values the median is values[3]; with 1, 2, 4, 8 it is (2 + 4) / 2 = 3.
Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// EXIF stores a coordinate as degrees, minutes and seconds, each a fraction: 45/1, 30/1, 0/1
// becomes 45 + 30/60 + 0/3600 = 45.5. The result has no sign, because the hemisphere is in a
// separate tag that the caller reads. A missing tag or a zero denominator gives no value.
std::optional<double> rationalsAsDegrees(ExifData* data, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_GPS], tag);
    // The loop below reads three rationals straight from the entry's bytes, so another format or
    // count has to be refused first.
    if (!entry || entry->format != EXIF_FORMAT_RATIONAL || entry->components != 3)
        return std::nullopt;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    double degrees = 0;
    double unit = 1;
    for (unsigned i = 0; i < 3; ++i) {
        // A rational takes 8 bytes, so the parts start at offsets 0, 8 and 16. EXIF data can be in
        // either byte order, hence the order taken from the file.
        const ExifRational part = exif_get_rational(entry->data + i * exif_format_get_size(EXIF_FORMAT_RATIONAL), order);
        if (part.denominator == 0)
            return std::nullopt;
        degrees += double(part.numerator) / double(part.denominator) / unit;
        // The divisor goes 1, 60, 3600 for degrees, minutes and seconds.
        unit *= 60;
    }
    return degrees;
}

// Gives the value as libexif formats it for display, cut to what fits in the 256-byte buffer with
// its terminator. A missing entry and an empty value both come back as an empty string, so the
// caller's empty() tests treat them alike.
std::string text(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
    if (!entry)
        return {};
    char value[256];
    exif_entry_get_value(entry, value, sizeof value);
    return value;
}

// The same facts through libexif, as a program using it would read them; true when all were found.
bool libexifFacts(const std::string& path)
{
    ExifData* data = exif_data_new_from_file(path.c_str());
    if (!data)
        return false;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    // Stays 0 when the tag is absent, which then fails the comparison with 6 at the end.
    int orientation = 0;
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
        orientation = exif_get_short(entry->data, order);
    const bool camera = !text(data, EXIF_IFD_0, EXIF_TAG_MAKE).empty() && !text(data, EXIF_IFD_0, EXIF_TAG_MODEL).empty();
    const bool taken = !text(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL).empty();
    const bool exposure = !text(data, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME).empty()
        && !text(data, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS).empty();
    const auto latitude = rationalsAsDegrees(data, ExifTag(EXIF_TAG_GPS_LATITUDE));
    const auto longitude = rationalsAsDegrees(data, ExifTag(EXIF_TAG_GPS_LONGITUDE));
    const bool south = text(data, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF)) == "S";
    // The entries belong to data, so everything needed from them is already copied into local
    // values before this release.
    exif_data_unref(data);
    // These expectations mirror the tags written into the base image in main: orientation 6 and a
    // northern latitude. Changing one side alone makes the files count as incomplete.
    return orientation == 6 && camera && taken && exposure && latitude && longitude && !south;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max raises that to 1. So there is at least
    // one round for spread() to work on, and the file count below, treated the same way, can be
    // divided by.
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
    // The picture must exist before exiftool can write tags into it, and the || skips the second
    // step when the first fails. The # after Orientation makes exiftool take 6 as the raw number
    // instead of a description.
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
    // The copies get a folder of their own, so the exiftool run over it does not also read
    // base.jpg, which would add an extra line to the count.
    const QString photos = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    std::vector<vf::URL> urls;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo-%2.jpg").arg(photos).arg(i, 4, 10, QLatin1Char('0'));
        QFile::copy(base, path);
        urls.push_back(vf::URL::fileURL(path));
    }

    // Returns seconds per file for one pass. A file adds 1 to complete only if all the facts
    // tested here are right; a shortfall is reported on stderr, but the time still counts.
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
    // The paths are converted ahead of time, so the libexif pass does not pay for it inside its
    // timing.
    std::vector<std::string> paths;
    for (const vf::URL& url : urls)
        paths.push_back(url.path());
    // One process for the folder, as a user would run it; a file counts once every fact is there.
    const auto byExiftool = [&] {
        QByteArray printed;
        const auto start = Clock::now();
        // The result of run() is not needed here: after a failure printed stays empty, complete
        // stays 0 and the message below reports it. With -T each file gives one line of
        // tab-separated values with "-" for a missing tag, and -n keeps the orientation a number.
        run(QStringLiteral("exiftool"),
            {QStringLiteral("-fast"), QStringLiteral("-q"), QStringLiteral("-n"), QStringLiteral("-T"),
             QStringLiteral("-ImageWidth"), QStringLiteral("-Orientation"), QStringLiteral("-Make"),
             QStringLiteral("-Model"), QStringLiteral("-DateTimeOriginal"), QStringLiteral("-GPSLatitude"),
             QStringLiteral("-GPSLongitude"), photos},
            &printed);
        // The clock is read before the output is parsed, so that splitting the lines is not
        // charged to exiftool.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        int complete = 0;
        for (const QByteArray& line : printed.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            // Seven fields match the seven tags asked for, and testing the size first keeps
            // fields[0] and fields[1] in range, as for the empty piece after the last newline.
            // contains() compares whole fields, so "-" fails the file while a value such as -73.5
            // does not.
            complete += fields.size() == 7 && fields[0] == "320" && fields[1] == "6" && !fields.contains("-");
        }
        if (complete != count)
            std::fprintf(stderr, "exiftool found all facts in only %d files\n", complete);
        return seconds / count;
    };
    const auto theirs = [&] {
        int complete = 0;
        const auto start = Clock::now();
        for (const std::string& path : paths)
            complete += libexifFacts(path);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (complete != count)
            std::fprintf(stderr, "libexif found all facts in only %d files\n", complete);
        return seconds / count;
    };

    // One warm-up of each, then interleaved rounds, turning which goes first.
    ours();
    theirs();
    byExiftool();
    std::vector<double> ourTimes, theirTimes, ratios, toolTimes, toolRatios;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0, c = 0;
        for (int k = 0; k < 3; ++k) {
            // Each round runs all three once and starts one further along: round 0 goes ours,
            // libexif, exiftool; round 1 libexif, exiftool, ours; round 2 exiftool, ours, libexif;
            // round 3 is like round 0.
            switch ((k + r) % 3) {
            case 0: a = ours(); break;
            case 1: b = theirs(); break;
            default: c = byExiftool(); break;
            }
        }
        ourTimes.push_back(a * 1e6);
        theirTimes.push_back(b * 1e6);
        // The ratio is taken within a round, so both times come from nearly the same moment. Above
        // 1 our reader is faster: 30 µs against 20 µs gives 1.5. The median of these ratios need
        // not equal the ratio of the two medians.
        ratios.push_back(b / a);
        toolTimes.push_back(c * 1e6);
        toolRatios.push_back(c / a);
    }
    const Spread o = spread(ourTimes), t = spread(theirTimes), q = spread(ratios);
    const Spread e = spread(toolTimes), eq = spread(toolRatios);
    std::printf("image facts of %d JPEGs (320x240, EXIF with GPS), %d rounds, µs per file:\n", count, rounds);
    std::printf("  WQImageReader::metadataAtURL  median %8.1f  (min %.1f – max %.1f)\n", o.median, o.low, o.high);
    std::printf("  libexif, in this process      median %8.1f  (min %.1f – max %.1f)\n", t.median, t.low, t.high);
    std::printf("  libexif / ours                median %8.2fx (min %.2fx – max %.2fx)\n", q.median, q.low, q.high);
    std::printf("  goal: none stated\n");
    std::printf("  exiftool, one run per round   median %8.1f  (min %.1f – max %.1f)\n", e.median, e.low, e.high);
    std::printf("  exiftool / ours               median %8.2fx (min %.2fx – max %.2fx)\n", eq.median, eq.low, eq.high);
    std::printf("  goal: none stated\n");
    return 0;
}
