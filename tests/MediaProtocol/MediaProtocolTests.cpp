/*
 * Checks that the messages exchanged with the media worker survive encoding and decoding, and that
 * values outside their limits are refused with a particular MediaAnalysisFailure. A test builds a
 * message through its constructor and compares the decoded copy, or assembles raw bytes to get
 * past the constructor's checks. failureOf turns the outcome of a call into an optional value, so
 * accepted and refused inputs can share one table. The accumulator test feeds samples in and looks
 * at the waveform that comes out.
 */
#include "MediaProtocol/MediaProtocol.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace vf {
namespace {

using Failure = MediaAnalysisFailure;

// The failure a call throws, none when it succeeds.
std::optional<Failure> failureOf(const std::function<void()>& call)
{
    // Only MediaAnalysisError is caught; an exception of another type escapes and fails the
    // running test instead of passing for a refusal.
    try {
        call();
    } catch (const MediaAnalysisError& error) {
        return error.failure();
    }
    return std::nullopt;
}

// Writes the wire layout by hand: a 4-byte operation, the bits of a double in 8 bytes, a 4-byte
// length, then the identifier. Nothing is checked here, so a test can encode what the
// MediaAnalysisRequest constructor refuses, such as a time of -0.5.
MediaByteBuffer requestBytes(std::uint32_t operation, double time, const std::string& identifier)
{
    MediaBytes out;
    out.append(operation);
    out.append(std::bit_cast<std::uint64_t>(time));
    out.append(static_cast<std::uint32_t>(identifier.size()));
    out.append(std::span(reinterpret_cast<const std::uint8_t*>(identifier.data()), identifier.size()));
    return out.data;
}

TEST(MediaAnalysisRequest, EncodesLittleEndianAndDecodesOnlyWhatValidates)
{
    const MediaAnalysisRequest storyboard(MediaAnalysisRequest::Storyboard {}, "public.mpeg-4");
    const MediaByteBuffer bytes = storyboard.encoded();
    // 4 + 8 + 4 bytes come before the identifier, whose 13 characters make 29. Byte 12 is the
    // lowest byte of the length, so finding 13 there shows the little-endian order.
    EXPECT_EQ(bytes.size(), 29u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[12], 13);
    EXPECT_EQ(MediaAnalysisRequest::decoded(bytes), storyboard);
    const MediaAnalysisRequest frame(MediaAnalysisRequest::Frame {42.5}, "public.movie");
    EXPECT_EQ(MediaAnalysisRequest::decoded(frame.encoded()), frame);
    const MediaAnalysisRequest thumbnail(MediaAnalysisRequest::Thumbnail {256}, "public.movie");
    // The pixel size travels as a double in the place where a frame has its time. That is why 12.5
    // and NaN can arrive as sizes and have to be refused below.
    EXPECT_EQ(thumbnail.encoded(), requestBytes(4, 256, "public.movie"));
    EXPECT_EQ(MediaAnalysisRequest::decoded(thumbnail.encoded()), thumbnail);

    const std::string tooLong(129, 'a');
    // An empty failure means the bytes decode. A time of 1.0 is refused for a storyboard or a
    // waveform, but -0.0 compares equal to zero and passes. Thumbnail sizes are probed on both
    // sides of their range: 1 and 512 pass, 0 and 513 fail.
    const struct {
        const char* name;
        MediaByteBuffer bytes;
        std::optional<Failure> failure;
    } cases[] = {
        {"storyboard time -0.0", requestBytes(1, -0.0, "public.mpeg-4"), std::nullopt},
        {"storyboard time 1.0", requestBytes(1, 1.0, "public.mpeg-4"), Failure::malformed},
        {"waveform time 1.0", requestBytes(3, 1.0, "public.mp3"), Failure::malformed},
        {"frame at 10^9", requestBytes(2, 1e9, "public.movie"), std::nullopt},
        {"frame at -0.5", requestBytes(2, -0.5, "public.movie"), Failure::malformed},
        {"frame at NaN", requestBytes(2, std::nan(""), "public.movie"), Failure::malformed},
        {"a MIME name", requestBytes(1, 0, "video/mp4"), Failure::malformed},
        {"a space", requestBytes(1, 0, "public movie"), Failure::malformed},
        {"no identifier", requestBytes(1, 0, ""), Failure::malformed},
        {"129 bytes", requestBytes(1, 0, tooLong), Failure::malformed},
        {"not UTF-8", requestBytes(1, 0, "public.\xff"), Failure::malformed},
        {"thumbnail of 1", requestBytes(4, 1, "public.movie"), std::nullopt},
        {"thumbnail of 512", requestBytes(4, 512, "public.movie"), std::nullopt},
        {"thumbnail of 0", requestBytes(4, 0, "public.movie"), Failure::malformed},
        {"thumbnail of 513", requestBytes(4, 513, "public.movie"), Failure::malformed},
        {"thumbnail of 12.5", requestBytes(4, 12.5, "public.movie"), Failure::malformed},
        {"thumbnail of NaN", requestBytes(4, std::nan(""), "public.movie"), Failure::malformed},
        {"operation 5", requestBytes(5, 0, "public.movie"), Failure::malformed},
        {"short", MediaByteBuffer {1, 0, 0}, Failure::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { (void)MediaAnalysisRequest::decoded(c.bytes); }), c.failure);
    }
    MediaByteBuffer trailing = storyboard.encoded();
    trailing.push_back(0);
    EXPECT_EQ(failureOf([&] { (void)MediaAnalysisRequest::decoded(trailing); }), Failure::malformed);
    EXPECT_EQ(failureOf([] { MediaAnalysisRequest(MediaAnalysisRequest::Frame {-0.5}, "public.movie"); }),
              Failure::malformed);
}

