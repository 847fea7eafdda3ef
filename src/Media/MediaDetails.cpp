/*
 * Builds the full record for one sound or film. read() filters by URL and content type, then runs
 * the blocking readAudiovisual() through OwnThread, which opens a container and passes it to the
 * track, navigation and basic readers in turn. Cancellation shows up as missing values in the
 * single readers, so the callers check the token again before they trust a result. The remaining
 * helpers turn raw metadata (dates, offsets, names, codec codes, rates) into optional facts, and
 * refuse a doubtful value instead of repairing it.
 */
#include "Media/MediaDetails.h"

#include "Media/MediaContainer.h"
#include "Support/OwnThread.h"

#include <QRegularExpression>

#include <array>
#include <cmath>
#include <utility>

namespace vf {

namespace {

// Rates that are absent, zero, negative, infinite or NaN all become "unknown", so later code never
// has to tell a real 0 from a missing value.
std::optional<double> positive(std::optional<float> value)
{
    if (!value)
        return std::nullopt;
    const double widened = *value;
    if (!std::isfinite(widened) || widened <= 0)
        return std::nullopt;
    return widened;
}

} // namespace

QCoro::Task<MediaDetails> MediaDetails::read(URL url, std::optional<QMimeType> contentType, CancelToken token)
{
    if (token.isCancelled() || !url.isFileURL())
        co_return MediaDetails {};
    // Pictures are read by the image reader, which lands separately; until then they give the
    // empty details, as before.
    if (contentType && MediaInfo::isImage(*contentType))
        co_return MediaDetails {};
    if (!contentType || !MediaInfo::isAudiovisual(*contentType))
        co_return MediaDetails {};
    // The work holds its own copies of the URL and token, so it does not refer to this coroutine's
    // parameters.
    auto work = [url, token] { return readAudiovisual(url, token); };
    MediaDetails details = co_await OwnThread::run(std::move(work));
    // A cancel can arrive after the work has made its last check, so complete details may still be
    // dropped here.
    if (token.isCancelled())
        co_return MediaDetails {};
    co_return details;
}

MediaDetails MediaDetails::readAudiovisual(const URL& url, const CancelToken& token)
{
    const std::unique_ptr<MediaContainer> asset = MediaContainer::open(url, token);
    if (!asset || token.isCancelled())
        return {};
    return readAudiovisual(*asset, token);
}

// A reader that was cancelled returns the same nothing as a reader that found no track. Only the
// final token check tells them apart, which is why it comes after all four and throws away
// everything, facts already read included.
MediaDetails MediaDetails::readAudiovisual(const MediaContainer& asset, const CancelToken& token)
{
    MediaDetails details;
    details.basic = MediaInfo::readAsset(asset, token);
    details.video = videoTrack(asset, token);
    details.audio = audioTrack(asset, token);
    details.navigation = MediaNavigation::read(asset, token);
    if (token.isCancelled())
        return {};
    return details;
}

// The size is checked before the pattern runs, so long text costs no matching. The pattern only
// fixes the digit counts; QDate and QTime judge the values, so "0000:00:00 00:00:00" matches but
// gives none because month 0 is no date. An unusable offset does not reject the date, it only
// falls back to local time.
std::optional<QDateTime> MediaDetails::dateTaken(const std::optional<QString>& text, const std::optional<QString>& offset)
{
    if (!text || text->toUtf8().size() > 64)
        return std::nullopt;
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{4}):([0-9]{2}):([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const std::optional<QTimeZone> fixed = zone(offset);
    const QDateTime taken = fixed ? QDateTime(date, time, *fixed) : QDateTime(date, time, Qt::LocalTime);
    if (!taken.isValid())
        return std::nullopt;
    return taken;
}

// Both spellings are reduced to four digits: "+09:00" loses its sign and then the colon at index
// 2, leaving "0900". "-0330" gives (3 × 3600 + 30 × 60) × -1 = -12600 seconds.
std::optional<QTimeZone> MediaDetails::zone(const std::optional<QString>& offset)
{
    if (!offset)
        return std::nullopt;
    // Lengths are counted in UTF-8 bytes, so the fixed indexes below stay in bounds and a
    // non-ASCII character fails the digit test.
    const QByteArray bytes = offset->toUtf8();
    if (bytes.size() != 5 && bytes.size() != 6)
        return std::nullopt;
    if (bytes[0] != '+' && bytes[0] != '-')
        return std::nullopt;
    QByteArray digits = bytes.mid(1);
    if (bytes.size() == 6) {
        if (bytes[3] != ':')
            return std::nullopt;
        digits.remove(2, 1);
    }
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int seconds = (hours * 3600 + minutes * 60) * (bytes[0] == '-' ? -1 : 1);
    // A folder of photos shares one offset: its zone is made once, not once per photo.
    thread_local std::optional<std::pair<int, QTimeZone>> last;
    // The cache is per thread and needs no lock. An invalid zone is kept as well, so repeating a
    // bad offset does not build it again.
    if (!last || last->first != seconds)
        last.emplace(seconds, QTimeZone(seconds));
    // Hours up to 23 pass the check above, but QTimeZone accepts a narrower range of offsets; the
    // rest end here as none.
    if (!last->second.isValid())
        return std::nullopt;
    return last->second;
}

// The cut comes before the trim, so text that starts with 512 spaces gives none even if words
// follow.
std::optional<QString> MediaDetails::cleaned(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    qsizetype end = 0;
    // Counts scalars while end counts UTF-16 units: a surrogate pair moves end by 2, so the cut
    // never splits one. A lone surrogate counts as one scalar.
    for (int scalars = 0; scalars < 512 && end < text->size(); ++scalars)
        end += (text->at(end).isHighSurrogate() && end + 1 < text->size() && text->at(end + 1).isLowSurrogate()) ? 2 : 1;
    const QString kept = text->left(end).trimmed();
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

std::optional<QString> MediaDetails::camera(const std::optional<QString>& make, const std::optional<QString>& model)
{
    const std::optional<QString> cleanMake = cleaned(make);
    const std::optional<QString> cleanModel = cleaned(model);
    if (!cleanMake)
        return cleanModel;
    if (!cleanModel)
        return cleanMake;
    // Many models already repeat the make. "Acme" with "ACME 12" gives "ACME 12", while "Acme"
    // with "12" gives "Acme 12".
    if (cleanModel->toLower().startsWith(cleanMake->toLower()))
        return cleanModel;
    return *cleanMake + QLatin1Char(' ') + *cleanModel;
}

// 0x61766331 splits into 61 76 63 31, which is "avc1" and so "H.264". One unprintable byte turns
// the whole code into hex, so 1 becomes "0x00000001"; a space counts as printable.
QString MediaDetails::codecName(std::uint32_t code)
{
    static constexpr std::pair<const char*, const char*> names[] = {
        {"avc1", "H.264"},
        {"hvc1", "HEVC"},
        {"hev1", "HEVC"},
        {"av01", "AV1"},
        {"vp09", "VP9"},
        {"jpeg", "JPEG"},
        {"lpcm", "PCM"},
        {"mp4a", "AAC"},
        {"alac", "ALAC"},
        {".mp3", "MP3"},
        {"apch", "Apple ProRes 422 HQ"},
        {"apcn", "Apple ProRes 422"},
        {"apcs", "Apple ProRes 422 LT"},
        {"apco", "Apple ProRes 422 Proxy"},
        {"ap4h", "Apple ProRes 4444"},
        {"ap4x", "Apple ProRes 4444 XQ"},
    };
    char text[4];
    for (int i = 0; i < 4; ++i) {
        const auto byte = std::uint8_t(code >> (24 - 8 * i));
        if (byte < 0x20 || byte > 0x7E)
            return QString::asprintf("0x%08X", code);
        text[i] = char(byte);
    }
    // The length is given because text has no terminating zero.
    const QLatin1String codeText(text, 4);
    for (const auto& [known, name] : names)
        if (codeText == QLatin1String(known))
            return QString::fromLatin1(name);
    return QString(codeText);
}

MediaDetails::Video MediaDetails::makeVideo(std::optional<QString> codec, std::optional<float> frameRate,
                                            std::optional<float> dataRate, bool containsHDR)
{
    Video video;
    video.frameRate = positive(frameRate);
    video.bitRate = positive(dataRate);
    // The flag is a plain bool that cannot say "unknown", so without a codec isHDR stays absent
    // instead of claiming false.
    if (codec)
        video.isHDR = containsHDR;
    video.codec = std::move(codec);
    return video;
}

MediaDetails::Audio MediaDetails::makeAudio(const std::optional<AudioFormat>& format, std::optional<float> dataRate)
{
    Audio audio;
    std::optional<double> pcmRate;
    if (format) {
        audio.codec = format->codec;
        if (format->channels >= 1 && format->channels <= 256) {
            audio.channels = format->channels;
            if (format->linearPCM) {
                // Uncompressed sound has a rate that follows from its format: 48000 frames per
                // second of 4 bytes make 48000 × 4 × 8 = 1536000 bits per second. It is used only
                // when the track states no usable rate.
                const double rate = format->sampleRate * double(format->bytesPerFrame) * 8;
                if (std::isfinite(rate) && rate > 0)
                    pcmRate = rate;
            }
        }
    }
    audio.bitRate = positive(dataRate);
    if (!audio.bitRate)
        audio.bitRate = pcmRate;
    return audio;
}

// The token is checked on both sides of the container call, so a cancel during the call also gives
// none.
std::optional<MediaDetails::Video> MediaDetails::videoTrack(const MediaContainer& asset, const CancelToken& token)
{
    if (token.isCancelled())
        return std::nullopt;
    std::optional<MediaContainer::VideoTrack> track = asset.firstVideo();
    if (!track || token.isCancelled())
        return std::nullopt;
    return makeVideo(track->codec, track->frameRate, track->dataRate, track->isHDR);
}

std::optional<MediaDetails::Audio> MediaDetails::audioTrack(const MediaContainer& asset, const CancelToken& token)
{
    if (token.isCancelled())
        return std::nullopt;
    std::optional<MediaContainer::AudioTrack> track = asset.firstAudio();
    if (!track || token.isCancelled())
        return std::nullopt;
    AudioFormat format {track->codec, track->channels, track->sampleRate, track->linearPCM, track->bytesPerFrame};
    return makeAudio(format, track->dataRate);
}

} // namespace vf
