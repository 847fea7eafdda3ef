// Container copies against Podman's own command line, on the Podman service of the tests:
// fetching a 200 MiB tree (writeTree into an empty copy folder) beside `podman cp web:/big <dir>`.
// Interleaved rounds, each side into a fresh folder; prints the machine's load, the goal and
// whether it is met. Argument: rounds (default 7).
#include "ContainerEngine/ContainerAPI.h"
#include "Containers/CopyWriter.h"
#include "PeerRatios.h"
#include "TestSupport/PodmanEngine.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vf;
namespace fs = std::filesystem;

namespace {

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

void printLoad()
{
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    load >> one >> five;
    std::printf("machine load (1 and 5 minutes): %s %s; other work shares the machine\n", one.c_str(), five.c_str());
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
    const std::string source = podman->folder() + "/big";
    if (!writeTree(source) || !podman->podman({"cp", QString::fromStdString(source), "web:/big"}, &reason)) {
        std::printf("failed: the tree could not be put in place: %s\n", qPrintable(reason));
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

    const auto fetchOurs = [&] {
        fs::create_directories(ours);
        StopFlag stop;
        CopyWriter::writeTree(engine, id, "/big", URL::fileURL(ours, true), stop);
        return bytesBelow(ours) == expected;
    };
    const auto fetchTheirs = [&] {
        return podman->podman({"cp", "web:/big", QString::fromStdString(theirs)}) && bytesBelow(theirs) == expected;
    };
    std::vector<double> oursTimes, theirsTimes;
    bool ok = true;
    // Who goes first changes every round, so neither side always meets a warm or a busy engine.
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            fs::remove_all(ours);
            fs::remove_all(theirs);
            if ((round + turn) % 2 == 0)
                oursTimes.push_back(bench::millisecondsOf(fetchOurs, ok));
            else
                theirsTimes.push_back(bench::millisecondsOf(fetchTheirs, ok));
        }
    }
    if (!ok) {
        std::printf("failed: a fetch did not bring the whole tree\n");
        return 1;
    }
    printLoad();
    std::printf("%d rounds, interleaved\n", rounds);
    bench::report("fetch a 200 MiB tree", oursTimes, theirsTimes, "podman cp", 1.0);
    return 0;
}
