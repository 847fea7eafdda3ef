// Archive listings through the service and its confined worker beside `bsdtar -tvf` and `7zz l`
// on the same files (a zip and a tar.gz of 50,000 small entries each, a tar.xz of 1 GiB of
// content), in interleaved rounds; and the round trip of a request whose worker ends at once
// beside spawning and reaping the same worker program directly (the floor). Prints medians, the
// ratios with their min–max, and whether each goal is met.
// Usage: ArchiveListBench [rounds]   (needs bsdtar, tar, zip and 7zz on the PATH)

#include "ArchiveClient/ArchiveService.h"
#include "ArchiveClient/ReadWorker.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileReadSource.h"
#include "Platform/MessageService.h"
#include "PeerRatios.h"
#include "TestSupport/RunQuietly.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vf::bench::median;
using vf::bench::millisecondsOf;
using vf::bench::report;
using vf::test::runQuietly;

namespace {

bool listOurs(const std::string& path)
{
    const vf::FileReadSource source(vf::URL::fileURL(path));
    const vf::ArchiveReadListing listing = vf::ArchiveReader::list(source, std::chrono::seconds(120), {});
    return std::holds_alternative<vf::ArchiveReadListing::Complete>(listing.end) && !listing.records.empty();
}

// Spawns the worker with the request on its input and the archive as descriptor 3, and reaps it.
bool spawnAndWait(const std::string& worker, const std::string& archive)
{
    int request[2];
    if (::pipe2(request, O_CLOEXEC) != 0)
        return false;
    const char header[9] = {};
    (void)!::write(request[1], header, sizeof header);
    ::close(request[1]);
    const int file = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, request[0], 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, file, 3);
    char* argv[] = {const_cast<char*>(worker.c_str()), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = 0;
    const bool spawned = ::posix_spawn(&pid, worker.c_str(), &actions, nullptr, argv, environment) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(request[0]);
    ::close(file);
    int status = 0;
    return spawned && ::waitpid(pid, &status, 0) == pid;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderTemplate[] = "/tmp/vf-archive-bench.XXXXXX";
    const fs::path folder = ::mkdtemp(folderTemplate);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::string root = folder.string();
    const bool made = runQuietly({"/bin/sh", "-c",
        "cd '" + root + "' && mkdir small && cd small && seq -f e%g.txt 50000 | xargs -n 5000 sh -c "
        "'for f; do echo \"$f\" > \"$f\"; done' sh && zip -q -r ../small.zip . "
        "&& seq -f e%g.txt 50000 | tar -czf ../small.tar.gz -T - && cd .. && rm -rf small "
        "&& mkdir big && yes 'some compressible text of a big file' | head -c 1073741824 > big/content "
        "&& bsdtar -cJf big.tar.xz -C big content && rm -rf big"});
    if (!made) {
        std::printf("could not make the archives (bsdtar, tar, zip and 7zz are needed)\n");
        return 1;
    }
    bool ok = true;
    for (const char* name : {"small.zip", "small.tar.gz", "big.tar.xz"}) {
        const std::string path = root + "/" + name;
        std::vector<double> ours, bsdtar, sevenZip;
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(millisecondsOf([&] { return listOurs(path); }, ok));
            bsdtar.push_back(millisecondsOf([&] { return runQuietly({"bsdtar", "-tvf", path}); }, ok));
            sevenZip.push_back(millisecondsOf([&] { return runQuietly({"7zz", "l", path}); }, ok));
        }
        std::printf("%s: 7zz l %.1f ms\n", name, median(sevenZip));
        report(name, ours, bsdtar, "bsdtar -tvf", 0.9);
    }

    const vf::ArchiveService::Address address{*vf::MessageService::privateFolder() + "/archive-service",
                                              vf::ReadWorker::selectedRoute().executable};
    const std::string worker = fs::path(address.executable).parent_path() / "vellfiles-archive-worker";
    const std::string archive = root + "/small.zip";
    const vf::ArchiveService::Secret shortRequest(std::string(9, '\0'));
    std::vector<double> trips, floors;
    for (int round = 0; round < std::max(rounds, 20); ++round) {
        trips.push_back(millisecondsOf([&] {
            const int file = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
            const auto reply = vf::ArchiveService::send(shortRequest, {}, address, file, std::chrono::seconds(30),
                                                        vf::ArchiveService::outputLimit, vf::ArchiveService::Worker::archive, {});
            ::close(file);
            return reply.status == 43;
        }, ok));
        floors.push_back(millisecondsOf([&] { return spawnAndWait(worker, archive); }, ok));
    }
    report("round trip of a worker that ends at once", trips, floors, "posix_spawn + wait", 1.5);

    vf::bench::stopService(address.socket);
    fs::remove_all(folder);
    if (!ok)
        std::printf("a listing or a peer failed\n");
    return ok ? 0 : 1;
}
