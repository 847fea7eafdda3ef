/*
 * Runs one media job per process: a request comes in on standard input, the media on descriptor 3,
 * and one encoded answer goes out through `WorkerSandbox::emit`. `run` takes the resource limits,
 * enters the confinement, and only then reads the request and lets `Media` open the container.
 * `Media` feeds the demuxer through `Source`, and `Decoder` pulls that demuxer's packets to
 * produce frames for `generate` and `waveform`; a cover is decoded from a packet the container
 * already holds. Seeking and reading share the one position in `Source`, so a seek must be
 * followed by `Decoder::flush` before the next frame is asked for. Failures travel as
 * `MediaAnalysisError` and become an exit status in `run`.
 */
#include "MediaWorker/MediaWorker.h"

#include "WorkerFormats/WorkerStatus.h"
#include "WorkerSandbox/WorkerSandbox.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vf::MediaWorker {

namespace {

[[noreturn]] void fail(MediaAnalysisFailure failure) { throw MediaAnalysisError(failure); }

// The media must already be open on this descriptor when the process starts; nothing here opens it
// by name.
constexpr int file = 3;
constexpr int ioBufferSize = 64 * 1024;

// The file on descriptor 3, read with positioned reads only.
struct Source {
    std::int64_t size = 0;
    // Kept here rather than in the descriptor, since `pread` leaves the descriptor's own offset
    // alone. It may lie beyond `size` after a seek.
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int wanted)
    {
        auto* source = static_cast<Source*>(opaque);
        // This also catches a position beyond the end, so the subtraction below cannot give a
        // negative count.
        if (source->position >= source->size)
            return AVERROR_EOF;
        const auto n = std::size_t(std::min<std::int64_t>(wanted, source->size - source->position));
        ssize_t got;
        do
            got = ::pread(file, buffer, n, source->position);
        while (got < 0 && errno == EINTR);
        // `Decoder::next` treats EIO like the end of the file, so a read error midway still yields
        // the frames decoded up to it.
        if (got < 0)
            return AVERROR(EIO);
        // The file may have become shorter since its size was taken.
        if (got == 0)
            return AVERROR_EOF;
        source->position += got;
        return int(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* source = static_cast<Source*>(opaque);
        // A question about the size, not a move: the position stays as it is.
        if (whence & AVSEEK_SIZE)
            return source->size;
        // Stays -1 for an unknown `whence`, which the check after the switch then refuses together
        // with negative targets.
        std::int64_t target = -1;
        bool overflowed = false;
        // Offsets come from the file's own headers: any value at all.
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            overflowed = __builtin_add_overflow(source->position, offset, &target);
            break;
        case SEEK_END:
            overflowed = __builtin_add_overflow(source->size, offset, &target);
            break;
        default:
            break;
        }
        if (overflowed || target < 0)
            return AVERROR(EINVAL);
        // A target beyond the end is accepted; the next read reports the end of the file.
        source->position = target;
        return target;
    }
};

// Demuxers that would open another resource (playlists, concatenations, image sequences) are
// asked to, and told no.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

