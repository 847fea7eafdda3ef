#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The requests to the media worker and its replies: storyboard frames, one frame, or a
// waveform. Integers are little-endian, floats travel as their IEEE-754 bit patterns, and both
// sides check every limit.
namespace vf {

// The demuxers any media file is read with, by the program and by the worker: none of them
// follows playlists or opens other files by itself.
inline constexpr std::string_view mediaFormatWhitelist =
    "mov,matroska,avi,mp3,flac,ogg,wav,w64,aiff,caf,mpegts,mpeg,asf,flv,aac,ac3,eac3,wv,ape,tta,amr,au";

enum class MediaAnalysisFailure { malformed, unsupported, limit };

class MediaAnalysisError final : public std::exception {
public:
    explicit MediaAnalysisError(MediaAnalysisFailure failure) noexcept : m_failure(failure) {}
    MediaAnalysisFailure failure() const noexcept { return m_failure; }
    const char* what() const noexcept override;

private:
    MediaAnalysisFailure m_failure;
};

using MediaByteBuffer = std::vector<std::uint8_t>;

// Little-endian writing and bounds-checked reading.
struct MediaBytes {
    MediaByteBuffer data;
    std::size_t offset = 0;

    void append(std::uint32_t value);
    void append(std::uint64_t value);
    void append(std::span<const std::uint8_t> bytes);
    std::uint32_t word();
    std::uint64_t wide();
    std::span<const std::uint8_t> take(std::int64_t count);
    bool isAtEnd() const noexcept { return offset == data.size(); }
};

struct MediaAnalysisRequest {
    static constexpr std::size_t typeIdentifierLimit = 128;
    static constexpr double timeLimit = 1'000'000'000;

    struct Frame {
        double time = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    struct Storyboard {
        friend bool operator==(const Storyboard&, const Storyboard&) = default;
    };
    struct Waveform {
        friend bool operator==(const Waveform&, const Waveform&) = default;
    };
    // One picture for a file view's thumbnail: the film's cover when it has one that reaches
    // `pixels` on its longer side (or a frame's size), fitted into pixels × pixels; else the frame
    // a storyboard would show second. `pixels` travels in the time's place.
    struct Thumbnail {
        int pixels = 0;
        friend bool operator==(const Thumbnail&, const Thumbnail&) = default;
    };
    using Operation = std::variant<Storyboard, Frame, Waveform, Thumbnail>;

    Operation operation;
    std::string typeIdentifier;

    // Throws `malformed` for a time outside 0 … 10^9, a thumbnail's pixels outside
    // 1 … MediaPicture::sideLimit, or an identifier that is not 1 to 128 ASCII letters, digits,
    // "-" or ".".
    explicit MediaAnalysisRequest(Operation operation = Storyboard {},
                                  std::string typeIdentifier = "com.apple.quicktime-movie");
    static MediaAnalysisRequest decoded(std::span<const std::uint8_t> bytes);
    MediaByteBuffer encoded() const;

    friend bool operator==(const MediaAnalysisRequest&, const MediaAnalysisRequest&) = default;
};

struct MediaFrame {
    static constexpr int widthLimit = 256;
    static constexpr int heightLimit = 144;

    double requested = 0;
    double actual = 0;
    int width = 0;
    int height = 0;
    MediaByteBuffer rgba;   // premultiplied RGBA rows

    MediaFrame(double requested, double actual, int width, int height, MediaByteBuffer rgba);

    friend bool operator==(const MediaFrame&, const MediaFrame&) = default;
};

struct MediaFrames {
    static constexpr std::size_t frameLimit = 8;
    static constexpr double durationLimit = 1'000'000'000;
    static constexpr std::size_t outputLimit = 1'179'936;

    double duration = 0;
    std::vector<MediaFrame> frames;

    MediaFrames(double duration, std::vector<MediaFrame> frames);
    static MediaFrames decoded(std::span<const std::uint8_t> bytes);
    MediaByteBuffer encoded() const;

    friend bool operator==(const MediaFrames&, const MediaFrames&) = default;
};

// The answer to a thumbnail request: one picture, and whether it is the film's cover.
struct MediaPicture {
    static constexpr int sideLimit = 512;
    static constexpr std::size_t outputLimit = 16 + std::size_t(sideLimit) * sideLimit * 4;

    bool cover = false;
    int width = 0;
    int height = 0;
    MediaByteBuffer rgba;   // premultiplied RGBA rows

    MediaPicture(bool cover, int width, int height, MediaByteBuffer rgba);
    static MediaPicture decoded(std::span<const std::uint8_t> bytes);
    MediaByteBuffer encoded() const;

    friend bool operator==(const MediaPicture&, const MediaPicture&) = default;
};

struct AudioWaveform {
    static constexpr std::size_t binLimit = 1024;
    static constexpr int channelLimit = 32;
    static constexpr double sampleRateLimit = 384'000;
    static constexpr std::size_t bufferFrameLimit = 65'536;
    static constexpr double automaticDurationLimit = 600;
    static constexpr double analysisDurationLimit = 1800;
    static constexpr std::size_t outputLimit = 4128;

    double duration = 0;
    double covered = 0;
    std::vector<float> peaks;

    AudioWaveform(double duration, double covered, std::vector<float> peaks);
    static AudioWaveform decoded(std::span<const std::uint8_t> bytes);
    MediaByteBuffer encoded() const;
    bool isComplete() const noexcept { return covered >= duration; }

    friend bool operator==(const AudioWaveform&, const AudioWaveform&) = default;
};

// Turns decoded audio into the loudest sample of each of 1,024 bins over the first
// min(duration, 1,800) seconds.
struct WaveformAccumulator {
    double duration = 0;
    double span = 0;
    std::vector<float> peaks;
    double covered = 0;

    explicit WaveformAccumulator(double duration);
    // Interleaved samples starting at `time` seconds.
    void append(std::span<const float> samples, double time, double sampleRate, int channels);
    AudioWaveform finish(bool completed) const;
};

} // namespace vf
