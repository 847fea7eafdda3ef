/*
 * Runs the media readers against real files: samples that ffmpeg encodes on demand into a
 * temporary folder, plus disguised and damaged ones built by the tests. The fixture keeps the
 * folder, the ffmpeg path and the record of attempted samples in static members, and its helpers
 * turn a bare name into a file URL and then into a finished read. SetUpTestSuite has to fill those
 * members before any helper runs. The playlist test adds a socket and an inotify watch, which
 * notice side effects that return values can't show.
 */
#include "Media/MediaContainer.h"
#include "Media/MediaDetails.h"
#include "Media/MediaInfo.h"

#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QMimeDatabase>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sstream>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vf;

namespace {

using test::runQuietly;

// Gives an empty string when the tool is not on the PATH, so callers test the result with empty()
// before running it.
std::string toolPath(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

// A file that cannot be opened gives an empty string, not an error. A caller that does arithmetic
// on the size has to check for that first.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a reader opened next finds all the bytes. Truncating matters because damaged samples of
// different lengths are written to one path.
void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The optional is set even for a name the database doesn't know; it then holds an invalid
// QMimeType.
std::optional<QMimeType> typeNamed(const char* name)
{
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(name));
}

// Short films and sounds made by ffmpeg when a test first needs them; ctest runs every test in a
// process of its own, so each makes only its own.
class MediaFiles : public testing::Test {
protected:
    static inline test::TempTree* tree = nullptr;
    static inline std::string ffmpeg;
    // The outcome of each attempted encoding. A failure is kept as false, so ffmpeg is not run
    // again for that name, while each later use still fails its expectation.
    static inline std::map<std::string, bool> made;