class Media {
public:
    explicit Media(std::int64_t size)
    {
        m_source.size = size;
        // FFmpeg may replace or free this buffer itself, so it has to come from its own allocator.
        auto* buffer = static_cast<unsigned char*>(::av_malloc(ioBufferSize));
        if (!buffer)
            fail(MediaAnalysisFailure::unsupported);
        m_io = ::avio_alloc_context(buffer, ioBufferSize, 0, &m_source, &Source::read, nullptr, &Source::seek);
        if (!m_io) {
            ::av_free(buffer);
            fail(MediaAnalysisFailure::unsupported);
        }
        AVFormatContext* format = ::avformat_alloc_context();
        if (!format)
            fail(MediaAnalysisFailure::unsupported);
        format->pb = m_io;
        // With this flag `avformat_close_input` leaves `m_io` alone, and the destructor frees it.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &refuseOpen;
        AVDictionary* options = nullptr;
        ::av_dict_set(&options, "format_whitelist", std::string(mediaFormatWhitelist).c_str(), 0);
        ::av_dict_set(&options, "protocol_whitelist", "none", 0);
        // No name and no format are given, so the demuxer is picked by probing the bytes that
        // `Source` delivers, among the whitelisted ones.
        const int opened = ::avformat_open_input(&format, nullptr, nullptr, &options);
        ::av_dict_free(&options);
        if (opened < 0)
            fail(MediaAnalysisFailure::unsupported);   // the context is freed
        m_format = format;
        // Finding the streams' shapes decodes a cover too: one declaring a vast picture would
        // spend the worker's memory before any request is looked at, the film's frames with it.
        std::vector<AVDictionary*> streamOptions(m_format->nb_streams, nullptr);
        for (unsigned i = 0; i < m_format->nb_streams; ++i)
            if (m_format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)
                ::av_dict_set_int(&streamOptions[i], "max_pixels", coverPixelLimit, 0);
        const int found = ::avformat_find_stream_info(m_format, streamOptions.empty() ? nullptr : streamOptions.data());
        // The dictionaries remain ours after the call. They are freed before the result is judged,
        // because `fail` throws.
        for (AVDictionary*& options : streamOptions)
            ::av_dict_free(&options);
        if (found < 0)
            fail(MediaAnalysisFailure::unsupported);
    }
    // The demuxer goes first, as it still refers to `m_io`. The buffer is freed through the
    // context, not through the pointer first allocated, because FFmpeg may have put another in its
    // place.
    ~Media()
    {
        ::avformat_close_input(&m_format);
        if (m_io)
            ::av_freep(&m_io->buffer);
        ::avio_context_free(&m_io);
    }
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    AVFormatContext* format() const noexcept { return m_format; }

    // Seconds of the media: finite, above 0 and at most the protocol's limit.
    double duration() const
    {
        // FFmpeg counts the duration in microseconds: 90,500,000 is 90.5 seconds. An unknown
        // duration is a negative marker, becomes 0 here and is refused below.
        const double seconds = m_format->duration > 0 ? double(m_format->duration) / AV_TIME_BASE : 0;
        if (!std::isfinite(seconds) || seconds <= 0 || seconds > MediaFrames::durationLimit)
            fail(MediaAnalysisFailure::unsupported);
        return seconds;
    }

    // The first stream of the type; for films, not a cover picture.
    AVStream* firstStream(AVMediaType type) const
    {
        // Never returns null: without a matching stream it throws, so callers use the result
        // unchecked.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream* stream = m_format->streams[i];
            if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                return stream;
        }
        fail(MediaAnalysisFailure::unsupported);
    }

private:
    // `m_io` holds the address of this member, so a `Media` must not be copied or moved.
    Source m_source;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
};

