#pragma once

#include "Media/MediaInfo.h"
#include "Media/MediaNavigation.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QMimeType>
#include <QString>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vf {

class MediaContainer;

// Everything known of one picture, sound or film, read when a single file is inspected or
// played. Every fact is optional; reading never fails.
struct MediaDetails {
    // Facts of a photograph from its EXIF, TIFF and GPS metadata.
    struct Photo {
        std::optional<QDateTime> taken;
        std::optional<QString> camera;   // make and model combined
        std::optional<QString> lens;
        std::optional<double> exposure;   // seconds
        std::optional<double> aperture;   // f-number
        std::optional<double> iso;
        std::optional<double> focalLength;   // millimetres
        std::optional<double> focalLength35mm;   // millimetres on 35 mm film
        std::optional<MediaLocation> location;

        friend bool operator==(const Photo&, const Photo&) = default;
    };

    // The first video track.
    struct Video {
        std::optional<QString> codec;
        std::optional<double> frameRate;   // frames per second
        std::optional<double> bitRate;   // bits per second
        std::optional<bool> isHDR;

        friend bool operator==(const Video&, const Video&) = default;
    };

    // The first audio track.
    struct Audio {
        std::optional<QString> codec;
        std::optional<std::int64_t> channels;   // 1 … 256
        std::optional<double> bitRate;   // bits per second

        friend bool operator==(const Audio&, const Audio&) = default;
    };

    MediaInfo basic;
    std::optional<Photo> photo;
    std::optional<Video> video;
    std::optional<Audio> audio;
    MediaNavigation navigation;

    bool isEmpty() const noexcept { return *this == MediaDetails {}; }

    // The details of a file. Pictures and anything that is neither sound nor film give the empty
    // details here; so do links, non-regular files and a read cancelled at any point.
    static QCoro::Task<MediaDetails> read(URL url, std::optional<QMimeType> contentType, CancelToken token = {});

    // Blocking: the details of a sound or film (regular files only, not following a final link).
    static MediaDetails readAudiovisual(const URL& url, const CancelToken& token);
    // The same of a container opened by the caller (over a descriptor it verified).
    static MediaDetails readAudiovisual(const MediaContainer& asset, const CancelToken& token);

    // An EXIF capture date "yyyy:MM:dd HH:mm:ss" (the whole text, at most 64 bytes), in the zone
    // of its offset text ("+09:00", "-0330"), else in the system's zone.
    static std::optional<QDateTime> dateTaken(const std::optional<QString>& text, const std::optional<QString>& offset);
    // The fixed zone of an EXIF offset text, none for anything else.
    static std::optional<QTimeZone> zone(const std::optional<QString>& offset);

    // Metadata text cut to 512 scalars and trimmed; none when nothing is left.
    static std::optional<QString> cleaned(const std::optional<QString>& text);
    // Make and model (both cleaned) as one camera name.
    static std::optional<QString> camera(const std::optional<QString>& make, const std::optional<QString>& model);

    // The name of a four-character codec code (first character in the most significant byte):
    // the well-known names, else the code's text, else "0x%08X" when it is not printable.
    static QString codecName(std::uint32_t code);

    // The facts of the first video and audio tracks of an opened container.
    static std::optional<Video> videoTrack(const MediaContainer& asset, const CancelToken& token);
    static std::optional<Audio> audioTrack(const MediaContainer& asset, const CancelToken& token);

    // The track records from what a container says of a track.
    static Video makeVideo(std::optional<QString> codec, std::optional<float> frameRate, std::optional<float> dataRate,
                           bool containsHDR);
    struct AudioFormat {
        std::optional<QString> codec;
        std::int64_t channels = 0;
        double sampleRate = 0;
        bool linearPCM = false;
        std::int64_t bytesPerFrame = 0;
    };
    static Audio makeAudio(const std::optional<AudioFormat>& format, std::optional<float> dataRate);

    friend bool operator==(const MediaDetails&, const MediaDetails&) = default;
};

} // namespace vf
