/*
 * Defines the byte form of media analysis requests and results, and gathers audio samples into
 * waveform peaks. Each message class checks its values in the constructor, writes them with
 * encoded() and rebuilds them with decoded(), which goes through the same constructor, so both
 * directions obey the same rules. MediaBytes is the shared buffer: append() adds at the end, while
 * word(), wide() and take() consume from the front in exactly the order written. A violation
 * throws MediaAnalysisError. WaveformAccumulator takes sample buffers through append() and then
 * yields an AudioWaveform from finish().
 */
#include "MediaProtocol/MediaProtocol.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vf {

namespace {

// The first word of an encoded request. Writer and reader must agree on these numbers, so changing
// one makes existing messages unreadable.
constexpr std::uint32_t storyboardOperation = 1;
constexpr std::uint32_t frameOperation = 2;
constexpr std::uint32_t waveformOperation = 3;
constexpr std::uint32_t thumbnailOperation = 4;
// The first word of an encoded result, numbered apart from the operations. Each decoder accepts
// only its own tag, so a waveform cannot be taken for frames.
constexpr std::uint32_t framesTag = 1;
constexpr std::uint32_t waveformTag = 3;
constexpr std::uint32_t pictureTag = 4;

// Being noreturn lets decoded() end its default case without a value to return.
[[noreturn]] void fail(MediaAnalysisFailure failure = MediaAnalysisFailure::malformed)
{
    throw MediaAnalysisError(failure);
}

// Throws in every build, unlike assert, so the checks hold for release data too.
void require(bool condition)
{
    if (!condition)
        fail();
}

bool isTime(double seconds) { return std::isfinite(seconds) && seconds >= 0; }
// Zero is excluded because the waveform code divides by a span derived from the duration.
bool isDuration(double seconds) { return std::isfinite(seconds) && seconds > 0 && seconds <= MediaFrames::durationLimit; }

// Copies the bit pattern unchanged, so the result may be NaN, infinite or negative; a decoded
// value has to be checked before use.
double real(std::uint64_t bits) { return std::bit_cast<double>(bits); }
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

bool isIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > MediaAnalysisRequest::typeIdentifierLimit)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

} // namespace

const char* MediaAnalysisError::what() const noexcept
{
    switch (m_failure) {
    case MediaAnalysisFailure::malformed:
        return "malformed media analysis data";
    case MediaAnalysisFailure::unsupported:
        return "unsupported media";
    case MediaAnalysisFailure::limit:
        return "media analysis limit exceeded";
    }
    // Reached only by a value outside the enumerators.
    return "media analysis failure";
}