class Decoder {
public:
    // `maxPixels` above 0: a picture of more pixels is refused, not decoded.
    explicit Decoder(const AVStream* stream, std::int64_t maxPixels = 0)
    {
        const AVCodec* codec = ::avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            fail(MediaAnalysisFailure::unsupported);
        m_context = ::avcodec_alloc_context3(codec);
        m_packet = ::av_packet_alloc();
        m_frame = ::av_frame_alloc();
        if (!m_context || !m_packet || !m_frame || ::avcodec_parameters_to_context(m_context, stream->codecpar) < 0)
            fail(MediaAnalysisFailure::unsupported);
        // The codec parameters do not carry the unit of the packets' timestamps, so it is set
        // separately.
        m_context->pkt_timebase = stream->time_base;
        // As many decoding threads as the machine has: a storyboard decodes from key frames on.
        m_context->thread_count = 0;
        if (maxPixels > 0)
            m_context->max_pixels = maxPixels;
        if (::avcodec_open2(m_context, codec, nullptr) < 0)
            fail(MediaAnalysisFailure::unsupported);
    }
    ~Decoder()
    {
        ::av_frame_free(&m_frame);
        ::av_packet_free(&m_packet);
        ::avcodec_free_context(&m_context);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    AVCodecContext* context() const noexcept { return m_context; }
    // Needed after each seek: it drops frames held from the old position, and a decoder that was
    // drained to its end accepts packets again. Both flags must be cleared with it, or `next`
    // would stop early.
    void flush() { ::avcodec_flush_buffers(m_context); m_draining = false; m_ended = false; }

    // The next decoded frame of the stream, or null at its end. The frame stays valid until the
    // next call.
    AVFrame* next(AVFormatContext* format, int index)
    {
        // Frames are asked for first, and a packet is read only when the decoder wants more input:
        // one packet can give several frames, or none.
        for (;;) {
            const int received = ::avcodec_receive_frame(m_context, m_frame);
            if (received == 0)
                return m_frame;
            if (received == AVERROR_EOF || m_ended)
                return nullptr;
            if (received != AVERROR(EAGAIN))
                fail(MediaAnalysisFailure::unsupported);
            // A draining decoder that still asks for input gets one more try; `m_ended` then ends
            // the loop, which would otherwise never finish.
            if (m_draining) {
                m_ended = true;
                continue;
            }
            const int read = ::av_read_frame(format, m_packet);
            if (read == AVERROR_EOF || read == AVERROR(EIO)) {
                // The end of the file, or a cut one: what was read is decoded to its end.
                m_draining = true;
                ::avcodec_send_packet(m_context, nullptr);
                continue;
            }
            if (read < 0)
                fail(MediaAnalysisFailure::unsupported);
            // Packets of other streams are read past and dropped. The packet is released in both
            // cases, since the next read reuses it.
            if (m_packet->stream_index == index) {
                // A damaged packet is skipped; the decoder goes on with the next.
                ::avcodec_send_packet(m_context, m_packet);
            }
            ::av_packet_unref(m_packet);
        }
    }

private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    bool m_draining = false;
    bool m_ended = false;
};

// For work that is worthless unless finished; `waveform` tests the same limits itself, so that it
// can keep what it has.
void checkLimits()
{
    if (WorkerSandbox::overCpu() || WorkerSandbox::overMemory())
        fail(MediaAnalysisFailure::limit);
}

// The frame's time from the start of its stream. With a time base of 1/1000, a timestamp of 1500
// and a start of 500 give 1.0 second. A frame without a timestamp gives NaN, which callers must
// test for.
double seconds(const AVFrame* frame, const AVStream* stream)
{
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return (double(pts) - double(start)) * av_q2d(stream->time_base);
}

// Quarter turns clockwise the picture is shown with.
int quarterTurns(const AVStream* stream)
{
    std::size_t size = 0;
    const std::uint8_t* matrix = ::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A display matrix is nine 32-bit integers; a shorter one is ignored and the picture shown
    // unturned.
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return 0;
    const double counterclockwise = ::av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(counterclockwise))
        return 0;
    // FFmpeg's angle runs counterclockwise, hence the sign. An angle of 90 gives -1, which the
    // modulo brings to 3 clockwise turns; -90 gives 1. Other angles go to the nearest quarter.
    const long turns = std::lround(-counterclockwise / 90);
    return int(((turns % 4) + 4) % 4);
}

// `width` and `height` are those of the picture as shown, after turning; `rgba` holds width ×
// height × 4 bytes without padding between rows.
struct Scaled {
    int width = 0;
    int height = 0;
    MediaByteBuffer rgba;
};

