// The duplicate search beside jdupes -r and fdupes -r on one generated tree, in one run: 20,000
// files holding 2,000 sets of two identical files of 1 to 20 MB, 200 pairs of equal size that
// differ only in the middle, and small files of their own. The big files are sparse (a few
// written blocks that make each set's content its own), so the tree takes little disk while every
// tool still reads every byte. Rounds are interleaved on a warm cache; medians with min–max.
// Ours is the finder over the index's store (the index exists before the user asks); the scan
// that built the store is printed on its own line.
// Usage: DuplicatesBench [folder (default: a new one under /tmp)] [sets (2000)] [rounds (5)] [no-fdupes]
// (fdupes takes longer than the two others together; leave it out to take more rounds.)
#include "PeerRatios.h"

#include "Index/DuplicateFinder.h"
#include "Index/IndexScanner.h"
#include "Index/IndexStore.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int totalFiles = 20'000;
constexpr int nearPairs = 200;

// A sparse file of `size` bytes whose content is decided by `seed`: blocks at the start, the
// middle and the end; `middle` alters only the middle one.
bool sparseFile(const std::string& path, std::int64_t size, std::uint64_t seed, std::uint64_t middle = 0)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, size) == 0;
    char block[4096];
    const std::int64_t offsets[] = {0, size / 2, size - std::int64_t(sizeof block)};
    for (int i = 0; i < 3; ++i) {
        std::mt19937_64 random(seed * 3 + std::uint64_t(i) + (i == 1 ? middle * 1'000'003 : 0));
        for (char& byte : block)
            byte = char(random());
        ok = ok && ::pwrite(fd, block, sizeof block, offsets[i]) == std::int64_t(sizeof block);
    }
    return ::close(fd) == 0 && ok;
}

bool smallFile(const std::string& path, std::uint64_t seed)
{
    std::string bytes(3000 + seed % 2000, '\0');
    std::mt19937_64 random(seed);
    for (char& byte : bytes)
        byte = char(random());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == std::int64_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

// Sets of two copies in different folders; returns the apparent bytes made.
std::int64_t makeTree(const std::string& root, int sets)
{
    std::mt19937_64 random(61);
    std::uniform_int_distribution<std::int64_t> sizes(1'000'000, 20'000'000);
    auto folder = [&root](int n) {
        const std::string path = root + "/d" + std::to_string(n % 200);
        ::mkdir(path.c_str(), 0755);
        return path;
    };
    std::int64_t bytes = 0;
    int made = 0;
    for (int set = 0; set < sets; ++set) {
        const std::int64_t size = sizes(random);
        for (int copy = 0; copy < 2; ++copy) {
            if (!sparseFile(folder(made) + "/set" + std::to_string(set) + "-" + std::to_string(copy) + ".bin", size,
                            std::uint64_t(set)))
                return -1;
            bytes += size;
            ++made;
        }
    }
    for (int pair = 0; pair < nearPairs && made < totalFiles; ++pair) {
        const std::int64_t size = sizes(random);
        for (int copy = 0; copy < 2; ++copy) {
            if (!sparseFile(folder(made) + "/near" + std::to_string(pair) + "-" + std::to_string(copy) + ".bin", size,
                            std::uint64_t(sets + pair), std::uint64_t(copy)))
                return -1;
            bytes += size;
            ++made;
        }
    }
    for (; made < totalFiles; ++made)
        if (!smallFile(folder(made) + "/small" + std::to_string(made) + ".dat", std::uint64_t(made)))
            return -1;
    return bytes;
}

// The number of sets a tool printed: groups of lines separated by blank lines.
int peerSets(const QString& program, const QString& root, bool& ok)
{
    QProcess process;
    process.start(program, {QStringLiteral("-r"), QStringLiteral("-q"), root});
    process.waitForFinished(-1);
    ok = ok && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    int sets = 0;
    bool inSet = false;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty() && !inSet)
            ++sets;
        inSet = !line.isEmpty();
    }
    return sets;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string root = argc > 1 ? argv[1] : std::string();
    const int sets = argc > 2 ? std::atoi(argv[2]) : 2'000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const bool withFdupes = !(argc > 4 && std::string(argv[4]) == "no-fdupes");
    bool own = false;
    if (root.empty()) {
        char pattern[] = "/tmp/vf-duplicates-XXXXXX";
        if (!::mkdtemp(pattern))
            return 1;
        root = pattern;
        own = true;
    }
    const std::int64_t apparent = makeTree(root, sets);
    if (apparent < 0) {
        std::fprintf(stderr, "could not make the tree in %s\n", root.c_str());
        return 1;
    }
    std::printf("tree: %d files, %d sets of copies, %d equal-size pairs that differ, %.1f GB apparent\n", totalFiles,
                sets, nearPairs, double(apparent) / 1e9);
    std::fflush(stdout);
    std::system(("du -sh '" + root + "'").c_str());

    using namespace vf;
    auto store = std::make_shared<IndexStore>();
    bool ok = true;
    const double scan = bench::millisecondsOf(
        [&] {
            std::int32_t rootId = -1;
            store->write([&](IndexStore::Storage& s) { rootId = s.addRoot(root, 0); });
            IndexScanner scanner(store, {}, {});
            scanner.scan({{rootId, root}}, 0);
            store->write([](IndexStore::Storage& s) { s.aggregate(); });
            return true;
        },
        ok);
    std::printf("index scan of the tree: %.1f ms (not counted below)\n", scan);

    std::vector<double> ours, jdupes, fdupes;
    int oursFound = 0, jdupesFound = 0, fdupesFound = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(bench::millisecondsOf(
            [&] {
                const auto groups = DuplicateFinder::find(DuplicateFinder::candidates(*store, DuplicateFinder::defaultMinSize),
                                                          {}, {});
                oursFound = int(groups.size());
                return true;
            },
            ok));
        jdupes.push_back(bench::millisecondsOf(
            [&] {
                jdupesFound = peerSets(QStringLiteral("jdupes"), QString::fromStdString(root), ok);
                return true;
            },
            ok));
        if (withFdupes) {
            fdupes.push_back(bench::millisecondsOf(
                [&] {
                    fdupesFound = peerSets(QStringLiteral("fdupes"), QString::fromStdString(root), ok);
                    return true;
                },
                ok));
            std::printf("round %d: ours %.0f ms, jdupes %.0f ms, fdupes %.0f ms\n", round + 1, ours.back(),
                        jdupes.back(), fdupes.back());
        } else {
            std::printf("round %d: ours %.0f ms, jdupes %.0f ms\n", round + 1, ours.back(), jdupes.back());
        }
        std::fflush(stdout);
    }
    if (withFdupes)
        std::printf("sets found: ours %d, jdupes %d, fdupes %d (made %d)\n", oursFound, jdupesFound, fdupesFound, sets);
    else
        std::printf("sets found: ours %d, jdupes %d (made %d)\n", oursFound, jdupesFound, sets);
    bench::report("duplicate search", ours, jdupes, "jdupes -r", 0.5);
    if (withFdupes)
        bench::report("duplicate search", ours, fdupes, "fdupes -r", std::nullopt);
    bench::printLoad();
    if (own)
        std::filesystem::remove_all(root);
    return ok && oursFound == sets && jdupesFound == sets ? 0 : 1;
}
