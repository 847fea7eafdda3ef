/*
 * Runs the worker program on films, sounds and damaged files made for each test, and decodes what
 * it writes to its output. runWorker hands over an open file and an encoded request and returns
 * the exit status with the bytes; a test then gives the bytes to MediaFrames, MediaPicture or
 * AudioWaveform. Each MediaWorkerRun test has its own temporary tree, so the files of one do not
 * reach another. The MediaWorkerOptions tests start no process and call MediaWorker's functions
 * directly.
 */
#include "MediaWorker/MediaWorker.h"

#include "TestSupport/MediaSamples.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace vf {
namespace {

struct Finished {
    int status = -1;
    MediaByteBuffer output;
};

// Runs the worker as the service does: the file on descriptor 3, the request on its input.
Finished runWorker(const std::string& path, const MediaByteBuffer& request, bool asNobody = false)
{
    // A limit of 0 does not mean nothing is allowed: MediaWorker::option reads 0 as the maximum it
    // is given.
    std::vector<std::string> arguments = {VF_MEDIA_WORKER, "--cpu-limit", "0", "--memory-limit", "0"};
    // setpriv goes in front and takes the worker's command as its own arguments, starting it as
    // user and group 65534 with no further groups.
    if (asNobody)
        arguments.insert(arguments.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // Opened by the test's own user, before any change of user, so the worker needs no right to
    // the path itself. The test owns the descriptor and closes it after the run.
    const int media = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Built from a range, because a request holds zero bytes: a C string would already end at byte
    // 1 of a storyboard request.
    const test::ProgramRun run = test::runProgram(arguments, std::string(request.begin(), request.end()), media);
    ::close(media);
    return {run.status, MediaByteBuffer(run.output.begin(), run.output.end())};
}

MediaByteBuffer request(MediaAnalysisRequest::Operation operation, const char* type = "public.mpeg-4")
{
    return MediaAnalysisRequest(operation, type).encoded();
}

// A copy of the film whose cover (a PNG) is changed by `damage`, given where the PNG starts.
std::string withCover(test::TempTree& tree, const std::string& film, const std::string& name,
                      void (*damage)(std::string& bytes, std::size_t png))
{
    std::ifstream in(film, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cover is found by the 8-byte signature that opens a PNG. Without one the result is an
    // empty path, which callers have to check. The damage must keep the length unchanged, since an
    // MP4 refers to its data by offsets and sizes.
    const std::size_t png = bytes.find("\x89PNG\r\n\x1a\n");
    if (png == std::string::npos)
        return {};
    damage(bytes, png);
    const std::string path = tree.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

class MediaWorkerRun : public ::testing::Test {
protected:
    test::TempTree tree;
};

// A storyboard is eight frames fitted into 256 × 144, opaque, each taken within the tolerance
// of the time asked for; as another user it is the same.
TEST_F(MediaWorkerRun, AStoryboardIsEightFittedFramesNearTheirTimes)
{
    const std::string film = test::h264MP4(tree, "film.mp4");
    ASSERT_FALSE(film.empty());
    // Changing user takes root, so the second pass is added only then. The own user goes first, so
    // a skip in the second pass comes after the ordinary checks.
    std::vector<bool> users = {false};
    if (::geteuid() == 0)
        users.push_back(true);
    for (const bool asNobody : users) {
        SCOPED_TRACE(asNobody ? "uid 65534" : "own user");
        const Finished run = runWorker(film, request(MediaAnalysisRequest::Storyboard {}), asNobody);
        // 126 and 127 are the customary codes for a program that could not be executed or found.
        if (asNobody && (run.status == 126 || run.status == 127))
            GTEST_SKIP() << "the worker cannot be run as another user here";
        ASSERT_EQ(run.status, 0);
        const MediaFrames frames = MediaFrames::decoded(run.output);
        EXPECT_NEAR(frames.duration, 5, 0.05);
        ASSERT_EQ(frames.frames.size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            const MediaFrame& frame = frames.frames[i];
            // Each frame is asked for at the middle of its eighth: in a film of 5 seconds at
            // 0.3125, 0.9375 and so on up to 4.6875.
            EXPECT_DOUBLE_EQ(frame.requested, frames.duration * (double(i) + 0.5) / 8);
            EXPECT_LE(std::abs(frame.actual - frame.requested), MediaWorker::frameTolerance) << i;
            EXPECT_EQ(frame.width, 256);
            EXPECT_EQ(frame.height, 144);
            for (std::size_t p = 3; p < frame.rgba.size(); p += 4)
                ASSERT_EQ(frame.rgba[p], 255);
        }
        // The test picture moves: frames of different times differ.
        EXPECT_NE(frames.frames[0].rgba, frames.frames[7].rgba);
    }
}

TEST_F(MediaWorkerRun, OneFrameIsTakenWithinTheFilmAndTurnedAsItIsShown)
{
    const std::string turned = test::h264MP4(tree, "turned.mp4", 90);
    ASSERT_FALSE(turned.empty());
    const Finished run = runWorker(turned, request(MediaAnalysisRequest::Frame {1e9}));
    ASSERT_EQ(run.status, 0);
    const MediaFrames frames = MediaFrames::decoded(run.output);
    ASSERT_EQ(frames.frames.size(), 1u);
    // A time far past the end is moved to one millisecond before it, so there is still a frame to
    // take.
    EXPECT_DOUBLE_EQ(frames.frames[0].requested, frames.duration - 0.001);
    // Turned by 90 degrees, 16:9 becomes 9:16 and the height is the side that binds: 144 × 9 / 16
    // = 81.
    EXPECT_EQ(frames.frames[0].width, 81);
    EXPECT_EQ(frames.frames[0].height, 144);
}

// A file view's picture is the film's cover when that reaches the cell (or a frame's size),
// fitted into the cell; else the frame a storyboard shows second.
TEST_F(MediaWorkerRun, AThumbnailIsTheCoverWhenLargeEnoughElseTheStoryboardsSecondFrame)
{
    if (!test::shell("command -v ffmpeg > /dev/null"))
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    const std::string large = test::coverMP4(tree, "large-cover.mp4", 400, "0x3366cc");
    const std::string small = test::coverMP4(tree, "small-cover.mp4", 64, "0x3366cc");
    const std::string plain = test::h264MP4(tree, "plain.mp4", 0, true);
    ASSERT_FALSE(large.empty() || small.empty() || plain.empty());
    const std::string damaged = withCover(tree, large, "damaged-cover.mp4", [](std::string& bytes, std::size_t png) {
        // Only the 32 bytes after the chunk type are overwritten, so the PNG's header still reads
        // well and its compressed data is spoiled.
        bytes.replace(bytes.find("IDAT", png) + 4, 32, 32, '\x55');
    });
    // Its header says 16,000 × 16,000 pixels; decoded, they would take a gigabyte.
    const std::string vast = withCover(tree, large, "vast-cover.mp4", [](std::string& bytes, std::size_t png) {
        // The width follows 8 bytes of signature, 4 of length and 4 of chunk type, hence 16; the
        // height comes 4 bytes later. Both are big-endian, 0x3e80 being 16,000. The string's
        // length is spelled out because it begins with zero bytes.
        for (const std::size_t at : {png + 16, png + 20})
            bytes.replace(at, 4, std::string("\x00\x00\x3e\x80", 4));
    });
    ASSERT_FALSE(damaged.empty() || vast.empty());
    const MediaFrames storyboard = MediaFrames::decoded(runWorker(small, request(MediaAnalysisRequest::Storyboard {})).output);
    // The 400-pixel cover is taken for a 512 cell because it is at least as large as a 256 × 144
    // frame, and it stays at 400. The 64-pixel cover reaches a 64 cell but neither a 256 cell nor
    // a frame, so a frame is used. A frame keeps its 256 × 144 even for a cell of 128.
    const struct {
        const char* name;
        // A reference, since the check below compares addresses to tell whether a case uses the
        // small film.
        const std::string& film;
        int pixels;
        bool cover;
        int width, height;
    } cases[] = {
        {"a cover fitted into the cell", large, 256, true, 256, 256},
        {"never enlarged", large, 512, true, 400, 400},
        {"a small cover in a small cell", small, 64, true, 64, 64},
        {"a cover smaller than the cell and a frame", small, 256, false, 256, 144},
        {"no cover", plain, 128, false, 256, 144},
        {"a damaged cover", damaged, 256, false, 256, 144},
        {"a cover of more pixels than any is decoded", vast, 256, false, 256, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = runWorker(c.film, request(MediaAnalysisRequest::Thumbnail {c.pixels}));
        ASSERT_EQ(run.status, 0);
        const MediaPicture picture = MediaPicture::decoded(run.output);
        EXPECT_EQ(picture.cover, c.cover);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        if (c.cover) {
            for (std::size_t p = 0; p < picture.rgba.size(); p += 4) {
                // Decoding and scaling may shift a colour slightly, hence the margin of 3; alpha
                // has to be exact.
                ASSERT_NEAR(picture.rgba[p], 0x33, 3) << p;
                ASSERT_NEAR(picture.rgba[p + 1], 0x66, 3) << p;
                ASSERT_NEAR(picture.rgba[p + 2], 0xcc, 3) << p;
                ASSERT_EQ(picture.rgba[p + 3], 255) << p;
            }
        } else if (&c.film == &small) {
            EXPECT_EQ(picture.rgba, storyboard.frames[1].rgba) << "the very frame a storyboard shows second";
        }
    }
    // Nor does such a cover cost the film its storyboard.
    const Finished vastStoryboard = runWorker(vast, request(MediaAnalysisRequest::Storyboard {}));
    ASSERT_EQ(vastStoryboard.status, 0);
    EXPECT_EQ(MediaFrames::decoded(vastStoryboard.output).frames.size(), 8u);
}

TEST_F(MediaWorkerRun, SoundsGiveWaveformsOfTheirWholeLength)
{
    for (const char* name : {"tone.flac", "tone.mp3", "film.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(name) == "film.mp4" ? test::h264MP4(tree, name) : test::tone(tree, name, 3);
        ASSERT_FALSE(path.empty());
        const Finished run = runWorker(path, request(MediaAnalysisRequest::Waveform {}, "public.audio"));
        ASSERT_EQ(run.status, 0);
        const AudioWaveform waveform = AudioWaveform::decoded(run.output);
        EXPECT_TRUE(waveform.isComplete());
        // Three seconds of sound still fill all the bins, as these are spread over the length.
        // With 1,024 of them, number 512 begins at 1.5 seconds.
        EXPECT_EQ(waveform.peaks.size(), AudioWaveform::binLimit);
        // The tone is loud in the middle.
        EXPECT_GT(waveform.peaks[512], 0.05f);
    }
}

// What the worker cannot or may not read ends with 43 and no answer.
TEST_F(MediaWorkerRun, WhatCannotBeReadEndsWithoutAnAnswer)
{
    const std::string silent = test::h264MP4(tree, "silent.mp4", 0, true);
    ASSERT_FALSE(silent.empty());
    const std::string secret = test::h264MP4(tree, "secret.mp4");
    ASSERT_FALSE(secret.empty());
    // The playlist is plain text naming another film by its path. A reader that followed it would
    // open a file it was never handed.
    const std::string playlist = tree.file("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\n" + secret
                                                            + "\n#EXT-X-ENDLIST\n");
    const std::string noise = tree.file("x.mp4", std::string(4096, '\x5a'));
    // 145 bytes is what the 16-byte header and an identifier of 129 would take, a length the
    // protocol refuses.
    MediaByteBuffer oversized = request(MediaAnalysisRequest::Storyboard {});
    oversized.resize(145, 0);
    struct Case {
        const char* name;
        std::string path;
        MediaByteBuffer request;
    } cases[] = {
        {"a film without sound asked for a waveform", silent, request(MediaAnalysisRequest::Waveform {})},
        {"a playlist naming a local film", playlist, request(MediaAnalysisRequest::Storyboard {})},
        {"bytes that are no film", noise, request(MediaAnalysisRequest::Storyboard {})},
        {"a request of 145 bytes", silent, oversized},
        {"a request of no bytes", silent, {}},
    };
    // The watch starts after the secret film is written, so making it leaves no events. Without
    // IN_NONBLOCK the read at the end would block in the good case, when nothing has happened.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = runWorker(c.path, c.request);
        EXPECT_EQ(run.status, 43);
        EXPECT_TRUE(run.output.empty());
    }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the film the playlist names was opened";
    ::close(watch);
}

TEST(MediaWorkerOptions, LimitsAreReadStrictlyAndCappedAtTheirMaximum)
{
    // Zero, negatives, trailing characters and a missing value all give the maximum, here 100, and
    // 101 is capped to it. A leading plus is accepted. The last case has the name at index 0 and
    // again later: the search includes index 0 and the first occurrence wins, giving 9.
    struct Case {
        std::vector<const char*> arguments;
        std::uint64_t expected;
    } cases[] = {
        {{"w", "--cpu-limit", "5"}, 5},
        {{"w", "--cpu-limit", "+7"}, 7},
        {{"w", "--cpu-limit", "-0"}, 100},
        {{"w", "--cpu-limit", "-3"}, 100},
        {{"w", "--cpu-limit", "0"}, 100},
        {{"w", "--cpu-limit", "101"}, 100},
        {{"w", "--cpu-limit", "5x"}, 100},
        {{"w", "--cpu-limit"}, 100},
        {{"--cpu-limit", "9", "--cpu-limit", "4"}, 9},
    };
    for (const Case& c : cases) {
        // The strings are literals behind a const_cast, so option must only read through them.
        EXPECT_EQ(MediaWorker::option(int(c.arguments.size()), const_cast<char**>(c.arguments.data()), "--cpu-limit", 100),
                  c.expected);
    }
}

TEST(MediaWorkerOptions, AStoryboardOfOneSecondAsksForTheMiddlesOfEighths)
{
    const std::vector<double> times = MediaWorker::frameTimes(MediaAnalysisRequest::Storyboard {}, 1);
    ASSERT_EQ(times.size(), 8u);
    EXPECT_DOUBLE_EQ(times.front(), 0.0625);
    EXPECT_DOUBLE_EQ(times.back(), 0.9375);
    EXPECT_EQ(MediaWorker::frameTimes(MediaAnalysisRequest::Frame {1e9}, 5), std::vector<double>{4.999});
    // With a length of 0, one millisecond before the end would be negative, so the time is held at
    // 0.
    EXPECT_EQ(MediaWorker::frameTimes(MediaAnalysisRequest::Frame {2}, 0), std::vector<double>{0});
    EXPECT_TRUE(MediaWorker::frameTimes(MediaAnalysisRequest::Waveform {}, 5).empty());
}

} // namespace
} // namespace vf