// The decoded picture scaled to fit `boxWidth` × `boxHeight`, turned as shown, in premultiplied RGBA.
Scaled scaledPicture(const AVFrame* frame, int turns, int boxWidth, int boxHeight)
{
    if (frame->width <= 0 || frame->height <= 0 || frame->format < 0)
        fail(MediaAnalysisFailure::unsupported);
    // Pixels need not be square. A 720 × 576 frame with a 16:15 ratio is shown 768 wide; in a 256
    // × 144 box the scale is min(1, 0.333, 0.25), which gives 192 × 144.
    double shownWidth = frame->width;
    if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
        shownWidth *= av_q2d(frame->sample_aspect_ratio);
    const bool sideways = turns % 2 == 1;
    const double turnedWidth = sideways ? frame->height : shownWidth;
    const double turnedHeight = sideways ? shownWidth : frame->height;
    // The 1.0 keeps small pictures from being enlarged.
    const double scale = std::min({1.0, boxWidth / turnedWidth, boxHeight / turnedHeight});
    // At least one pixel remains each way: 4000 × 4 in a 256-pixel box would otherwise round to a
    // height of 0.
    const int width = int(std::clamp<long>(std::lround(turnedWidth * scale), 1, boxWidth));
    const int height = int(std::clamp<long>(std::lround(turnedHeight * scale), 1, boxHeight));
    // Scaling happens before turning, so for a sideways picture the scaler's width and height are
    // exchanged.
    const int scaledWidth = sideways ? height : width;
    const int scaledHeight = sideways ? width : height;

    SwsContext* scaler = ::sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), scaledWidth,
                                          scaledHeight, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        fail(MediaAnalysisFailure::unsupported);
    MediaByteBuffer scaled(std::size_t(scaledWidth) * std::size_t(scaledHeight) * 4);
    std::uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {scaledWidth * 4, 0, 0, 0};
    const int rows = ::sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    ::sws_freeContext(scaler);
    if (rows != scaledHeight)
        fail(MediaAnalysisFailure::unsupported);
    // sws_scale writes straight alpha, and the answer carries premultiplied colour. A value of 200
    // at alpha 128 becomes (200 × 128 + 127) / 255 = 100; opaque pixels are left as they are.
    for (std::size_t i = 0; i < scaled.size(); i += 4) {
        const unsigned alpha = scaled[i + 3];
        for (std::size_t c = 0; alpha != 255 && c < 3; ++c)
            scaled[i + c] = std::uint8_t((scaled[i + c] * alpha + 127) / 255);
    }
    if (turns == 0)
        return {width, height, std::move(scaled)};
    MediaByteBuffer turned(scaled.size());
    for (int y = 0; y < scaledHeight; ++y) {
        for (int x = 0; x < scaledWidth; ++x) {
            int tx = x, ty = y;
            // Each branch gives the place where the pixel at (x, y) lands. For a scaled picture of
            // 144 × 108, the top left pixel goes to (107, 0) with one turn, (143, 107) with two
            // and (0, 143) with three.
            if (turns == 1) {
                tx = scaledHeight - 1 - y;
                ty = x;
            } else if (turns == 2) {
                tx = scaledWidth - 1 - x;
                ty = scaledHeight - 1 - y;
            } else {
                tx = y;
                ty = scaledWidth - 1 - x;
            }
            std::memcpy(&turned[(std::size_t(ty) * std::size_t(width) + std::size_t(tx)) * 4],
                        &scaled[(std::size_t(y) * std::size_t(scaledWidth) + std::size_t(x)) * 4], 4);
        }
    }
    return {width, height, std::move(turned)};
}

MediaFrame picture(const AVFrame* frame, int turns, double requested, double actual)
{
    Scaled scaled = scaledPicture(frame, turns, MediaFrame::widthLimit, MediaFrame::heightLimit);
    return MediaFrame(requested, actual, scaled.width, scaled.height, std::move(scaled.rgba));
}

// The cover picture of a film (a stream that is one attached picture), when there is one.
const AVStream* coverStream(AVFormatContext* format)
{
    // The counterpart of `firstStream`, which passes over these streams. The packet is checked as
    // well, because the flag alone does not prove that the container delivered a picture.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && stream->attached_pic.data && stream->attached_pic.size > 0)
            return stream;
    }
    return nullptr;
}

// The cover decoded from the packet the container keeps it in, fitted into pixels × pixels;
// `unsupported` when it does not decode.
MediaPicture coverPicture(const AVStream* stream, int pixels)
{
    Decoder decoder(stream, coverPixelLimit);
    // The null packet that follows tells the decoder no more input comes; without it, the decoder
    // may hold back the only picture.
    if (::avcodec_send_packet(decoder.context(), &stream->attached_pic) < 0)
        fail(MediaAnalysisFailure::unsupported);
    ::avcodec_send_packet(decoder.context(), nullptr);
    AVFrame* frame = ::av_frame_alloc();
    if (!frame)
        fail(MediaAnalysisFailure::unsupported);
    try {
        if (::avcodec_receive_frame(decoder.context(), frame) < 0)
            fail(MediaAnalysisFailure::unsupported);
        checkLimits();
        Scaled scaled = scaledPicture(frame, 0, pixels, pixels);
        ::av_frame_free(&frame);
        // `av_frame_free` has set `frame` to null by now, so the free in the handler does nothing
        // if this constructor throws.
        return MediaPicture(true, scaled.width, scaled.height, std::move(scaled.rgba));
    } catch (...) {
        ::av_frame_free(&frame);
        throw;
    }
}

