// The confined workers beside the tools a user would run for the same answer, each as a whole
// process, in interleaved rounds: a storyboard of a 5-minute 1080p H.264 film beside eight
// `ffmpeg -ss T -i f -frames:v 1 -vf scale=256:-2` runs; the waveform of a 30-minute MP3 beside
// `ffmpeg -i f -f null -` (the decode floor); a 200-row page of a 1 GB SQLite file beside
// `sqlite3 -readonly` running the same query. Prints medians, the median ratio with its min–max,
// and each goal with met or not met.
// Usage: MediaAnalysisBench [rounds]   (needs ffmpeg with libx264 and libmp3lame, and sqlite3)

#include "MediaProtocol/MediaProtocol.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunQuietly.h"
#include "WorkerFormats/TableFormats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vf::test::runQuietly;

namespace {

double seconds(const std::function<bool()>& work, bool& ok)
{
    const auto start = Clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool worker(const char* program, const std::string& file, const std::string& request)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const vf::test::ProgramRun run = vf::test::runProgram({program}, request, fd);
    ::close(fd);
    return run.status == 0 && !run.output.empty();
}

std::string encoded(const vf::MediaAnalysisRequest& request)
{
    const vf::MediaByteBuffer bytes = request.encoded();
    return std::string(bytes.begin(), bytes.end());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Pair {
    const char* name;
    double goal;   // ours / theirs at most
    std::function<bool()> ours;
    std::function<bool()> theirs;
};

struct Times {
    std::vector<double> ours, theirs;
    bool ok = true;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = fs::temp_directory_path() / ("vf-analysis-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string film = (folder / "film.mp4").string();
    const std::string song = (folder / "song.mp3").string();
    const std::string database = (folder / "big.sqlite").string();
    std::fprintf(stderr, "making a 5-minute 1080p film, a 30-minute MP3 and a 1 GB database…\n");
    const bool made =
        runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25:duration=300", "-c:v",
                    "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", film})
        && runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1800", "-c:a",
                       "libmp3lame", "-b:a", "128k", song})
        && runQuietly({"sqlite3", database,
                       "PRAGMA page_size=65536; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB); "
                       "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000000) "
                       "INSERT INTO t SELECT n, 'row ' || n, randomblob(1000) FROM c;"});
    if (!made) {
        std::fprintf(stderr, "could not make the files (ffmpeg with libx264 and libmp3lame, and sqlite3 needed)\n");
        fs::remove_all(folder);
        return 1;
    }

    const std::string storyboard = encoded(vf::MediaAnalysisRequest(vf::MediaAnalysisRequest::Storyboard {}, "public.mpeg-4"));
    const std::string waveform = encoded(vf::MediaAnalysisRequest(vf::MediaAnalysisRequest::Waveform {}, "public.mp3"));
    const std::string page = *vf::TableFormats::encodeRequest({vf::TableFormats::Mode::rows, "t", 0});
    constexpr int pageRuns = 20;
    Pair pairs[] = {
        {"storyboard (8 frames) vs 8 ffmpeg frame runs", 0.5,
         [&] { return worker(VF_MEDIA_WORKER, film, storyboard); },
         [&] {
             bool ok = true;
             for (int i = 0; i < 8; ++i)
                 ok = ok && runQuietly({"ffmpeg", "-nostdin", "-y", "-ss", std::to_string(300.0 * (i + 0.5) / 8), "-i",
                                        film, "-frames:v", "1", "-vf", "scale=256:-2", "-f", "image2pipe", "-c:v", "rawvideo",
                                        "-"});
             return ok;
         }},
        {"waveform of 30 minutes vs ffmpeg -f null decode", 1.2,
         [&] { return worker(VF_MEDIA_WORKER, song, waveform); },
         [&] { return runQuietly({"ffmpeg", "-nostdin", "-i", song, "-f", "null", "-"}); }},
        // A page takes a few milliseconds: each round times 20 of them on either side, so that one
        // scheduling delay of a loaded machine does not make the round's ratio.
        {"20 200-row pages of 1 GB vs 20 sqlite3 -readonly", 1.0,
         [&] {
             bool ok = true;
             for (int i = 0; i < pageRuns; ++i)
                 ok = worker(VF_TABLE_WORKER, database, page) && ok;
             return ok;
         },
         [&] {
             bool ok = true;
             for (int i = 0; i < pageRuns; ++i)
                 ok = runQuietly({"sqlite3", "-readonly", database, "SELECT * FROM \"t\" LIMIT 201 OFFSET 0"}) && ok;
             return ok;
         }},
    };
    constexpr std::size_t pairCount = std::size(pairs);
    Times times[pairCount];
    for (Pair& pair : pairs) {
        pair.ours();   // warm the page cache
        pair.theirs();
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t p = 0; p < pairCount; ++p) {
            Times& t = times[p];
            // The order turns each round, so neither side always runs first.
            if (round % 2 == 0) {
                t.ours.push_back(seconds(pairs[p].ours, t.ok));
                t.theirs.push_back(seconds(pairs[p].theirs, t.ok));
            } else {
                t.theirs.push_back(seconds(pairs[p].theirs, t.ok));
                t.ours.push_back(seconds(pairs[p].ours, t.ok));
            }
        }
    }
    std::printf("media and table workers beside their tools, %d interleaved rounds, seconds\n", rounds);
    for (std::size_t p = 0; p < pairCount; ++p) {
        const Pair& pair = pairs[p];
        const Times& t = times[p];
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(t.ours[std::size_t(r)] / t.theirs[std::size_t(r)]);
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        const double ratio = median(ratios);
        std::printf("  %-50s ours %.3f  theirs %.3f  ratio median %.2f× (min %.2f×, max %.2f×)%s\n", pair.name,
                    median(t.ours), median(t.theirs), ratio, *low, *high, t.ok ? "" : "  (a run failed)");
        std::printf("    goal: at most %.1f× — %s\n", pair.goal, t.ok && ratio <= pair.goal ? "met" : "not met");
    }
    fs::remove_all(folder);
    return 0;
}
