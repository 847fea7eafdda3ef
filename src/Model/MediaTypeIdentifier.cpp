/*
 * Maps a content type to the identifier a media request carries, by searching a fixed table from
 * the top and falling back to a generic name.
 */
#include "Model/MediaTypeIdentifier.h"

#include <utility>

namespace vf {

std::string mediaTypeIdentifier(ContentType type, bool audio)
{
    static const std::pair<const char*, const char*> table[] = {
        {"video/mp4", "public.mpeg-4"},
        {"video/quicktime", "com.apple.quicktime-movie"},
        {"video/webm", "org.webmproject.webm"},
        {"video/x-matroska", "org.matroska.mkv"},
        {"video/x-msvideo", "public.avi"},
        {"audio/mpeg", "public.mp3"},
        {"audio/mp4", "public.mpeg-4-audio"},
        {"audio/x-m4a", "com.apple.m4a-audio"},
        {"audio/flac", "org.xiph.flac"},
        {"audio/x-wav", "com.microsoft.waveform-audio"},
        {"audio/vnd.wave", "com.microsoft.waveform-audio"},
        {"audio/x-aiff", "public.aiff-audio"},
    };
    if (type) {
        for (const auto& [mime, identifier] : table) {
            if (type.name() == QLatin1String(mime))
                return identifier;
        }
    }
    // Reached by a type that tests false as well as by one the table lacks. The flag counts only
    // here: audio/mpeg gives public.mp3 whatever it says.
    return audio ? "public.audio" : "public.movie";
}

} // namespace vf
