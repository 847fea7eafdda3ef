/*
 * Turns media details into titled text rows and leaves out facts that are absent or, for most
 * measured numbers, not finite and above zero. rows() fixes the order: photo facts, duration,
 * video, bit rate, sound, then chapters and subtitles. Fractional values go through number(),
 * which formats with the current locale and then trims.
 */
#include "Inspecting/MediaDetailRows.h"

#include "Support/Format.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace vf::MediaDetailRows {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("MediaDetailRows", text, comment);
}

// False for an absent value, zero, a negative number, infinity and NaN, so the callers can
// dereference and format without further tests.
bool positive(const std::optional<double>& value)
{
    return value && std::isfinite(*value) && *value > 0;
}

// Trailing fraction zeros and a bare decimal point go; `decimals` is only the most shown.
QString trimmed(QString text, const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    // The exponent is set aside so that its own zeros survive: "1.500000E+10" is trimmed as
    // "1.500000" to "1.5" and then becomes "1.5E+10".
    const qsizetype exponent = text.indexOf(locale.exponential(), 0, Qt::CaseInsensitive);
    const QString tail = exponent < 0 ? QString() : text.mid(exponent);
    QString mantissa = exponent < 0 ? text : text.left(exponent);
    // Without a decimal point the zeros are significant: "100" must not shrink to "1". With one,
    // "50.000" loses its zeros, then the point, and gives "50".
    if (mantissa.contains(point)) {
        while (mantissa.endsWith(locale.zeroDigit()))
            mantissa.chop(1);
        if (mantissa.endsWith(point))
            mantissa.chop(point.size());
    }
    return mantissa + tail;
}

// Expects a positive exposure; photoRows() checks that. Times below one second are shown as a
// fraction when their reciprocal is close to a whole number: 0.008 gives "1/125 s", while 0.3 has
// the reciprocal 3.33 and stays "0.3 s".
QString exposureText(double exposure)
{
    if (exposure < 1) {
        const double reciprocal = 1 / exposure;
        const double whole = std::round(reciprocal);
        // The tolerance is a thousandth of the reciprocal, which absorbs rounded input: 0.01667
        // gives 59.988 and is shown as "1/60 s". From 500 up it is at least a half, so every
        // finite reciprocal passes. One that overflows to infinity is shown as a decimal instead.
        if (std::isfinite(reciprocal) && std::abs(reciprocal - whole) <= reciprocal * 0.001)
            return QStringLiteral("1/") + number(whole, 0) + QStringLiteral(" s");
    }
    return number(exposure, 6) + QStringLiteral(" s");
}

void addVideo(std::vector<Row>& rows, const MediaDetails::Video& video)
{
    if (video.codec)
        rows.push_back({tr("Video codec"), *video.codec});
    // A known false still gives a row, "SDR"; only an unknown range gives none.
    if (video.isHDR)
        rows.push_back({tr("Dynamic range"), *video.isHDR ? QStringLiteral("HDR") : QStringLiteral("SDR")});
    if (positive(video.frameRate))
        rows.push_back({tr("Frame rate"),
                        tr("%1 fps", "Media frame rate in frames per second").arg(number(*video.frameRate, 3))});
}

// The video's rate comes first; the sound's is used when there is no video or the video has no
// rate.
std::optional<double> shownBitRate(const MediaDetails& details)
{
    if (details.video && details.video->bitRate)
        return details.video->bitRate;
    if (details.audio)
        return details.audio->bitRate;
    return std::nullopt;
}

void addNavigation(std::vector<Row>& rows, const MediaNavigation& navigation)
{
    if (navigation.chapters && !navigation.chapters->empty())
        rows.push_back({tr("Chapters"), QLocale().toString(qlonglong(navigation.chapters->size()))});
    if (navigation.subtitles && !navigation.subtitles->empty()) {
        const std::vector<QString>& names = *navigation.subtitles;
        QStringList first;
        // The count covers all subtitles but only three names are listed: five give "5 · A, B, C,
        // …", three give no ellipsis.
        for (std::size_t i = 0; i < names.size() && i < 3; ++i)
            first << names[i];
        QString text = QLocale().toString(qlonglong(names.size())) + QStringLiteral(" · ") + first.join(QStringLiteral(", "));
        if (names.size() > 3)
            text += QStringLiteral(", …");
        rows.push_back({tr("Subtitles"), text});
    }
}

} // namespace

QString number(double value, int decimals)
{
    // Read at every call: the user may change the locale while the program runs.
    QLocale locale;
    // Adds one option to those the locale already has, which stay in force.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    const bool scientific = value >= 1e9 || value < 0.0001;
    return trimmed(locale.toString(value, scientific ? 'E' : 'f', decimals), locale);
}

// The unit is chosen before rounding, so 999,999 is still shown as "1000 kbit/s", while 1,411,200
// gives "1.41 Mbit/s".
QString bitRate(double bitsPerSecond)
{
    if (bitsPerSecond >= 1'000'000)
        return number(bitsPerSecond / 1'000'000, 2) + QStringLiteral(" Mbit/s");
    if (bitsPerSecond >= 1'000)
        return number(bitsPerSecond / 1'000, 1) + QStringLiteral(" kbit/s");
    return number(bitsPerSecond, 3) + QStringLiteral(" bit/s");
}

// Each fact stands alone, so a missing one leaves no gap. Texts are tested only for presence,
// numbers also for being positive.
std::vector<Row> photoRows(const MediaDetails::Photo& photo)
{
    std::vector<Row> rows;
    if (photo.taken)
        rows.push_back({tr("Date taken"), Format::longDate(photo.taken)});
    if (photo.camera)
        rows.push_back({tr("Camera"), *photo.camera});
    if (photo.lens)
        rows.push_back({tr("Lens"), *photo.lens});
    if (positive(photo.focalLength))
        rows.push_back({tr("Focal length"), number(*photo.focalLength, 3) + QStringLiteral(" mm")});
    if (positive(photo.focalLength35mm))
        rows.push_back({tr("35 mm equivalent"), number(*photo.focalLength35mm, 3) + QStringLiteral(" mm")});
    if (positive(photo.exposure))
        rows.push_back({tr("Exposure"), exposureText(*photo.exposure)});
    if (positive(photo.aperture))
        rows.push_back({tr("Aperture"), QStringLiteral("ƒ/") + number(*photo.aperture, 3)});
    if (positive(photo.iso))
        rows.push_back({tr("ISO", "Camera sensitivity; standard ISO designation"), number(*photo.iso, 0)});
    return rows;
}

std::vector<Row> rows(const MediaDetails& details)
{
    std::vector<Row> rows;
    // This assigns the whole vector, so it has to stay ahead of the steps that append.
    if (details.photo)
        rows = photoRows(*details.photo);
    if (const std::optional<QString> duration = details.basic.durationText())
        rows.push_back({tr("Duration"), *duration});
    if (details.video)
        addVideo(rows, *details.video);
    // A video's own rate of zero hides the row rather than falling back to the sound's.
    if (const std::optional<double> rate = shownBitRate(details); positive(rate))
        rows.push_back({tr("Bit rate"), bitRate(*rate)});
    if (details.audio) {
        if (details.audio->codec)
            rows.push_back({tr("Audio format"), *details.audio->codec});
        // A channel count outside 1 to 256 is treated as unknown and gives no row.
        if (const std::optional<std::int64_t> channels = details.audio->channels; channels && *channels >= 1 && *channels <= 256)
            rows.push_back({tr("Channels"), QLocale().toString(qlonglong(*channels))});
    }
    addNavigation(rows, details.navigation);
    return rows;
}

} // namespace vf::MediaDetailRows
