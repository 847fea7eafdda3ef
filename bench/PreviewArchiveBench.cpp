// One stored member of a zip, 4 KiB short of 256 MiB (the worker's stream holds at most 256 MiB,
// its record header included), extracted for the preview panel: streamed from the archive
// service's confined worker into a private lease, beside `bsdtar -xOf a.zip member > file` on the
// same disk, in interleaved rounds. Prints the medians, the ratio with its min–max, whether the
// goal is met, and how far resident memory rose above idle while ours ran.
// Usage: PreviewArchiveBench [rounds=5] [folder=/tmp]   (needs zip and bsdtar)

#include "Files/FileReadSource.h"
#include "Platform/MessageService.h"
#include "Platform/URL.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Previewing/PreviewArchiveLease.h"
#include "Support/OwnThread.h"

#include "PeerRatios.h"
#include "TestSupport/RunQuietly.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using vf::bench::millisecondsOf;
using vf::test::runQuietly;

namespace {

constexpr std::int64_t memberSize = 256 * 1024 * 1024 - 4096;
constexpr double goal = 1.1;
constexpr std::int64_t memoryGoal = 64 * 1024 * 1024;

std::int64_t residentBytes()
{
    std::ifstream status("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    status >> pages >> resident;
    return resident * std::int64_t(::sysconf(_SC_PAGESIZE));
}

// Incompressible bytes, so the disk does the same work for both.
bool makeArchive(const std::string& folder)
{
    const std::string script = "cd '" + folder + "' && head -c " + std::to_string(memberSize)
        + " /dev/urandom > member.bin && zip -q -0 a.zip member.bin && rm member.bin";
    return runQuietly({"/bin/sh", "-c", script});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string place = argc > 2 ? argv[2] : "/tmp";
    std::string folderTemplate = place + "/vf-preview-archive-bench.XXXXXX";
    const fs::path folder = ::mkdtemp(folderTemplate.data());
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    if (!makeArchive(folder.string())) {
        std::printf("could not make the archive (zip is needed)\n");
        return 1;
    }
    const std::string archive = folder.string() + "/a.zip";
    const vf::URL base = vf::URL::fileURL(folder.string() + "/caches/Previews.noindex", true);
    const vf::FileReadSource source(vf::URL::fileURL(archive));
    const std::int64_t idle = residentBytes();
    std::atomic<std::int64_t> peak = idle;
    std::atomic<bool> measuring = true;
    std::thread sampler([&] {
        while (measuring) {
            peak = std::max<std::int64_t>(peak, residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    auto ours = [&] {
        try {
            // A preview's copy: counted against the budget, pre-sized, written chunk by chunk.
            const auto lease = vf::PreviewArchiveLease::stream({"member.bin"}, base, source, std::nullopt, true,
                                                               &vf::PreviewArchiveAccess::workerStream);
            const bool whole = fs::file_size(lease->url().path()) == std::uintmax_t(memberSize);
            lease->retainForClipboard();   // removed below, not on a thread of its own while timing
            fs::remove_all(lease->root().path());
            return whole;
        } catch (const std::exception& error) {
            std::printf("ours failed: %s\n", error.what());
            return false;
        }
    };
    const std::string out = folder.string() + "/peer.bin";
    auto theirs = [&] {
        const bool done = runQuietly({"/bin/sh", "-c", "bsdtar -xOf '" + archive + "' member.bin > '" + out + "'"});
        fs::remove(out);
        return done;
    };

    bool ok = true;
    // A first pass of each starts the service and brings the archive into the page cache.
    millisecondsOf(ours, ok);
    millisecondsOf(theirs, ok);
    std::vector<double> ourTimes, theirTimes;
    for (int round = 0; round < rounds; ++round) {
        ourTimes.push_back(millisecondsOf(ours, ok));
        theirTimes.push_back(millisecondsOf(theirs, ok));
    }
    measuring = false;
    sampler.join();
    if (!ok) {
        std::printf("a run failed: no figures\n");
        vf::bench::stopService(*vf::MessageService::privateFolder() + "/archive-service");
        fs::remove_all(folder);
        return 1;
    }
    std::printf("one stored member of 256 MiB less 4 KiB, %d rounds, on %s\n", rounds, place.c_str());
    vf::bench::report("extracting into a lease", ourTimes, theirTimes, "bsdtar -xOf > file", goal);
    const std::int64_t rise = peak - idle;
    std::printf("resident memory above idle: %.1f MiB; goal < 64 MiB: %s\n", double(rise) / (1024 * 1024),
                rise < memoryGoal ? "met" : "not met");
    vf::bench::printLoad();
    vf::bench::stopService(*vf::MessageService::privateFolder() + "/archive-service");
    vf::OwnThread::settle(std::chrono::seconds(5));
    fs::remove_all(folder);
    return 0;
}
