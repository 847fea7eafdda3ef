// Media facts of 100 short MP4 films: time per file of our reader beside libavformat called in this
// process the usual way (by path, every format, full stream analysis), in interleaved rounds.
// Prints medians with the min–max of each and of the ratio, and the goal.
// Usage: MediaFactsBench [rounds]   (needs ffmpeg with libx264 on the PATH to make the films)

#include "Media/MediaDetails.h"
#include "TestSupport/RunQuietly.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vf::test::runQuietly;

namespace {

// Must stay a multiple of 5: makeFilms gives each of the five variants fileCount / 5 copies, and
// main stops unless the total equals this number. 102 would still make only 100 films.
constexpr int fileCount = 100;

// Five different films, each copied to twenty names.
std::vector<std::string> makeFilms(const fs::path& folder)
{
    std::vector<std::string> films;
    for (int variant = 0; variant < 5; ++variant) {
        const std::string source = (folder / ("source" + std::to_string(variant) + ".mp4")).string();
        // Runs from 160x120 for variant 0 to 288x184 for variant 4.
        const std::string size = std::to_string(160 + 32 * variant) + "x" + std::to_string(120 + 16 * variant);
        // One failed run gives up the whole set; main sees the empty list by its size.
        if (!runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=2",
                  "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                  source}))
            return {};
        for (int copy = 0; copy < fileCount / 5; ++copy) {
            // Twenty copies stay below the step of 100, so names run film0 to film19, then film100
            // to film119, and never collide. copy_file throws if its target exists.
            const fs::path film = folder / ("film" + std::to_string(variant * 100 + copy) + ".mp4");
            fs::copy_file(source, film);
            films.push_back(film.string());
        }
    }
    return films;
}

// Returns the mean over one pass of the list, which must not be empty. Adds to found without
// resetting it, so counts build up across rounds.
double ours(const std::vector<std::string>& films, int& found)
{
    const auto start = Clock::now();
    for (const std::string& film : films) {
        const vf::MediaDetails details = vf::MediaDetails::readAudiovisual(vf::URL::fileURL(film), {});
        // Adds 1 only if the duration, a video part and an audio part were all read.
        found += details.basic.duration.has_value() && details.video && details.audio;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(films.size());
}

double plainLibavformat(const std::vector<std::string>& films, int& found)
{
    const auto start = Clock::now();
    for (const std::string& film : films) {
        // Has to be null so that avformat_open_input allocates the context itself. When opening
        // fails the library frees it, so only the success branch closes.
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, film.c_str(), nullptr, nullptr) == 0) {
            // A looser test than the one in ours: the analysis succeeded and the duration is
            // known, whichever streams there are.
            found += avformat_find_stream_info(format, nullptr) >= 0 && format->duration != AV_NOPTS_VALUE;
            avformat_close_input(&format);
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(films.size());
}

struct Series {
    const char* name;
    // One mean per round, in round order; the ratios in main pair both series by this index.
    std::vector<double> perFile;
};

// Sorts its own copy, so the caller's round order survives. Needs at least one value; an even
// count averages the middle two, so 1, 2, 4, 10 gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // atoi yields 0 for text that is no number, and max lifts that to 1, so no series is ever
    // empty.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    av_log_set_level(AV_LOG_QUIET);
    const fs::path folder = fs::temp_directory_path() / ("vf-media-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::vector<std::string> films = makeFilms(folder);
    if (films.size() != fileCount) {
        std::fprintf(stderr, "could not make the films (ffmpeg with libx264 needed)\n");
        fs::remove_all(folder);
        return 1;
    }

    constexpr int kSeries = 2;
    Series series[kSeries] {{"our reader (descriptor, white-lists, no decoders)", {}},
                            {"libavformat defaults (path, full analysis)", {}}};
    int found[kSeries] {};
    // Warm the page cache and the libraries once.
    ours(films, found[0]);
    plainLibavformat(films, found[1]);
    // Drops the warm-up's counts, so a full score equals fileCount * rounds, 700 by default.
    found[0] = found[1] = 0;
    for (int round = 0; round < rounds; ++round) {
        // The order turns each round, so no peer always runs first or last.
        for (int k = 0; k < kSeries; ++k) {
            // Round 0 gives 0 then 1, round 1 gives 1 then 0.
            const int which = (round + k) % kSeries;
            const double t = which == 0 ? ours(films, found[0]) : plainLibavformat(films, found[1]);
            series[which].perFile.push_back(t);
        }
    }

    std::printf("media facts of %d short MP4 films, %d interleaved rounds, microseconds per file\n", fileCount, rounds);
    for (int i = 0; i < kSeries; ++i) {
        const auto [low, high] = std::minmax_element(series[i].perFile.begin(), series[i].perFile.end());
        std::printf("  %-52s median %9.1f  (min %9.1f, max %9.1f)  files read %d/%d\n", series[i].name,
                    median(series[i].perFile), *low, *high, found[i], fileCount * rounds);
    }
    for (int peer = 1; peer < kSeries; ++peer) {
        std::vector<double> ratios;
        // Divides times of the same round, so a slow spell that hits both sides largely cancels
        // out. Above 1 means our reader was faster: 300 µs against 100 µs prints 3.00×.
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(series[peer].perFile[r] / series[0].perFile[r]);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  %s / ours: median %.2f×  (min %.2f×, max %.2f×)\n", series[peer].name, median(ratios), *low,
                    *high);
    }
    std::printf("  goal: none stated\n");
    fs::remove_all(folder);
    return 0;
}