TEST(MediaFrames, RoundTripsAndRefusesWhatBreaksALimit)
{
    const MediaFrame small(0.5, 0.48, 2, 1, MediaByteBuffer {1, 2, 3, 255, 4, 5, 6, 255});
    // The second frame carries a time of 5 in a film of 5 seconds: the end itself is still
    // allowed, and only a time beyond it is refused.
    const MediaFrames frames(5, {small, MediaFrame(4.9, 5, 1, 1, MediaByteBuffer {0, 0, 0, 255})});
    EXPECT_EQ(MediaFrames::decoded(frames.encoded()), frames);

    // A tag, a length of 5 seconds and a count of 0: a reply has to hold at least one frame.
    MediaBytes none;
    none.append(std::uint32_t(1));
    none.append(std::bit_cast<std::uint64_t>(5.0));
    none.append(std::uint32_t(0));
    EXPECT_EQ(failureOf([&] { (void)MediaFrames::decoded(none.data); }), Failure::malformed);
    // Zeros alone would be malformed; getting limit instead shows that the size is tested before
    // the contents are read.
    MediaByteBuffer huge(MediaFrames::outputLimit + 1, 0);
    EXPECT_EQ(failureOf([&] { (void)MediaFrames::decoded(huge); }), Failure::limit);
    MediaByteBuffer cut = frames.encoded();
    cut.pop_back();
    EXPECT_EQ(failureOf([&] { (void)MediaFrames::decoded(cut); }), Failure::malformed);
    // The buffer has the right size for 257 × 1 pixels, so the width alone causes the refusal. The
    // next line does the reverse: a legal 2 × 2, but 15 bytes where 16 are needed.
    EXPECT_EQ(failureOf([] { MediaFrame(0, 0, 257, 1, MediaByteBuffer(257 * 4)); }), Failure::malformed);
    EXPECT_EQ(failureOf([] { MediaFrame(0, 0, 2, 2, MediaByteBuffer(15)); }), Failure::malformed);
    EXPECT_EQ(failureOf([&] { MediaFrames(0.4, {small}); }), Failure::malformed);   // a frame past the end
}

TEST(MediaPicture, RoundTripsAndRefusesWhatBreaksALimit)
{
    const MediaPicture cover(true, 2, 1, MediaByteBuffer {1, 2, 3, 255, 4, 5, 6, 255});
    EXPECT_EQ(MediaPicture::decoded(cover.encoded()), cover);
    const MediaPicture frame(false, 1, 1, MediaByteBuffer {0, 0, 0, 255});
    EXPECT_EQ(MediaPicture::decoded(frame.encoded()), frame);
    // The largest picture fits the limit exactly.
    const MediaPicture largest(true, 512, 512, MediaByteBuffer(512 * 512 * 4, 255));
    // Four 4-byte words and 512 × 512 × 4 bytes of pixels come to 16 + 1,048,576 = 1,048,592
    // bytes. A longer side or another header field would need a higher outputLimit.
    EXPECT_EQ(largest.encoded().size(), MediaPicture::outputLimit);
    EXPECT_EQ(MediaPicture::decoded(largest.encoded()), largest);

    // Gives the 16 bytes ahead of the pixels, including values the constructor cannot express,
    // such as a cover flag of 2.
    const auto header = [](std::uint32_t tag, std::uint32_t cover, std::uint32_t width, std::uint32_t height) {
        MediaBytes out;
        for (std::uint32_t word : {tag, cover, width, height})
            out.append(word);
        return out.data;
    };
    MediaByteBuffer withPixels = header(4, 1, 1, 1);
    withPixels.insert(withPixels.end(), {1, 2, 3, 255});
    MediaByteBuffer cut = cover.encoded();
    cut.pop_back();
    MediaByteBuffer trailing = cover.encoded();
    trailing.push_back(0);
    // Width 0 calls for no pixel bytes, so that buffer has a consistent length and is refused for
    // its width.
    const struct {
        const char* name;
        MediaByteBuffer bytes;
        std::optional<Failure> failure;
    } cases[] = {
        {"well formed", withPixels, std::nullopt},
        {"a frames tag", header(1, 1, 1, 1), Failure::malformed},
        {"cover flag 2", header(4, 2, 1, 1), Failure::malformed},
        {"width 0", header(4, 1, 0, 1), Failure::malformed},
        {"height 513", header(4, 1, 1, 513), Failure::malformed},
        {"missing pixels", header(4, 0, 1, 1), Failure::malformed},
        {"cut short", cut, Failure::malformed},
        {"bytes left over", trailing, Failure::malformed},
        {"over the limit", MediaByteBuffer(MediaPicture::outputLimit + 1, 0), Failure::limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { (void)MediaPicture::decoded(c.bytes); }), c.failure);
    }
    EXPECT_EQ(failureOf([] { MediaPicture(true, 513, 1, MediaByteBuffer(513 * 4)); }), Failure::malformed);
    EXPECT_EQ(failureOf([] { MediaPicture(true, 2, 2, MediaByteBuffer(15)); }), Failure::malformed);
}