// For each wanted time it seeks back to a key frame, then decodes forward until a frame is near
// enough. One time without any frame fails the whole request.
MediaFrames generate(const MediaAnalysisRequest& request, Media& media)
{
    const double duration = media.duration();
    AVStream* stream = media.firstStream(AVMEDIA_TYPE_VIDEO);
    Decoder decoder(stream);
    const int turns = quarterTurns(stream);
    const double unit = av_q2d(stream->time_base);
    // Written as a negation so that NaN, from a 0/0 time base, is refused too; `unit` is a divisor
    // below.
    if (!(unit > 0))
        fail(MediaAnalysisFailure::unsupported);
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    std::vector<MediaFrame> frames;
    for (const double time : frameTimes(request.operation, duration)) {
        checkLimits();
        // Seeking takes stream ticks: 2 seconds at a unit of 1/90000 with a start of 900 is tick
        // 180,900.
        const double ticks = double(start) + std::round(time / unit);
        // 9e18 lies just below the largest 64-bit integer, so the conversion stays defined;
        // anything beyond it seeks to the start.
        const std::int64_t target = std::isfinite(ticks) && std::abs(ticks) < 9e18 ? std::int64_t(ticks) : start;
        // When the seek fails, decoding is tried from the start of the stream, on any frame there.
        if (::av_seek_frame(media.format(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0)
            ::av_seek_frame(media.format(), stream->index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        decoder.flush();
        // The first frame within the tolerance; the last one when the stream ends before it.
        AVFrame* chosen = nullptr;
        double chosenTime = 0;
        // The decoder reuses its own frame on every call, so the latest one is moved here. That is
        // how the last frame is still at hand when the stream ends early.
        AVFrame* kept = ::av_frame_alloc();
        if (!kept)
            fail(MediaAnalysisFailure::unsupported);
        while (AVFrame* frame = decoder.next(media.format(), stream->index)) {
            const double at = seconds(frame, stream);
            ::av_frame_unref(kept);
            ::av_frame_move_ref(kept, frame);
            chosen = kept;
            // A frame of unknown time is reported at the requested time, but it does not end the
            // search.
            chosenTime = std::isfinite(at) ? at : time;
            if (std::isfinite(at) && at >= time - frameTolerance)
                break;
            checkLimits();
        }
        if (!chosen) {
            ::av_frame_free(&kept);
            fail(MediaAnalysisFailure::unsupported);
        }
        try {
            // The reported time is held within the film, since timestamps may lie before its start
            // or after its declared end.
            frames.push_back(picture(chosen, turns, time, std::clamp(chosenTime, 0.0, duration)));
        } catch (...) {
            ::av_frame_free(&kept);
            throw;
        }
        ::av_frame_free(&kept);
    }
    return MediaFrames(duration, std::move(frames));
}

// A file view's picture of the film: its cover when that is large enough, which spares seeking
// and decoding the film; else the frame a storyboard would show second.
MediaPicture thumbnail(const MediaAnalysisRequest::Thumbnail& request, Media& media)
{
    if (const AVStream* cover = coverStream(media.format())) {
        // A frame is never larger than 256 pixels wide: a cover that size is no worse than one.
        const int side = std::max(cover->codecpar->width, cover->codecpar->height);
        // Asked for 512 pixels, a cover of 256 or more is used; asked for 128, one of 128 is
        // enough.
        if (side >= std::min(request.pixels, MediaFrame::widthLimit)) {
            try {
                return coverPicture(cover, request.pixels);
            } catch (const MediaAnalysisError& e) {
                // A spent limit would stop the decoding of the film as well, so it is passed on.
                if (e.failure() == MediaAnalysisFailure::limit)
                    throw;
                // A damaged cover: the film's own frame.
            }
        }
    }
    // The time is (1 + 0.5) / 8 of the duration, as in `frameTimes` for index 1: 15 seconds into a
    // film of 80.
    const double duration = media.duration();
    const MediaFrames frames = generate(
        MediaAnalysisRequest(MediaAnalysisRequest::Frame {duration * 1.5 / double(MediaFrames::frameLimit)}), media);
    // A `Frame` request has exactly one time, and `generate` throws rather than leave it out, so
    // there is a first element.
    const MediaFrame& frame = frames.frames.front();
    return MediaPicture(false, frame.width, frame.height, frame.rgba);
}

AudioWaveform waveform(Media& media)
{
    const double duration = media.duration();
    WaveformAccumulator accumulator(duration);
    AVStream* stream = media.firstStream(AVMEDIA_TYPE_AUDIO);
    Decoder decoder(stream);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waveformDeadline);
    SwrContext* resampler = nullptr;
    // Frees the resampler on every way out, exceptions included. It holds the address of the
    // pointer because the resampler is made only at the first frame with samples.
    struct Release {
        SwrContext** resampler;
        ~Release() { ::swr_free(resampler); }
    } release{&resampler};
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
    std::int64_t framesDone = 0;
    bool completed = false;
    for (;;) {
        // `completed` stays false here, and the peaks gathered so far are still answered instead
        // of failing with `limit`.
        if (std::chrono::steady_clock::now() >= deadline || WorkerSandbox::overCpu() || WorkerSandbox::overMemory())
            break;   // a partial waveform
        AVFrame* frame = decoder.next(media.format(), stream->index);
        if (!frame) {
            completed = true;
            break;
        }
        if (frame->nb_samples <= 0)
            continue;
        // The first frame with samples fixes channel count and rate for the whole stream. The rate
        // is the same on both sides, so the resampler changes it nowhere; its output is
        // interleaved floats.
        if (!resampler) {
            channels = frame->ch_layout.nb_channels;
            rate = frame->sample_rate;
            if (channels < 1 || channels > AudioWaveform::channelLimit || rate < 1 || rate > AudioWaveform::sampleRateLimit)
                fail(MediaAnalysisFailure::unsupported);
            AVChannelLayout layout;
            ::av_channel_layout_default(&layout, channels);
            AVChannelLayout input = layout;
            // A frame that gives only a number of channels is taken to have the default layout for
            // that number.
            if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && ::av_channel_layout_copy(&input, &frame->ch_layout) < 0)
                fail(MediaAnalysisFailure::unsupported);
            const int made = ::swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_FLT, rate, &input,
                                                   AVSampleFormat(frame->format), rate, 0, nullptr);
            ::av_channel_layout_uninit(&input);
            ::av_channel_layout_uninit(&layout);
            if (made < 0 || !resampler || ::swr_init(resampler) < 0)
                fail(MediaAnalysisFailure::unsupported);
        }
        // A stream that changes its shape midway is read no further.
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != rate)
            fail(MediaAnalysisFailure::unsupported);
        // An upper bound that includes samples the resampler still holds; `converted` tells how
        // many came out per channel.
        const int room = ::swr_get_out_samples(resampler, frame->nb_samples);
        if (room < 0)
            fail(MediaAnalysisFailure::unsupported);
        samples.resize(std::size_t(room) * std::size_t(channels));
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        const int converted = ::swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                            frame->nb_samples);
        if (converted < 0)
            fail(MediaAnalysisFailure::unsupported);
        // Samples are handed on in pieces of at most 65,536 per channel: 150,000 go as 65,536,
        // 65,536 and 18,928.
        for (std::int64_t done = 0; done < converted;) {
            // Time is counted from the samples delivered, not from timestamps: after 96,000 at
            // 48,000 Hz it is 2 seconds.
            const double time = double(framesDone) / rate;
            // Reaching the end of the analysed span counts as completed, even when the stream goes
            // on.
            if (time >= accumulator.span) {
                completed = true;
                break;
            }
            const auto n = std::min<std::int64_t>(converted - done, std::int64_t(AudioWaveform::bufferFrameLimit));
            accumulator.append(std::span<const float>(samples.data() + done * channels, std::size_t(n * channels)), time,
                               rate, channels);
            done += n;
            framesDone += n;
        }
        if (completed)
            break;
    }
    return accumulator.finish(completed);
}

