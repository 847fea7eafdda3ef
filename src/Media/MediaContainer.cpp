/*
 * Opens a sound or film file and answers questions about its tracks, chapters and tags from what
 * FFmpeg found. A descriptor is wrapped in a Source, whose read, seek and cancel callbacks feed an
 * FFmpeg I/O context, and that in turn feeds the format context the query methods read. The FFmpeg
 * functions are called through a table that is filled once, so loadFFmpeg() has to succeed before
 * av() is used. Queries change nothing in the container; all probing is over when fromDescriptor()
 * returns.
 */
#include "Media/MediaContainer.h"

#include "Media/MediaDetails.h"

#include <QCoreApplication>
#include <QLocale>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// FFmpeg's libraries are loaded on first use: linked to the program, they and the hundred
// libraries they bring were loaded and set up at every start, before the first window.
#define VF_FFMPEG_FUNCTIONS(X) \
    X(avcodec_descriptor_get) \
    X(av_dict_get) \
    X(av_log_set_level) \
    X(avformat_close_input) \
    X(av_freep) \
    X(avio_context_free) \
    X(av_malloc) \
    X(avio_alloc_context) \
    X(av_free) \
    X(avformat_alloc_context) \
    X(av_dict_set) \
    X(avformat_open_input) \
    X(av_dict_free) \
    X(avformat_find_stream_info) \
    X(av_guess_sample_aspect_ratio) \
    X(av_stream_get_side_data) \
    X(av_get_bits_per_sample) \
    X(av_dict_count)

// One pointer for each name in the list above, typed from FFmpeg's own headers. The same list
// drives the lookup below, so a function added there gets both its member and its symbol.
struct FFmpeg {
#define VF_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    VF_FFMPEG_FUNCTIONS(VF_FFMPEG_MEMBER)
#undef VF_FFMPEG_MEMBER
};

// The loaded functions, or none when the libraries are missing or lack one of them.
const FFmpeg* loadFFmpeg()
{
    // The static makes the first call do the work and later ones reuse its result, a failure
    // included: there is no second attempt. The library handle is never closed, so the pointers
    // stay valid until the process ends.
    static const FFmpeg* const loaded = [] () -> const FFmpeg* {
        // The format library brings the codec and utility libraries of the same release.
        void* library = ::dlopen("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        auto* functions = new FFmpeg;
// A lookup through this handle also searches the libraries it depends on, which is how the codec
// and utility names are found. The return leaves the whole lambda at the first missing name, so a
// partly filled table is never handed out.
#define VF_FFMPEG_RESOLVE(name) \
    functions->name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
    if (!functions->name) { \
        delete functions; \
        return nullptr; \
    }
        VF_FFMPEG_FUNCTIONS(VF_FFMPEG_RESOLVE)
#undef VF_FFMPEG_RESOLVE
        // FFmpeg's log lines would otherwise repeat what a damaged file contains on stderr.
        functions->av_log_set_level(AV_LOG_QUIET);
        return functions;
    }();
    return loaded;
}

// Only reached once a container was opened, which needed the libraries.
const FFmpeg& av()
{
    return *loadFFmpeg();
}


constexpr int bufferSize = 64 * 1024;

// Packs four characters with the first in the highest byte: "avc1" becomes 0x61766331. The array
// size of 5 counts the closing zero, so a literal of another length does not compile.
constexpr std::uint32_t fourcc(const char (&code)[5])
{
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16
         | std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// FFmpeg keeps tags with the first character in the lowest byte.
std::optional<std::uint32_t> printableTag(std::uint32_t tag)
{
    // Reverses the byte order to match fourcc(): FFmpeg's 0x31766568 for "hev1" becomes
    // 0x68657631.
    const std::uint32_t code = (tag & 0xFF) << 24 | ((tag >> 8) & 0xFF) << 16 | ((tag >> 16) & 0xFF) << 8 | tag >> 24;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t byte = (code >> shift) & 0xFF;
        // One byte outside printable ASCII rejects the whole tag, so a zero tag or a small number
        // such as 0x55 yields nothing.
        if (byte < 0x20 || byte > 0x7E)
            return std::nullopt;
    }
    return code;
}

// Relies on the order of FFmpeg's codec list, where the PCM codecs stand together ahead of the
// ADPCM ones. Mu-law and A-law lie in that range but are companded, so they are taken out.
bool isLinearPCM(AVCodecID id)
{
    return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT && id != AV_CODEC_ID_PCM_MULAW
        && id != AV_CODEC_ID_PCM_ALAW;
}

// FFmpeg presents embedded artwork as a video stream; the disposition flags tell it from a real
// film track.
bool isCoverPicture(const AVStream* stream)
{
    return (stream->disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS)) != 0;
}