// The lowest byte goes first whatever the host's own order: 0x01020304 is stored as 04 03 02 01.
// The argument's type picks the 4-byte or 8-byte form, so sizes are cast to 32 bits before the
// call; otherwise the layout would change.
void MediaBytes::append(std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void MediaBytes::append(std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes no length. The reader has to learn it from fields written earlier, such as a length word
// or the width and height.
void MediaBytes::append(std::span<const std::uint8_t> bytes)
{
    data.insert(data.end(), bytes.begin(), bytes.end());
}

std::uint32_t MediaBytes::word()
{
    std::uint32_t value = 0;
    const auto bytes = take(4);
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(bytes[static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

std::uint64_t MediaBytes::wide()
{
    std::uint64_t value = 0;
    const auto bytes = take(8);
    // The cast must come before the shift: a byte would be promoted to int, and shifting that by
    // 32 or more is undefined.
    for (int i = 0; i < 8; ++i)
        value |= std::uint64_t(bytes[static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

// The returned span points into data, so it ends with this buffer or when an append reallocates
// it; the decoders copy out of it while the buffer lives. A failed call leaves offset where it
// was.
std::span<const std::uint8_t> MediaBytes::take(std::int64_t count)
{
    // Compares with what is left instead of adding to offset, so a huge count cannot overflow.
    // With 10 bytes and offset 8, a count of 4 exceeds the remaining 2 and throws.
    require(count >= 0 && static_cast<std::uint64_t>(count) <= data.size() - offset);
    const std::span<const std::uint8_t> bytes(data.data() + offset, static_cast<std::size_t>(count));
    offset += static_cast<std::size_t>(count);
    return bytes;
}

// The identifier is checked through the member because the parameter has been moved from. Since a
// failed check throws here, a request that exists is valid and encoded() need not check again.
MediaAnalysisRequest::MediaAnalysisRequest(Operation operation, std::string typeIdentifier)
    : operation(operation)
    , typeIdentifier(std::move(typeIdentifier))
{
    if (const auto* frame = std::get_if<Frame>(&this->operation))
        require(std::isfinite(frame->time) && frame->time >= 0 && frame->time <= timeLimit);
    if (const auto* thumbnail = std::get_if<Thumbnail>(&this->operation))
        require(thumbnail->pixels >= 1 && thumbnail->pixels <= MediaPicture::sideLimit);
    require(isIdentifier(this->typeIdentifier));
}

// All operations share one layout: 4 bytes of code, 8 of number, 4 of length, then the identifier,
// so a 10-character identifier makes 26 bytes. The number is a frame's time or a thumbnail's
// pixels as a double, and 0 for the others.
MediaByteBuffer MediaAnalysisRequest::encoded() const
{
    MediaBytes out;
    double time = 0;
    std::uint32_t code = storyboardOperation;
    if (const auto* frame = std::get_if<Frame>(&operation)) {
        code = frameOperation;
        time = frame->time;
    } else if (std::holds_alternative<Waveform>(operation)) {
        code = waveformOperation;
    } else if (const auto* thumbnail = std::get_if<Thumbnail>(&operation)) {
        code = thumbnailOperation;
        time = thumbnail->pixels;
    }
    out.append(code);
    out.append(bits(time));
    out.append(static_cast<std::uint32_t>(typeIdentifier.size()));
    out.append(std::span(reinterpret_cast<const std::uint8_t*>(typeIdentifier.data()), typeIdentifier.size()));
    // A member is not moved implicitly on return; without std::move the whole buffer would be
    // copied.
    return std::move(out.data);
}

MediaAnalysisRequest MediaAnalysisRequest::decoded(std::span<const std::uint8_t> bytes)
{
    MediaBytes in {MediaByteBuffer(bytes.begin(), bytes.end())};
    const std::uint32_t code = in.word();
    const double time = real(in.wide());
    const std::uint32_t length = in.word();
    require(length <= typeIdentifierLimit);
    const auto text = in.take(length);
    // Only ASCII passes validation, so anything else (invalid UTF-8 included) is refused there.
    std::string identifier(text.begin(), text.end());
    // Trailing bytes are refused, so a message must be exactly as long as its fields say.
    require(in.isAtEnd());
    switch (code) {
    case storyboardOperation:
        require(time == 0);   // either sign of zero
        return MediaAnalysisRequest(Storyboard {}, std::move(identifier));
    case frameOperation:
        // The time is still unchecked here; the constructor refuses NaN, negative and too large
        // values.
        return MediaAnalysisRequest(Frame {time}, std::move(identifier));
    case waveformOperation:
        require(time == 0);
        return MediaAnalysisRequest(Waveform {}, std::move(identifier));
    case thumbnailOperation:
        // A whole number of pixels; the constructor checks the range.
        require(std::isfinite(time) && time >= 1 && time <= MediaPicture::sideLimit && time == std::floor(time));
        // The cast relies on the range check above: converting NaN or an out-of-range double to
        // int is undefined, and the constructor would see only the result.
        return MediaAnalysisRequest(Thumbnail {int(time)}, std::move(identifier));
    default:
        fail();
    }
}

// Four bytes per pixel without row padding, so 2 × 3 pixels need exactly 24 bytes. The product is
// computed in size_t because its first factor is cast.
MediaFrame::MediaFrame(double requested, double actual, int width, int height, MediaByteBuffer rgba)
    : requested(requested)
    , actual(actual)
    , width(width)
    , height(height)
    , rgba(std::move(rgba))
{
    require(isTime(requested) && isTime(actual) && width >= 1 && width <= widthLimit && height >= 1
            && height <= heightLimit && this->rgba.size() == static_cast<std::size_t>(width) * height * 4);
}

// Only the upper bound is tested, as each MediaFrame has already refused negative times. Frames
// may come in any order and may repeat a time.
MediaFrames::MediaFrames(double duration, std::vector<MediaFrame> frames)
    : duration(duration)
    , frames(std::move(frames))
{
    require(isDuration(duration) && !this->frames.empty() && this->frames.size() <= frameLimit);
    for (const MediaFrame& frame : this->frames)
        require(frame.requested <= duration && frame.actual <= duration);
}

// A header of 16 bytes, then for each frame 24 bytes of times and sides followed by its pixels.
// One frame of 2 × 3 pixels makes 16 + 24 + 24 = 64 bytes.
MediaByteBuffer MediaFrames::encoded() const
{
    MediaBytes out;
    out.append(framesTag);
    out.append(bits(duration));
    out.append(static_cast<std::uint32_t>(frames.size()));
    for (const MediaFrame& frame : frames) {
        out.append(bits(frame.requested));
        out.append(bits(frame.actual));
        out.append(static_cast<std::uint32_t>(frame.width));
        out.append(static_cast<std::uint32_t>(frame.height));
        out.append(frame.rgba);
    }
    return std::move(out.data);
}

MediaFrames MediaFrames::decoded(std::span<const std::uint8_t> bytes)
{
    // Size is tested before the input is copied, and reported as a limit instead of malformed
    // data.
    if (bytes.size() > outputLimit)
        fail(MediaAnalysisFailure::limit);
    MediaBytes in {MediaByteBuffer(bytes.begin(), bytes.end())};
    require(in.word() == framesTag);
    const double duration = real(in.wide());
    const std::uint32_t count = in.word();
    require(count >= 1 && count <= frameLimit);
    std::vector<MediaFrame> frames;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double requested = real(in.wide());
        const double actual = real(in.wide());
        const std::uint32_t width = in.word();
        const std::uint32_t height = in.word();
        // The sides are bounded while still unsigned, before they are multiplied or cast;
        // 0xFFFFFFFF would turn into a negative int.
        require(width >= 1 && width <= MediaFrame::widthLimit && height >= 1 && height <= MediaFrame::heightLimit);
        const auto rgba = in.take(std::int64_t(width) * height * 4);
        // A bad time is refused here before the pixels are copied.
        require(isTime(requested) && isTime(actual));
        frames.emplace_back(requested, actual, int(width), int(height), MediaByteBuffer(rgba.begin(), rgba.end()));
    }
    require(in.isAtEnd());
    return MediaFrames(duration, std::move(frames));
}

MediaPicture::MediaPicture(bool cover, int width, int height, MediaByteBuffer rgba)
    : cover(cover)
    , width(width)
    , height(height)
    , rgba(std::move(rgba))
{
    require(width >= 1 && width <= sideLimit && height >= 1 && height <= sideLimit
            && this->rgba.size() == static_cast<std::size_t>(width) * height * 4);
}

MediaByteBuffer MediaPicture::encoded() const
{
    MediaBytes out;
    out.append(pictureTag);
    out.append(static_cast<std::uint32_t>(cover ? 1 : 0));
    out.append(static_cast<std::uint32_t>(width));
    out.append(static_cast<std::uint32_t>(height));
    out.append(rgba);
    return std::move(out.data);
}

MediaPicture MediaPicture::decoded(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > outputLimit)
        fail(MediaAnalysisFailure::limit);
    MediaBytes in {MediaByteBuffer(bytes.begin(), bytes.end())};
    require(in.word() == pictureTag);
    const std::uint32_t cover = in.word();
    // Values above 1 are refused; the comparison below would otherwise quietly read 2 as "no
    // cover".
    require(cover <= 1);
    const std::uint32_t width = in.word();
    const std::uint32_t height = in.word();
    require(width >= 1 && width <= std::uint32_t(sideLimit) && height >= 1 && height <= std::uint32_t(sideLimit));
    const auto rgba = in.take(std::int64_t(width) * height * 4);
    require(in.isAtEnd());
    return MediaPicture(cover == 1, int(width), int(height), MediaByteBuffer(rgba.begin(), rgba.end()));
}

AudioWaveform::AudioWaveform(double duration, double covered, std::vector<float> peaks)
    : duration(duration)
    , covered(covered)
    , peaks(std::move(peaks))
{
    // covered is the part of the duration that the peaks describe, so it may be shorter but never
    // zero or longer.
    require(isDuration(duration) && std::isfinite(covered) && covered > 0 && covered <= duration
            && !this->peaks.empty() && this->peaks.size() <= binLimit);
    for (float peak : this->peaks)
        require(std::isfinite(peak) && peak >= 0 && peak <= 1);
}

MediaByteBuffer AudioWaveform::encoded() const
{
    MediaBytes out;
    out.append(waveformTag);
    out.append(bits(duration));
    out.append(bits(covered));
    out.append(static_cast<std::uint32_t>(peaks.size()));
    // Peaks are stored as their exact 32-bit patterns. After the 24-byte header, 100 peaks take
    // 400 bytes.
    for (float peak : peaks)
        out.append(std::bit_cast<std::uint32_t>(peak));
    return std::move(out.data);
}

AudioWaveform AudioWaveform::decoded(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > outputLimit)
        fail(MediaAnalysisFailure::limit);
    MediaBytes in {MediaByteBuffer(bytes.begin(), bytes.end())};
    require(in.word() == waveformTag);
    const double duration = real(in.wide());
    const double covered = real(in.wide());
    const std::uint32_t count = in.word();
    // Bounded before reserve(), so a false count cannot cause a large allocation. The peaks
    // themselves are checked by the constructor.
    require(count >= 1 && count <= binLimit);
    std::vector<float> peaks;
    peaks.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        peaks.push_back(std::bit_cast<float>(in.word()));
    require(in.isAtEnd());
    return AudioWaveform(duration, covered, std::move(peaks));
}

// span is the part that is analysed: the whole duration or the analysis limit, whichever is
// shorter. The bins divide span, not duration, and start at 0, so parts without samples read as
// silence.
WaveformAccumulator::WaveformAccumulator(double duration)
    : duration(duration)
    , span(std::min(duration, AudioWaveform::analysisDurationLimit))
    , peaks(AudioWaveform::binLimit, 0.0f)
{
    require(isDuration(duration));
}

// Samples are interleaved, one per channel for each frame, so their number must be a multiple of
// the channels. Buffers may overlap or arrive out of order, because both the peaks and covered
// only ever grow.
void WaveformAccumulator::append(std::span<const float> samples, double time, double sampleRate, int channels)
{
    require(std::isfinite(time) && time >= 0 && time <= span);
    require(std::isfinite(sampleRate) && sampleRate >= 1 && sampleRate <= AudioWaveform::sampleRateLimit);
    require(channels >= 1 && channels <= AudioWaveform::channelLimit);
    const auto width = static_cast<std::size_t>(channels);
    require(samples.size() % width == 0);
    const std::size_t frames = samples.size() / width;
    require(frames <= AudioWaveform::bufferFrameLimit);
    // Returning here keeps an empty buffer with a late time from moving covered.
    if (frames == 0)
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        // Computed from the index each time, so rounding errors do not add up over a long buffer.
        const double t = time + double(i) / sampleRate;
        if (!(t < span))
            break;
        // Maps time to a bin in proportion: with a span of 10 s, 2.5 s falls a quarter of the way
        // along. The min guards the last index against rounding up to binLimit.
        const auto bin = std::min<std::size_t>(AudioWaveform::binLimit - 1,
                                               static_cast<std::size_t>(t / span * double(AudioWaveform::binLimit)));
        for (std::size_t c = 0; c < width; ++c) {
            const float sample = samples[i * width + c];
            require(std::isfinite(sample));
            // All channels share one bin, which keeps the loudest level; a sample of -1.7 counts
            // as 1.
            peaks[bin] = std::max(peaks[bin], std::min(std::abs(sample), 1.0f));
        }
    }
    // Takes the furthest end reached, not a sum: 480 frames at 48000 Hz starting at 1.5 s move it
    // to 1.51 s. A gap before the buffer therefore counts as covered.
    covered = std::max(covered, std::min(time + double(frames) / sampleRate, span));
}

// With completed set, the whole span counts even if the samples ended earlier, and the tail stays
// at 0. Otherwise the peaks are cut at the covered part, rounded up so a partly filled bin is
// kept. The peaks are copied, so the accumulator itself is unchanged.
AudioWaveform WaveformAccumulator::finish(bool completed) const
{
    // No audible span was ever covered, so there is nothing to draw; this is reported as
    // unsupported media, not as malformed data.
    if (!(covered > 0))
        fail(MediaAnalysisFailure::unsupported);
    const double reached = completed ? span : covered;
    const auto bins = std::clamp<double>(std::ceil(reached / span * double(AudioWaveform::binLimit)), 1,
                                         double(AudioWaveform::binLimit));
    return AudioWaveform(duration, reached, std::vector<float>(peaks.begin(), peaks.begin() + std::ptrdiff_t(bins)));
}

} // namespace vf