    static void SetUpTestSuite()
    {
        tree = new test::TempTree;
        ffmpeg = toolPath("ffmpeg");
        // Times are in milliseconds. The three chapters differ in their titles: a plain one, none
        // at all, and one with an escaped line break that has to come back as a space.
        tree->file("chapters.txt", ";FFMETADATA1\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Intro\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=1500\n"
                                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=2000\ntitle=Line\\\nTwo\n");
        tree->file("words.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
    }

    static void TearDownTestSuite()
    {
        delete tree;
        tree = nullptr;
        // Entries vouch for files in the tree that has just gone. If they stayed, a repeated run
        // of the suite in the same process would take samples as made in a new tree where nothing
        // was encoded.
        made.clear();
    }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so sample() is not reached with an
        // empty program path.
        if (ffmpeg.empty())
            GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    }

    // The ffmpeg arguments of each sample, after the inputs' own options.
    static std::vector<std::string> recipe(const std::string& name)
    {
        const std::string picture = "testsrc=size=320x240:rate=25:duration=2";
        const std::string tone = "sine=frequency=440:sample_rate=48000:duration=2";
        // The sine source is mono, so "-ac 2" is what yields the two channels the test expects.
        // The location tag is there to show that a film with a place still has no photo record.
        if (name == "film.mp4")
            return {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-map", "0:v", "-map", "1:a", "-c:v",
                    "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac", "2", "-metadata",
                    "location=+45.5000-073.5000/"};
        if (name == "upright.mp4")
            return {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=1", "-c:v", "libx264", "-preset",
                    "ultrafast"};
        // Asking for this recipe encodes upright.mp4 first. The pictures are copied as they are,
        // 160 by 90, and just the rotation is added.
        if (name == "turned.mp4")
            return {"-i", sample("upright.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90"};
        // Inputs count from 0: picture, tone, chapters, then the same subtitle file twice as 3 and
        // 4. The first subtitle track has a language alone, the second a language and a title, to
        // show which one names the track.
        if (name == "film.mkv")
            return {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-i", tree->path("chapters.txt"), "-i",
                    tree->path("words.srt"), "-i", tree->path("words.srt"), "-map", "0:v", "-map", "1:a", "-map", "3",
                    "-map", "4", "-map_chapters", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libopus",
                    "-c:s", "srt", "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fre",
                    "-metadata:s:s:1", "title=Commentary"};
        if (name == "cover.png")
            return {"-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1"};
        // The cover goes in as an attached picture, which FFmpeg presents as a video stream; the
        // reader must not take the song for a film because of it.
        if (name == "song.mp3")
            return {"-f", "lavfi", "-i", "sine=duration=3:sample_rate=44100", "-i", sample("cover.png"), "-map", "0",
                    "-map", "1", "-c:a", "libmp3lame", "-ac", "2", "-c:v", "png", "-disposition:v", "attached_pic",
                    "-metadata", "title=A Song", "-metadata", "artist=Someone", "-id3v2_version", "3"};
        if (name == "tone.wav")
            return {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-ac", "2", "-c:a", "pcm_s16le"};
        // An empty recipe also means "not a sample": url() relies on it to leave other names
        // alone.
        return {};
    }

    // The sample's path, made on first use; the test fails when ffmpeg cannot make it.
    static std::string sample(const std::string& name)
    {
        const std::string path = tree->path(name);
        if (!made.contains(name)) {
            std::vector<std::string> arguments {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
            // This can re-enter sample(): song.mp3 encodes cover.png first. The recursion ends
            // because the samples used as inputs name no further sample.
            for (std::string& argument : recipe(name))
                arguments.push_back(std::move(argument));
            arguments.push_back(path);
            made[name] = runQuietly(std::move(arguments));
        }
        // An EXPECT, since the ASSERT macros return without a value and can't be used here. The
        // path is therefore returned even after a failure.
        EXPECT_TRUE(made[name]) << "ffmpeg could not make " << name;
        return path;
    }

    static URL url(const char* name)
    {
        const std::string path = tree->path(name);
        // Names without a recipe, such as link.mp4 or missing.mp4, are looked up as they stand, so
        // a test must put such a file in the tree beforehand or want it absent.
        return URL::fileURL(recipe(name).empty() ? path : sample(name));
    }
    static MediaDetails details(const char* name, const char* type = "video/mp4", CancelToken token = {})
    {
        // The type matters as much as the file: film.mp4 read as text/plain is expected to give
        // nothing. Callers with other containers therefore pass their own type.
        return test::runTask(MediaDetails::read(url(name), typeNamed(type), std::move(token)));
    }
    static MediaInfo info(const char* name, const char* type = "video/mp4", CancelToken token = {})
    {
        return test::runTask(MediaInfo::read(url(name), typeNamed(type), std::move(token)));
    }
};

TEST_F(MediaFiles, AFilmGivesItsSizeDurationAndTracks)
{
    const MediaDetails film = details("film.mp4");
    EXPECT_EQ(film.basic.width, 320);
    EXPECT_EQ(film.basic.height, 240);
    ASSERT_TRUE(film.basic.duration);
    // The tolerance is for the sound, which AAC stores in whole frames of 1024 samples: 2 s at 48
    // kHz is 96000 samples, or 93.75 frames, so the track cannot end exactly at 2 s.
    EXPECT_NEAR(*film.basic.duration, 2.0, 0.05);
    EXPECT_EQ(film.basic.durationText(), QStringLiteral("0:02"));
    ASSERT_TRUE(film.video);
    EXPECT_EQ(film.video->codec, QStringLiteral("H.264"));
    EXPECT_EQ(film.video->frameRate, 25.0);
    EXPECT_GT(film.video->bitRate.value_or(0), 0);
    EXPECT_EQ(film.video->isHDR, false);
    ASSERT_TRUE(film.audio);
    EXPECT_EQ(film.audio->codec, QStringLiteral("AAC"));
    EXPECT_EQ(film.audio->channels, 2);
    EXPECT_GT(film.audio->bitRate.value_or(0), 0);
    // A film's place tag is no photograph's.
    EXPECT_EQ(film.photo, std::nullopt);
    // Comparing with an empty vector requires the optional to be set: the film was read and has no
    // chapters, which differs from not knowing.
    EXPECT_EQ(film.navigation.chapters, std::vector<MediaChapter> {});
    EXPECT_EQ(film.navigation.subtitles, std::vector<QString> {});

    EXPECT_EQ(info("film.mp4"), film.basic);
}

TEST_F(MediaFiles, ATurnedFilmIsMeasuredAsShown)
{
    // The duration can be compared exactly here: there is no sound track, and 25 frames at 25 a
    // second make 1 s.
    EXPECT_EQ(info("upright.mp4"), (MediaInfo {160, 90, 1.0}));
    const MediaInfo turned = info("turned.mp4");
    EXPECT_EQ(turned.width, 90);
    EXPECT_EQ(turned.height, 160);
}

TEST_F(MediaFiles, MatroskaGivesChaptersSubtitlesAndCodecsWithoutTags)
{
    const MediaDetails film = details("film.mkv", "video/x-matroska");
    ASSERT_TRUE(film.video);
    EXPECT_EQ(film.video->codec, QStringLiteral("H.264"));
    ASSERT_TRUE(film.audio);
    EXPECT_EQ(film.audio->codec, QStringLiteral("Opus"));
    // Starts come out in seconds, so 1500 ms is 1.5. A null QString equals an empty one, so the
    // untitled chapter matches either.
    const std::vector<MediaChapter> chapters {
        {0, QStringLiteral("Intro")}, {1, QString()}, {1.5, QStringLiteral("Line Two")}};
    EXPECT_EQ(film.navigation.chapters, chapters);
    EXPECT_EQ(film.navigation.subtitles, (std::vector<QString> {QStringLiteral("English"), QStringLiteral("Commentary")}));
}

TEST_F(MediaFiles, SoundsGiveOnlyADurationAndTheirAudioEvenWithACoverPicture)
{
    const MediaDetails song = details("song.mp3", "audio/mpeg");
    EXPECT_EQ(song.basic.width, std::nullopt);
    EXPECT_EQ(song.basic.height, std::nullopt);
    ASSERT_TRUE(song.basic.duration);
    EXPECT_NEAR(*song.basic.duration, 3.0, 0.1);
    EXPECT_EQ(song.video, std::nullopt);
    ASSERT_TRUE(song.audio);
    EXPECT_EQ(song.audio->codec, QStringLiteral("MP3"));
    EXPECT_EQ(song.audio->channels, 2);
    // The recipe sets no bit rate, so this is ffmpeg's default of 128 kbit/s.
    EXPECT_EQ(song.audio->bitRate, 128000.0);

    const MediaDetails tone = details("tone.wav", "audio/x-wav");
    ASSERT_TRUE(tone.audio);
    EXPECT_EQ(tone.audio->codec, QStringLiteral("PCM"));
    EXPECT_EQ(tone.audio->channels, 2);
    // 48000 samples × 2 channels × 16 bits = 1,536,000 bits a second.
    EXPECT_EQ(tone.audio->bitRate, 1'536'000.0);
}

TEST_F(MediaFiles, LinksOtherKindsOfFileWrongTypesAndCancelledReadsGiveNothing)
{
    tree->symlink("link.mp4", sample("film.mp4"));
    tree->fifo("pipe.mp4");
    tree->folder("folder.mp4");
    CancelSource cancelled;
    // Cancelled before any read starts, so the token is already spent when the reader first sees
    // it.
    cancelled.cancel();
    struct Case {
        const char* name;
        const char* type;
        CancelToken token;
    };
    // film.mp4 reads well elsewhere, so in its two rows the wrong type or the cancelled token is
    // the sole cause of the empty result.
    const Case cases[] {
        {"link.mp4", "video/mp4", {}},
        {"pipe.mp4", "video/mp4", {}},   // would block if opened for reading
        {"folder.mp4", "video/mp4", {}},
        {"missing.mp4", "video/mp4", {}},
        {"film.mp4", "text/plain", {}},
        {"film.mp4", "video/mp4", cancelled.token()},
        {"chapters.txt", "video/mp4", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(info(c.name, c.type, c.token), MediaInfo {}) << c.name;
        EXPECT_TRUE(details(c.name, c.type, c.token).isEmpty()) << c.name;
    }
    // The link points at a good film, yet the answer is false: the link itself is judged, not its
    // target.
    EXPECT_FALSE(MediaInfo::isRegularFile(url("link.mp4")));
    EXPECT_FALSE(MediaInfo::isRegularFile(url("pipe.mp4")));
    EXPECT_TRUE(MediaInfo::isRegularFile(url("film.mp4")));
    EXPECT_TRUE(test::runTask(MediaDetails::read(URL::fromString(QStringLiteral("https://example.invalid/a.mp4")),
                                                 typeNamed("video/mp4")))
                    .isEmpty());
}

// A listening loopback socket: whether anyone tried to connect to it.
struct Listener {
    int fd = -1;
    // Stays 0 unless socket, bind, listen and getsockname all succeed, which is why the test
    // asserts a port above 0 before using it.
    int port = 0;
    Listener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The zeroed port asks the kernel for a free one, and getsockname then reads back which it
        // chose.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool wasCalled() const
    {
        // The kernel completes connections to a listening socket by itself, so one made earlier is
        // still queued here. The socket is non-blocking, so an empty queue gives -1 at once
        // instead of waiting.
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0)
            ::close(peer);
        return peer >= 0;
    }
};

// Opens of the watched files, seen through inotify.
struct OpenWatch {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    explicit OpenWatch(const std::vector<std::string>& paths)
    {
        // The paths must exist by now, because inotify watches the file found at the time of the
        // call.
        for (const std::string& path : paths)
            inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { ::close(fd); }
    bool sawOpen() const
    {
        alignas(inotify_event) char buffer[4096];
        // Reading takes the events out of the queue, so a later call reports newer ones. With none
        // pending the non-blocking read fails and the answer is false.
        return ::read(fd, buffer, sizeof buffer) > 0;
    }
};

TEST_F(MediaFiles, PlaylistsAndConcatListsAreNeverFollowed)
{
    tree->file("secret.ts", contents(sample("film.mp4")));
    // A pipe without a writer: a reader that followed the list and opened it in the ordinary way
    // would hang.
    tree->fifo("blocking.ts");
    Listener listener;
    ASSERT_GT(listener.port, 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(listener.port) + "/segment.ts";
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                 "#EXTINF:2.0,\nsecret.ts\n#EXTINF:2.0,\nblocking.ts\n#EXTINF:2.0,\n"
                               + address + "\n#EXT-X-ENDLIST\n";
    const std::string list = "ffconcat version 1.0\nfile 'secret.ts'\nfile 'blocking.ts'\nfile '" + address + "'\n";
    // Named and typed as films, as a file crafted to pass for one would be.
    tree->file("playlist.m3u8", playlist);
    tree->file("playlist.mp4", playlist);
    tree->file("list.ffconcat", list);
    tree->file("list.mkv", list);

    // Created after the files are written, because writing them opens them too and would be
    // reported.
    OpenWatch watch({tree->path("secret.ts"), tree->path("blocking.ts")});
    for (const char* name : {"playlist.m3u8", "playlist.mp4", "list.ffconcat", "list.mkv"}) {
        EXPECT_EQ(MediaContainer::open(url(name), {}), nullptr) << name;
        EXPECT_TRUE(details(name, "video/mp4").isEmpty()) << name;
        EXPECT_EQ(info(name, "video/x-matroska"), MediaInfo {}) << name;
    }
    EXPECT_FALSE(watch.sawOpen());
    EXPECT_FALSE(listener.wasCalled());

    // The same playlist opened by FFmpeg's own tool does read the file it names, so the watch
    // above would have seen it.
    const std::string ffprobe = toolPath("ffprobe");
    if (ffprobe.empty())
        GTEST_SKIP() << "no ffprobe to show that the playlist would be followed";
    // Leaves out the pipe and the address, since ffprobe does follow the list and would wait on
    // the pipe.
    tree->file("only-secret.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nsecret.ts\n#EXT-X-ENDLIST\n");
    runQuietly({ffprobe, "-v", "quiet", tree->path("only-secret.m3u8")});
    EXPECT_TRUE(watch.sawOpen());
}

// Truncated and bit-flipped films and sounds are read without crashing, and what is read from
// them still keeps the records' promises.
TEST_F(MediaFiles, DamagedFilesNeverCrashTheReader)
{
    // A fixed seed makes a failing sample come back on the next run with the same standard
    // library.
    std::mt19937 random(20261214);
    int reads = 0;
    for (const char* name : {"film.mp4", "film.mkv", "song.mp3"}) {
        const std::string original = contents(sample(name));
        ASSERT_FALSE(original.empty()) << name;
        std::vector<std::string> samples;
        // Eleven fixed cuts, from an empty file to one that lacks its last byte. For an original
        // shorter than 100 bytes the subtraction would wrap around, and std::min then gives the
        // whole file.
        for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(12), std::size_t(100),
                                std::size_t(1000), std::size_t(4096), original.size() / 3, original.size() / 2,
                                original.size() - 100, original.size() - 1})
            samples.push_back(original.substr(0, std::min(cut, original.size())));
        for (int i = 0; i < 14; ++i)
            samples.push_back(original.substr(0, std::uniform_int_distribution<std::size_t>(0, original.size())(random)));
        for (int i = 0; i < 40; ++i) {
            std::string flipped = original;
            // Headers are where the parsing is: most flips land in the first 4 KiB.
            const std::size_t span = i % 4 == 0 ? flipped.size() : std::min<std::size_t>(flipped.size(), 4096);
            // One to eight flips: i = 0 makes one anywhere in the file, i = 9 makes two within the
            // first 4096 bytes.
            const int flips = 1 + i % 8;
            for (int f = 0; f < flips; ++f)
                flipped[std::uniform_int_distribution<std::size_t>(0, span - 1)(random)] ^=
                    char(1 << std::uniform_int_distribution<int>(0, 7)(random));
            samples.push_back(std::move(flipped));
        }
        const std::string path = tree->path(std::string("damaged-") + name);
        for (const std::string& sample : samples) {
            write(path, sample);
            // Called directly, without a MIME type or a task, so every damaged sample reaches the
            // parser whatever its name.
            const MediaDetails found = MediaDetails::readAudiovisual(URL::fileURL(path), {});
            ++reads;
            if (found.basic.duration) {
                EXPECT_TRUE(std::isfinite(*found.basic.duration) && *found.basic.duration >= 0);
            }
            EXPECT_EQ(found.basic.width.has_value(), found.basic.height.has_value());
            if (found.basic.width) {
                EXPECT_TRUE(*found.basic.width > 0 && *found.basic.width < 1'000'000);
                EXPECT_TRUE(*found.basic.height > 0 && *found.basic.height < 1'000'000);
            }
            if (found.audio && found.audio->channels) {
                EXPECT_TRUE(*found.audio->channels >= 1 && *found.audio->channels <= 256);
            }
            // Tests whether the optional is set, not whether the list has entries; an empty list
            // passes through the loop untouched.
            if (const auto& chapters = found.navigation.chapters) {
                EXPECT_LE(chapters->size(), MediaNavigation::chapterLimit);
                for (std::size_t i = 1; i < chapters->size(); ++i)
                    EXPECT_LE((*chapters)[i - 1].start, (*chapters)[i].start);
            }
        }
    }
    // 11 fixed cuts, 14 random cuts and 40 flipped copies make 65 reads for each of the three
    // originals; a loop that silently ran short would show here.
    EXPECT_EQ(reads, 3 * 65);
}

} // namespace