// The first match in the container's stream order, or null. The stream still belongs to the format
// context.
const AVStream* firstStream(const AVFormatContext* format, AVMediaType type)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == type && !(type == AVMEDIA_TYPE_VIDEO && isCoverPicture(stream)))
            return stream;
    }
    return nullptr;
}

// The codec's name as the lists show it: by its four-character code where it has one, else
// FFmpeg's short name of the codec.
std::optional<QString> codecOf(const AVCodecParameters* parameters)
{
    if (auto code = MediaContainer::codecCode(parameters->codec_id, parameters->codec_tag, parameters->profile))
        return MediaDetails::codecName(*code);
    if (parameters->codec_id == AV_CODEC_ID_NONE)
        return std::nullopt;
    // Reached, for example, by Vorbis with a zero tag: codecCode() has nothing to offer, so the
    // descriptor's short name is shown.
    if (const AVCodecDescriptor* descriptor = av().avcodec_descriptor_get(parameters->codec_id))
        return QString::fromLatin1(descriptor->name);
    return std::nullopt;
}

// FFmpeg reports an unknown bit rate as 0, which must not be shown as a real rate.
std::optional<float> positiveRate(std::int64_t value)
{
    if (value <= 0)
        return std::nullopt;
    return float(value);
}

// The key has to match in case here, unlike in tag().
std::optional<QString> metadataText(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av().av_dict_get(metadata, key, nullptr, AV_DICT_MATCH_CASE);
    if (!entry || !entry->value)
        return std::nullopt;
    return QString::fromUtf8(entry->value);
}

int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

} // namespace

// What the callbacks work on, passed to FFmpeg as a raw pointer. It has to stay at its address and
// outlive both the I/O context and the format context.
struct MediaContainer::Source {
    int fd = -1;
    std::int64_t position = 0;
    CancelToken token;

    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* source = static_cast<Source*>(opaque);
        if (source->token.isCancelled())
            return AVERROR_EXIT;
        for (;;) {
            // pread() takes the offset from our own field, so the descriptor's file offset is
            // neither used nor moved.
            const ssize_t n = ::pread(source->fd, buffer, std::size_t(size), source->position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return AVERROR(EIO);
            // FFmpeg expects the end of the data as this error code, not as a count of 0. A short
            // read is fine; it asks again for the rest.
            if (n == 0)
                return AVERROR_EOF;
            source->position += n;
            return int(n);
        }
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* source = static_cast<Source*>(opaque);
        // FFmpeg may add this flag to whence; left in, none of the comparisons below would match.
        whence &= ~AVSEEK_FORCE;
        std::int64_t base = 0;
        if (whence == AVSEEK_SIZE || whence == SEEK_END) {
            struct stat status {};
            if (::fstat(source->fd, &status) != 0)
                return AVERROR(EIO);
            // A question for the file's size, not a move: the position stays as it is.
            if (whence == AVSEEK_SIZE)
                return status.st_size;
            base = status.st_size;
        } else if (whence == SEEK_CUR) {
            base = source->position;
        } else if (whence != SEEK_SET) {
            return AVERROR(EINVAL);
        }
        // The base is never negative, so only a positive offset can overflow, and that is tested
        // before adding. With base 100, offset -200 is refused and the position kept. A target
        // past the end is accepted; the next read then reports the end.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
            return AVERROR(EINVAL);
        source->position = base + offset;
        return source->position;
    }

