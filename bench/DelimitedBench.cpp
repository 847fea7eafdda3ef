// Delimited text pages on a generated 1 GiB CSV of 20 columns: the first page (detection,
// decoding and measuring included) beside `head -n 2001`, the 50th page read from the cursor that
// Next reached it by beside `sed -n '98001,100001p;100001q'` (the read floors of the same rows),
// and sorting a 2,000 × 20 page. One run, interleaved rounds; prints the medians, the ratios with
// their min–max and whether each goal is met.
// Usage: DelimitedBench [rounds=7] [folder for the 1 GiB file=$TMPDIR]

#include "Tables/DelimitedLoader.h"

#include "PeerRatios.h"
#include "TestSupport/RunQuietly.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vf;
using vf::bench::millisecondsOf;
using vf::test::runQuietly;

namespace {

constexpr std::uint64_t fileSize = 1ULL << 30;

// Rows of numbers, decimals, words and dates, every one different, written in large blocks.
bool writeTable(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::string block = "id,name,city,amount,ratio,count,code,date,flag,note,"
                        "a,b,c,d,e,f,g,h,i,j\n";
    std::uint64_t written = 0;
    static const char* const cities[] = {"Zürich", "Lyon", "Porto", "Oslo", "Kraków", "Sevilla", "Gent"};
    char row[512];
    for (std::uint64_t i = 1; written < fileSize; ++i) {
        const unsigned h = unsigned(i * 2654435761u);
        const int n = std::snprintf(row, sizeof row,
                                    "%llu,name %u,%s,%u.%02u,0.%04u,%u,C-%05u,2024-%02u-%02u,%s,\"note, %u\","
                                    "%u,%u,%u,x%u,y%u,%u,%u,z%u,%u,w%u\n",
                                    static_cast<unsigned long long>(i), h % 100000, cities[h % 7], h % 100000,
                                    h % 100, h % 10000, h % 977, h % 99999, 1 + h % 12, 1 + h % 28,
                                    h % 2 ? "true" : "false", h % 5000, h % 7, h % 11, h % 13, h % 17, h % 19,
                                    h % 23, h % 29, h % 31, h % 37, h % 41);
        block.append(row, std::size_t(n));
        if (block.size() > (1 << 20)) {
            written += block.size();
            if (std::fwrite(block.data(), 1, block.size(), file) != block.size())
                return std::fclose(file), false;
            block.clear();
        }
    }
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(argc > 2 ? argv[2] : tmp ? tmp : "/tmp") / "vf-delimited-bench";
    fs::create_directories(folder);
    const std::string path = (folder / "table.csv").string();
    std::printf("writing a 1 GiB CSV of 20 columns...\n");
    if (!writeTable(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const URL url = URL::fileURL(path);

    // Page 49 (the 50th) through the cursors Next hands on; reaching it is not timed.
    std::optional<DelimitedCursor> cursor;
    for (int page = 0; page < 49 && (page == 0 || cursor); ++page)
        cursor = DelimitedLoader::load(url, std::nullopt, cursor).next;
    if (!cursor || cursor->rowOffset != 49 * 2000) {
        std::fprintf(stderr, "the 50th page was not reached\n");
        return 1;
    }
    GridData page = DelimitedLoader::load(url, std::nullopt, std::nullopt).data;

    std::vector<double> firstOurs, firstHead, fiftiethOurs, fiftiethSed, sortTimes;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        firstOurs.push_back(millisecondsOf([&] {
            return DelimitedLoader::load(url, std::nullopt, std::nullopt).data.rows.size() == 2000;
        }, ok));
        firstHead.push_back(millisecondsOf([&] { return runQuietly({"head", "-n", "2001", path}); }, ok));
        fiftiethOurs.push_back(millisecondsOf([&] {
            return DelimitedLoader::load(url, std::nullopt, cursor).data.rows.size() == 2000;
        }, ok));
        fiftiethSed.push_back(
            millisecondsOf([&] { return runQuietly({"sed", "-n", "98001,100001p;100001q", path}); }, ok));
        // Each round a different column, numbers and texts alike, in both directions.
        const int column = round % 20;
        sortTimes.push_back(millisecondsOf([&] {
            return page.orderedRows(column, round % 2 == 0).size() == 2000;
        }, ok));
    }
    fs::remove_all(folder);
    if (!ok) {
        std::fprintf(stderr, "a timed step failed\n");
        return 1;
    }
    std::printf("%d rounds, interleaved\n", rounds);
    vf::bench::report("first page of a 1 GiB CSV", firstOurs, firstHead, "head -n 2001", 3.0);
    vf::bench::report("50th page from its cursor", fiftiethOurs, fiftiethSed, "sed -n '98001,100001p;100001q'", 1.5);
    const double sortMedian = vf::bench::median(sortTimes);
    const auto [low, high] = std::minmax_element(sortTimes.begin(), sortTimes.end());
    std::printf("sorting a 2,000 x 20 page: median %.1f ms (%.1f–%.1f); goal <= 30 ms: %s\n", sortMedian, *low, *high,
                sortMedian <= 30 ? "met" : "not met");
    vf::bench::printLoad();
    return 0;
}
