#pragma once

#include "MediaProtocol/MediaProtocol.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

namespace vf {

// A sound or film file opened for its facts with FFmpeg. The file is opened here without
// following a final link and only read when it is a regular file; FFmpeg gets the bytes through
// our own I/O on that descriptor and never a path. Only plain container formats are accepted,
// and every attempt of a format to open another file or address (playlists, concat lists,
// references) is refused. No frame is decoded. Blocking; one thread at a time.
class MediaContainer {
public:
    // Plain container formats read; playlist, list and network formats are not among them.
    static constexpr std::string_view formatWhitelist = mediaFormatWhitelist;
    // Bytes and seconds of media looked at beyond the headers.
    static constexpr std::int64_t probeBytes = 1 << 20;
    static constexpr std::int64_t analyzeMicroseconds = 1'000'000;

    struct VideoTrack {
        std::optional<QString> codec;   // shown name (MediaDetails::codecName)
        double width = 0;
        double height = 0;
        std::array<double, 4> transform {1, 0, 0, 1};   // a, b, c, d of the display matrix
        std::optional<float> frameRate;
        std::optional<float> dataRate;   // bits per second
        bool isHDR = false;
    };
    struct AudioTrack {
        std::optional<QString> codec;
        std::int64_t channels = 0;
        double sampleRate = 0;
        bool linearPCM = false;
        std::int64_t bytesPerFrame = 0;   // linear PCM only
        std::optional<float> dataRate;
    };
    struct Chapter {
        double start = 0;
        std::size_t itemCount = 0;   // metadata entries of the chapter
        std::optional<QString> title;
    };

    ~MediaContainer();
    MediaContainer(const MediaContainer&) = delete;
    MediaContainer& operator=(const MediaContainer&) = delete;

    // Absent when the path is not a regular file reached without a link, is not a known plain
    // container, or reading was cancelled (the token is polled while FFmpeg reads).
    static std::unique_ptr<MediaContainer> open(const URL& url, CancelToken token);
    // The same over a descriptor the caller opened; it is owned from here on.
    static std::unique_ptr<MediaContainer> fromDescriptor(int fd, CancelToken token);
    // A descriptor of the path opened read-only without following a final link, or -1 when it
    // cannot be opened or is not a regular file.
    static int openRegular(const URL& url);

    std::optional<double> duration() const;
    std::optional<VideoTrack> firstVideo() const;   // cover pictures of sound files do not count
    std::optional<AudioTrack> firstAudio() const;
    std::size_t chapterCount() const;
    Chapter chapter(std::size_t index) const;
    // Display names of the subtitle tracks: their title, else their language's name.
    std::vector<QString> subtitleNames() const;
    std::size_t subtitleCount() const;
    // A text tag of the whole file ("artist", "album_artist", "composer"), the key's case ignored.
    std::optional<QString> tag(const char* key) const;

    // The four-character code FFmpeg's codec parameters stand for (what the lists show through
    // codec names), absent for an unknown codec.
    static std::optional<std::uint32_t> codecCode(int codecID, std::uint32_t codecTag, int profile);

private:
    struct Source;
    MediaContainer() = default;

    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    std::unique_ptr<Source> m_source;
};

} // namespace vf
