// Container copies against Podman's own command line, on the Podman service of the tests: the
// first listing of a 10,000-file folder into placeholders (the shell listing, then apply into an
// empty copy folder) beside `podman exec web ls -la`, and fetching a 200 MiB tree (writeTree into
// an empty copy folder) beside `podman cp web:/big <dir>`. Interleaved rounds, each side into a
// fresh folder; prints the machine's load, each goal and whether it is met, and for comparison
// the shell listing alone beside `ls -la` and the least 10,000 placeholders cost on the copy's
// disk. Argument: rounds (default 7).
#include "ContainerEngine/ContainerAPI.h"
#include "Containers/ContainerListing.h"
#include "Containers/CopyWriter.h"
#include "PeerRatios.h"
#include "TestSupport/PodmanEngine.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vf;
namespace fs = std::filesystem;

namespace {

constexpr int kListed = 10'000;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 10;
constexpr std::size_t kFileBytes = 1 << 20;   // 200 files of 1 MiB: 200 MiB

// Data that no layer on the way turns into holes or compresses away.
bool writeTree(const std::string& root)
{
    std::string block(kFileBytes, '\0');
    unsigned state = 12345;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string dir = root + "/f" + std::to_string(folder);
        fs::create_directories(dir);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            for (char& c : block)
                c = char((state = state * 1103515245u + 12345u) >> 24);
            std::ofstream out(dir + "/file" + std::to_string(file) + ".bin", std::ios::binary);
            out.write(block.data(), std::streamsize(block.size()));
            if (!out)
                return false;
        }
    }
    return true;
}

bool writeListedFolder(const std::string& root)
{
    fs::create_directories(root);
    for (int i = 0; i < kListed; ++i) {
        std::ofstream out(root + "/item" + std::to_string(i) + ".txt");
        out << "item " << i << '\n';
        if (!out)
            return false;
    }
    return true;
}

// The least a placeholder costs on the copy's disk: each name created empty, sized and dated, as
// the listing's placeholders are, in a fresh folder; no listing, no checks.
bool createBare(const std::string& folder)
{
    fs::create_directories(folder);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    bool ok = true;
    for (int i = 0; ok && i < kListed; ++i) {
        const std::string name = "item" + std::to_string(i) + ".txt";
        const int file = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        ok = file >= 0 && ::ftruncate(file, 12) == 0 && ::futimens(file, times) == 0;
        if (file >= 0)
            ::close(file);
    }
    ::close(dir);
    return ok;
}

std::size_t countBelow(const std::string& folder)
{
    std::error_code error;
    return std::size_t(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}

// Our side and the peer's in turns, who goes first changing every round so that neither side
// always meets a warm or a busy engine; `reset` runs before each turn, outside the timing.
void interleave(int rounds, const std::function<bool()>& ours, const std::function<bool()>& theirs,
                const std::function<void()>& reset, std::vector<double> times[2], bool& ok)
{
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            reset();
            const bool oursFirst = (round + turn) % 2 == 0;
            times[oursFirst ? 0 : 1].push_back(bench::millisecondsOf(oursFirst ? ours : theirs, ok));
        }
    }
}

// Bytes of the regular files below `root`: what arrived.
std::uintmax_t bytesBelow(const std::string& root)
{
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (const auto& item : fs::recursive_directory_iterator(root, error))
        if (item.is_regular_file(error))
            bytes += item.file_size(error);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QString reason;
    const std::unique_ptr<test::PodmanEngine> podman = test::PodmanEngine::start(reason);
    if (!podman) {
        std::printf("skipped: no Podman engine: %s\n", qPrintable(reason));
        return 0;
    }
    const std::string listed = podman->folder() + "/many";
    const std::string source = podman->folder() + "/big";
    if (!writeListedFolder(listed) || !podman->podman({"cp", QString::fromStdString(listed), "web:/many"}, &reason)
        || !writeTree(source) || !podman->podman({"cp", QString::fromStdString(source), "web:/big"}, &reason)) {
        std::printf("failed: the container's folders could not be put in place: %s\n", qPrintable(reason));
        return 1;
    }
    const std::uintmax_t expected = std::uintmax_t(kFolders) * kFilesPerFolder * kFileBytes;
    const ContainerEngine engine {podman->socket(), QStringLiteral("Podman"), QStringLiteral("1.41")};
    QString id;
    for (const ContainerInfo& info : ContainerAPI::containers(engine))
        if (info.name == "web")
            id = info.id;
    const std::string ours = podman->folder() + "/ours";
    const std::string theirs = podman->folder() + "/theirs";
    const auto reset = [&] {
        fs::remove_all(ours);
        fs::remove_all(theirs);
    };

    // The shell listing and the placeholders are timed apart too, to tell where the time goes.
    std::vector<double> applying;
    const auto listOurs = [&] {
        fs::create_directories(ours + "/many");
        const std::vector<ListedEntry> entries = ContainerListing::viaShell(engine, id, "/many");
        bool applied = true;
        applying.push_back(bench::millisecondsOf(
            [&] {
                CopyWriter::apply(entries, {}, URL::fileURL(ours + "/many", true), "/many", URL::fileURL(ours, true),
                                  std::nullopt);
                return true;
            },
            applied));
        return countBelow(ours + "/many") == std::size_t(kListed);
    };
    const auto listTheirs = [&] {
        const std::optional<QByteArray> out = podman->podman({"exec", "web", "ls", "-la", "/many"});
        return out && out->count('\n') > kListed;
    };
    const auto fetchOurs = [&] {
        fs::create_directories(ours);
        StopFlag stop;
        CopyWriter::writeTree(engine, id, "/big", URL::fileURL(ours, true), stop);
        return bytesBelow(ours) == expected;
    };
    const auto fetchTheirs = [&] {
        return podman->podman({"cp", "web:/big", QString::fromStdString(theirs)}) && bytesBelow(theirs) == expected;
    };
    std::vector<double> listing[2], fetching[2], bare;
    bool ok = true;
    interleave(rounds, listOurs, listTheirs, reset, listing, ok);
    for (int round = 0; round < rounds; ++round) {
        reset();
        bare.push_back(bench::millisecondsOf([&] { return createBare(ours + "/bare"); }, ok));
    }
    interleave(rounds, fetchOurs, fetchTheirs, reset, fetching, ok);
    if (!ok) {
        std::printf("failed: a listing or a fetch did not bring the whole folder\n");
        return 1;
    }
    vf::bench::printLoad();
    std::printf("%d rounds, interleaved\n", rounds);
    bench::report("first listing of a 10,000-file folder into placeholders", listing[0], listing[1],
                  "podman exec ls -la", 1.5);
    std::printf("  of which the placeholders (apply): %.1f ms, the shell listing the rest\n", bench::median(applying));
    std::vector<double> shellOnly;
    for (std::size_t i = 0; i < listing[0].size() && i < applying.size(); ++i)
        shellOnly.push_back(listing[0][i] - applying[i]);
    bench::report("  the shell listing alone", shellOnly, listing[1], "podman exec ls -la", std::nullopt);
    const auto [low, high] = std::minmax_element(bare.begin(), bare.end());
    std::printf("  creating %d bare sized and dated files on the copy's disk (the placeholders' floor): "
                "%.1f ms (%.1f–%.1f), %.2f of podman exec ls -la (for comparison)\n",
                kListed, bench::median(bare), *low, *high, bench::median(bare) / bench::median(listing[1]));
    bench::report("fetch a 200 MiB tree", fetching[0], fetching[1], "podman cp", 1.0);
    return 0;
}