MediaAnalysisRequest readRequest()
{
    MediaByteBuffer bytes;
    // One byte more than the limit is accepted, so that a request too long can be told from one of
    // exactly the limit.
    std::uint8_t buffer[requestLimit + 1];
    while (bytes.size() <= requestLimit) {
        const ssize_t got = ::read(0, buffer, requestLimit + 1 - bytes.size());
        if (got < 0 && errno == EINTR)
            continue;
        // The end of input and a read error both end the reading; `decoded` judges whatever
        // arrived.
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (bytes.size() > requestLimit)
        fail(MediaAnalysisFailure::malformed);
    return MediaAnalysisRequest::decoded(bytes);
}

} // namespace

// The number after the first argument equal to `name`. A missing, malformed, zero, negative or too
// large value gives `maximum`, so an option can lower a limit but never raise or remove it. "+5"
// gives 5; "0", "-5" and "12x" give `maximum`.
std::uint64_t option(int argc, char** argv, const char* name, std::uint64_t maximum)
{
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], name) != 0)
            continue;
        if (i + 1 >= argc)
            return maximum;
        const char* text = argv[i + 1];
        const bool negative = *text == '-';
        if (*text == '+' || *text == '-')
            ++text;
        if (!*text)
            return maximum;
        std::uint64_t value = 0;
        for (; *text; ++text) {
            // The last condition is tested before each digit is added, so that value × 10 + 9
            // always fits in 64 bits.
            if (*text < '0' || *text > '9' || value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
                return maximum;
            value = value * 10 + std::uint64_t(*text - '0');
        }
        if (negative && value != 0)
            return maximum;
        return value > 0 && value <= maximum ? value : maximum;
    }
    return maximum;
}