TEST(AudioWaveform, RoundTripsAndAReplyOverItsLimitIsRefusedUnread)
{
    const AudioWaveform waveform(10, 10, {0, -0.0f, 0.5f, 1});
    EXPECT_EQ(AudioWaveform::decoded(waveform.encoded()), waveform);
    EXPECT_TRUE(waveform.isComplete());
    const AudioWaveform full(2000, 1800, std::vector<float>(1024, 0.25f));
    MediaByteBuffer bytes = full.encoded();
    EXPECT_EQ(AudioWaveform::decoded(bytes), full);
    bytes.resize(AudioWaveform::outputLimit);   // 4,128 bytes: read, and the rest is left over
    EXPECT_EQ(failureOf([&] { (void)AudioWaveform::decoded(bytes); }), Failure::malformed);
    bytes.push_back(0);   // 4,129 bytes
    EXPECT_EQ(failureOf([&] { (void)AudioWaveform::decoded(bytes); }), Failure::limit);
    EXPECT_FALSE(full.isComplete());
    EXPECT_EQ(failureOf([] { AudioWaveform(10, 10, {1.5f}); }), Failure::malformed);
    EXPECT_EQ(failureOf([] { AudioWaveform(10, 0, {0.5f}); }), Failure::malformed);
    EXPECT_EQ(failureOf([] { AudioWaveform(10, 10, {}); }), Failure::malformed);
}

TEST(WaveformAccumulator, BinsTheLoudestSamplesOverTheAnalysedSpan)
{
    const std::vector<float> second(1000, 0.25f);   // one second at 1 kHz, mono
    // The analysed span is the duration, but at most 1,800 seconds, and 1,024 bins are spread over
    // it. Reading 900 of 1,800 seconds leaves 1024 × 900 / 1800 = 512 peaks. Reading 1,800 of
    // 3,600 gives all 1,024, because the span ends there.
    const struct {
        double duration;
        double readSeconds;
        bool completed;
        double covered;
        std::size_t peaks;
    } cases[] = {
        {1800, 1800, true, 1800, 1024},
        {1800, 900, false, 900, 512},
        {3600, 1800, false, 1800, 1024},
        {10, 10, true, 10, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.readSeconds << " of " << c.duration);
        WaveformAccumulator accumulator(c.duration);
        for (int s = 0; s < c.readSeconds; ++s)
            accumulator.append(second, s, 1000, 1);
        const AudioWaveform waveform = accumulator.finish(c.completed);
        EXPECT_EQ(waveform.covered, c.covered);
        EXPECT_EQ(waveform.peaks.size(), c.peaks);
        EXPECT_EQ(waveform.peaks.front(), 0.25f);
    }

    WaveformAccumulator loud(10);
    // Two samples in two channels make one moment in time. The bin keeps the largest magnitude of
    // either channel, 3.5, held down to 1.
    loud.append(std::vector<float> {0.1f, -3.5f}, 0, 100, 2);
    EXPECT_EQ(loud.peaks[0], 1);
    loud.append(std::vector<float> {0.9f}, 10, 100, 1);   // at exactly the span: no peak, covered reaches it
    EXPECT_EQ(loud.peaks[1023], 0);
    EXPECT_EQ(loud.covered, 10);
    // The refusals here are for a NaN sample, for three samples that do not divide into two
    // channels, and for a rate of 400,000 Hz.
    EXPECT_EQ(failureOf([&] { loud.append(std::vector<float> {std::nanf("")}, 1, 100, 1); }), Failure::malformed);
    EXPECT_EQ(failureOf([&] { loud.append(std::vector<float> {0, 0, 0}, 1, 100, 2); }), Failure::malformed);
    EXPECT_EQ(failureOf([&] { loud.append(std::vector<float> {0}, 1, 400'000, 1); }), Failure::malformed);
    // Finishing before any sample has arrived is unsupported, not malformed: there was no sound to
    // show.
    EXPECT_EQ(failureOf([] { (void)WaveformAccumulator(10).finish(true); }), Failure::unsupported);
    EXPECT_EQ(failureOf([] { WaveformAccumulator(0); }), Failure::malformed);
}

} // namespace
} // namespace vf