    // A nonzero answer makes FFmpeg give up the operation it is in.
    static int interrupted(void* opaque) { return static_cast<Source*>(opaque)->token.isCancelled() ? 1 : 0; }
};

// This body runs before the members are destroyed, so the Source is still there if closing calls
// back. The format goes first because it points to the I/O context, which it leaves alone as
// custom I/O.
MediaContainer::~MediaContainer()
{
    if (m_format)
        av().avformat_close_input(&m_format);
    if (m_io) {
        // Freed through the context, since FFmpeg may have replaced the buffer first given to it;
        // freeing the context does not free the buffer.
        av().av_freep(&m_io->buffer);
        av().avio_context_free(&m_io);
    }
}

int MediaContainer::openRegular(const URL& url)
{
    if (!url.isFileURL())
        return -1;
    const std::string path = url.path();
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang here before its type
    // could be checked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<MediaContainer> MediaContainer::open(const URL& url, CancelToken token)
{
    const int fd = openRegular(url);
    if (fd < 0)
        return nullptr;
    return fromDescriptor(fd, std::move(token));
}

std::unique_ptr<MediaContainer> MediaContainer::fromDescriptor(int fd, CancelToken token)
{
    std::unique_ptr<MediaContainer> container(new MediaContainer);
    container->m_source = std::make_unique<Source>();
    // From here the container owns the descriptor, and each early return below closes it through
    // the destructors.
    container->m_source->fd = fd;
    container->m_source->token = std::move(token);
    // Must come before the first av() call, which dereferences the table unchecked.
    if (container->m_source->token.isCancelled() || !loadFFmpeg())
        return nullptr;

    // Has to come from FFmpeg's allocator, because FFmpeg may free or replace it.
    auto* buffer = static_cast<unsigned char*>(av().av_malloc(bufferSize));
    if (!buffer)
        return nullptr;
    container->m_io = av().avio_alloc_context(buffer, bufferSize, 0, container->m_source.get(), &Source::read, nullptr,
                                         &Source::seek);
    if (!container->m_io) {
        // Without a context nothing owns the buffer yet, so it is freed by hand; afterwards the
        // destructor takes care of it.
        av().av_free(buffer);
        return nullptr;
    }
    // Held in a local until opening succeeds: a failed open frees it, and a pointer already stored
    // in m_format would be closed a second time.
    AVFormatContext* format = av().avformat_alloc_context();
    if (!format)
        return nullptr;
    format->pb = container->m_io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback.callback = &Source::interrupted;
    format->interrupt_callback.opaque = container->m_source.get();
    // Nothing but our own descriptor is ever read: a format that wants another file or address
    // is told no, and no protocol is allowed to stand in for it.
    format->io_open = &refuseOpen;
    format->probesize = probeBytes;
    format->max_analyze_duration = analyzeMicroseconds;

    AVDictionary* options = nullptr;
    const std::string formats(formatWhitelist);
    av().av_dict_set(&options, "format_whitelist", formats.c_str(), 0);
    av().av_dict_set(&options, "protocol_whitelist", "none", 0);
    // Stream facts come from headers and parsers; no decoder is opened on the file's data.
    av().av_dict_set(&options, "codec_whitelist", "none", 0);
    // No name is given, as the bytes come from pb. The call leaves the options it did not use in
    // the dictionary, which is why that is freed on success and failure alike.
    const int opened = av().avformat_open_input(&format, nullptr, nullptr, &options);
    av().av_dict_free(&options);
    if (opened < 0)
        return nullptr;   // avformat_open_input freed the context
    container->m_format = format;
    if (container->m_source->token.isCancelled())
        return nullptr;
    // A failure here keeps what the headers said.
    av().avformat_find_stream_info(format, nullptr);
    // The result above is ignored, so a cancelled probe would otherwise pass for a finished one
    // with facts missing.
    if (container->m_source->token.isCancelled())
        return nullptr;
    return container;
}

std::optional<std::uint32_t> MediaContainer::codecCode(int codecID, std::uint32_t codecTag, int profile)
{
    const auto id = AVCodecID(codecID);
    switch (id) {
    case AV_CODEC_ID_H264:
        return fourcc("avc1");
    case AV_CODEC_ID_HEVC:
        // Only an explicit "hev1" tag is kept; any other tag, or none, counts as "hvc1".
        return printableTag(codecTag) == fourcc("hev1") ? fourcc("hev1") : fourcc("hvc1");
    case AV_CODEC_ID_AV1:
        return fourcc("av01");
    case AV_CODEC_ID_VP9:
        return fourcc("vp09");
    case AV_CODEC_ID_MJPEG:
        return fourcc("jpeg");
    case AV_CODEC_ID_AAC:
        return fourcc("mp4a");
    case AV_CODEC_ID_ALAC:
        return fourcc("alac");
    case AV_CODEC_ID_MP3:
        return fourcc(".mp3");
    case AV_CODEC_ID_OPUS:
        return fourcc("Opus");
    case AV_CODEC_ID_FLAC:
        return fourcc("fLaC");
    case AV_CODEC_ID_AC3:
        return fourcc("ac-3");
    case AV_CODEC_ID_EAC3:
        return fourcc("ec-3");
    case AV_CODEC_ID_PCM_MULAW:
        return fourcc("ulaw");
    case AV_CODEC_ID_PCM_ALAW:
        return fourcc("alaw");
    case AV_CODEC_ID_PRORES: {
        // The tag names the flavour in QuickTime files; elsewhere the profile does.
        static constexpr std::uint32_t byProfile[] = {fourcc("apco"), fourcc("apcs"), fourcc("apcn"),
                                                      fourcc("apch"), fourcc("ap4h"), fourcc("ap4x")};
        // The table is in the order of FFmpeg's profile numbers, since it is also indexed by them:
        // with no known tag, profile 3 gives "apch". A profile outside 0 to 5 falls back to
        // "apcn".
        const auto tag = printableTag(codecTag);
        for (std::uint32_t known : byProfile)
            if (tag == known)
                return known;
        if (profile >= 0 && profile < int(std::size(byProfile)))
            return byProfile[profile];
        return fourcc("apcn");
    }
    default:
        break;
    }
    // Sample size and byte order are dropped here: all linear PCM variants share one code.
    if (isLinearPCM(id))
        return fourcc("lpcm");
    if (id == AV_CODEC_ID_NONE && codecTag == 0)
        return std::nullopt;
    // Other codecs by the container's own code (QuickTime and AVI codes are four characters);
    // numeric codes of other containers say nothing to a reader.
    return printableTag(codecTag);
}

std::optional<QString> MediaContainer::tag(const char* key) const
{
    const AVDictionaryEntry* entry = av().av_dict_get(m_format->metadata, key, nullptr, 0);
    if (!entry || !entry->value)
        return std::nullopt;
    return QString::fromUtf8(entry->value);
}

std::optional<double> MediaContainer::duration() const
{
    // The marker for an unknown duration is a huge negative number, so it must be caught before
    // the division. Known values are in microseconds: 2,500,000 gives 2.5 seconds.
    if (m_format->duration == AV_NOPTS_VALUE)
        return std::nullopt;
    return double(m_format->duration) / AV_TIME_BASE;
}

std::optional<MediaContainer::VideoTrack> MediaContainer::firstVideo() const
{
    const AVStream* stream = firstStream(m_format, AVMEDIA_TYPE_VIDEO);
    if (!stream)
        return std::nullopt;
    const AVCodecParameters* parameters = stream->codecpar;
    VideoTrack track;
    track.codec = codecOf(parameters);
    track.width = parameters->width;
    track.height = parameters->height;
    // Pixels need not be square, so the width is stretched to the shown shape: 720 wide with 16:15
    // pixels gives 768. An unknown ratio has a zero numerator and leaves the stored width.
    const AVRational aspect = av().av_guess_sample_aspect_ratio(m_format, const_cast<AVStream*>(stream), nullptr);
    if (aspect.num > 0 && aspect.den > 0)
        track.width *= av_q2d(aspect);
    std::size_t size = 0;
    if (const std::uint8_t* data = av().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        data && size >= 9 * sizeof(std::int32_t)) {
        // The side data is a 3 by 3 matrix in rows, copied out to avoid reading integers from an
        // unaligned address. The four entries used are 16.16 fixed point, so 65536 means 1.0; the
        // offsets are not kept.
        std::int32_t matrix[9];
        std::memcpy(matrix, data, sizeof matrix);
        track.transform = {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
    }
    // The average rate is preferred, with FFmpeg's guessed base rate as the fallback. If neither
    // is positive, the frame rate stays absent. 30000/1001 gives about 29.97.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        track.frameRate = float(av_q2d(rate));
    track.dataRate = positiveRate(parameters->bit_rate);
    // Either the PQ or the HLG transfer curve marks the track as HDR, and so does the mere
    // presence of a DOVI configuration record.
    track.isHDR = parameters->color_trc == AVCOL_TRC_SMPTE2084 || parameters->color_trc == AVCOL_TRC_ARIB_STD_B67
               || av().av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, nullptr) != nullptr;
    return track;
}

std::optional<MediaContainer::AudioTrack> MediaContainer::firstAudio() const
{
    const AVStream* stream = firstStream(m_format, AVMEDIA_TYPE_AUDIO);
    if (!stream)
        return std::nullopt;
    const AVCodecParameters* parameters = stream->codecpar;
    AudioTrack track;
    track.codec = codecOf(parameters);
    track.channels = parameters->ch_layout.nb_channels;
    track.sampleRate = parameters->sample_rate;
    if (isLinearPCM(parameters->codec_id)) {
        const int bits = av().av_get_bits_per_sample(parameters->codec_id);
        track.linearPCM = true;
        // A frame is one sample of every channel. Without a block size from the container it is
        // computed: 16 bits and 2 channels make 4 bytes.
        track.bytesPerFrame = parameters->block_align > 0 ? parameters->block_align
                                                           : std::int64_t(bits / 8) * track.channels;
    }
    track.dataRate = positiveRate(parameters->bit_rate);
    return track;
}

std::size_t MediaContainer::chapterCount() const
{
    return m_format->nb_chapters;
}

// The index must be below chapterCount(); it is not checked here.
MediaContainer::Chapter MediaContainer::chapter(std::size_t index) const
{
    const AVChapter* chapter = m_format->chapters[index];
    Chapter result;
    // A start of 90000 in units of 1/1000 gives 90 seconds. A zero denominator gives NaN, which
    // compares false with everything, so callers have to test for it.
    result.start = chapter->time_base.den != 0 ? double(chapter->start) * av_q2d(chapter->time_base)
                                               : std::numeric_limits<double>::quiet_NaN();
    // The title is counted too when there is one.
    result.itemCount = std::size_t(av().av_dict_count(chapter->metadata));
    result.title = metadataText(chapter->metadata, "title");
    return result;
}

std::size_t MediaContainer::subtitleCount() const
{
    std::size_t count = 0;
    for (unsigned i = 0; i < m_format->nb_streams; ++i)
        count += m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    return count;
}

// Adds exactly one name per subtitle stream, in stream order, so the list is as long as
// subtitleCount() says.
std::vector<QString> MediaContainer::subtitleNames() const
{
    std::vector<QString> names;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        const AVStream* stream = m_format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        // An empty title counts as none and falls through to the language.
        if (auto title = metadataText(stream->metadata, "title"); title && !title->isEmpty()) {
            names.push_back(*title);
            continue;
        }
        const QString code = metadataText(stream->metadata, "language").value_or(QString());
        // "eng" becomes English. A code Qt does not know is listed as it stands, while a missing
        // code or "und" ends up as the translated "Unknown".
        const QLocale::Language language = code.isEmpty() ? QLocale::AnyLanguage : QLocale::codeToLanguage(code);
        if (language != QLocale::AnyLanguage && language != QLocale::C)
            names.push_back(QLocale::languageToString(language));
        else if (!code.isEmpty() && code != QLatin1String("und"))
            names.push_back(code);
        else
            names.push_back(QCoreApplication::translate("MediaContainer", "Unknown"));
    }
    return names;
}

} // namespace vf