// A storyboard takes the middle of eight equal parts: 5, 15, … 75 seconds for a duration of 80.
// The list is empty for a waveform or a thumbnail.
std::vector<double> frameTimes(const MediaAnalysisRequest::Operation& operation, double duration)
{
    std::vector<double> times;
    if (std::holds_alternative<MediaAnalysisRequest::Storyboard>(operation)) {
        for (std::size_t i = 0; i < MediaFrames::frameLimit; ++i)
            times.push_back(duration * (double(i) + 0.5) / double(MediaFrames::frameLimit));
    } else if (const auto* frame = std::get_if<MediaAnalysisRequest::Frame>(&operation)) {
        // A time at or past the end is moved to one millisecond before it, 79.999 for a duration
        // of 80, and to 0 when the media is shorter than that.
        times.push_back(std::min(std::max(duration - 0.001, 0.0), frame->time));
    }
    return times;
}

int run(int argc, char** argv)
{
    const std::uint64_t cpu = option(argc, argv, "--cpu-limit", cpuLimitMaximum);
    const std::uint64_t memory = option(argc, argv, "--memory-limit", memoryLimitMaximum);
    ::av_log_set_level(AV_LOG_QUIET);
    // Looked at before the confinement, which refuses the C library's way of asking; judged after it.
    struct stat status{};
    const bool described = ::fstat(file, &status) == 0;
    if (const int started = WorkerSandbox::start(cpu, memory, WorkerSandbox::Kind::media); started != WorkerStatus::success)
        return started;
    // Positioned reads need a regular file; a pipe, for example, is refused here.
    if (!described || !S_ISREG(status.st_mode) || status.st_size < 0)
        return WorkerStatus::unreadable;
    try {
        // Read before the media is opened, so a malformed request ends the job before any of the
        // container is parsed.
        const MediaAnalysisRequest request = readRequest();
        Media media(status.st_size);
        MediaByteBuffer answer;
        if (std::holds_alternative<MediaAnalysisRequest::Waveform>(request.operation))
            answer = waveform(media).encoded();
        else if (const auto* asked = std::get_if<MediaAnalysisRequest::Thumbnail>(&request.operation))
            answer = thumbnail(*asked, media).encoded();
        else
            answer = generate(request, media).encoded();
        // The answer is emitted once, complete and encoded, so a failure during the analysis
        // leaves no partial output.
        return WorkerSandbox::emit(answer.data(), answer.size()) ? WorkerStatus::success : WorkerStatus::unreadable;
    } catch (const MediaAnalysisError& e) {
        // Only `limit` has a status of its own; `malformed` and `unsupported` both come out as
        // `unreadable`.
        return e.failure() == MediaAnalysisFailure::limit ? WorkerStatus::limit : WorkerStatus::unreadable;
    } catch (...) {
        // Catches what is not a `MediaAnalysisError`, such as `std::bad_alloc` from a growing
        // vector, so that the process still ends with a status.
        return WorkerStatus::unreadable;
    }
}

} // namespace vf::MediaWorker
