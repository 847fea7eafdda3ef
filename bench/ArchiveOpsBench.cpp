// Extraction and compressing through the program's archiver beside the usual tools on the same
// disk: a zip of 10,000 small files and a zip holding one 1 GiB file extracted beside `unzip -q`
// (and `bsdtar -xf`, which examines nothing), and the 10,000-file tree compressed beside
// `zip -r -q`. Interleaved rounds; prints the medians, the ratios with their min–max, and whether
// each goal is met.
// Usage: ArchiveOpsBench [rounds] [folder]   (default 3 rounds in $TMPDIR or /var/tmp; the goals are
// stated for ext4: the file system is printed)

#include "Archives/ArchiveReader.h"
#include "Archives/Archiver.h"
#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Platform/MessageService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "PeerRatios.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/RunQuietly.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/vfs.h>
#include <vector>

namespace fs = std::filesystem;
using vf::bench::median;
using vf::bench::millisecondsOf;
using vf::bench::report;
using vf::test::runQuietly;

namespace {

// A fresh empty folder to extract into; what an earlier run left there goes first.
std::string fresh(const std::string& path)
{
    fs::remove_all(path);
    fs::create_directory(path);
    return path;
}

bool extractOurs(const std::string& archive, const std::string& into)
{
    try {
        const vf::URL url = vf::URL::fileURL(archive);
        vf::Archiver::Control control;
        vf::Archiver::extract(url, vf::Archiver::inspect(url), vf::URL::fileURL(into, true), control);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool compressOurs(const std::string& item, std::string& made)
{
    try {
        vf::Archiver::Control control;
        const vf::ArchiveCache archives(vf::SecureStorage::Context::shared());
        made = vf::Archiver::compress({vf::URL::fileURL(item, true)}, vf::CopyProviders(), archives, control).path();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The archive cache's place (asked by Compress) is a throw-away one here.
    vf::ThrowAwayStores::allow();
    vf::ThrowAwayStores::postOn([]() -> vf::NotificationCenter& { return vf::NotificationCenter::shared(); });
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* base = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/var/tmp");
    std::string folderTemplate = std::string(base) + "/vf-archive-ops.XXXXXX";
    if (!::mkdtemp(folderTemplate.data())) {
        std::printf("could not make a folder in %s\n", base);
        return 1;
    }
    const std::string root = folderTemplate;
    ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    struct statfs disk {};
    ::statfs(root.c_str(), &disk);
    std::printf("disk of %s: %s\n", root.c_str(), disk.f_type == 0xEF53 ? "ext4" : "not ext4 (the goals are for ext4)");
    const bool made = runQuietly({"/bin/sh", "-c",
        "cd '" + root + "' && mkdir small && cd small && seq -f e%g.txt 10000 | xargs -n 2000 sh -c "
        "'for f; do echo \"$f\" > \"$f\"; done' sh && cd .. && zip -q -r small.zip small "
        "&& mkdir big && yes 'some compressible text of a big file' | head -c 1073741824 > big/content "
        "&& (cd big && zip -q ../big.zip content) && rm -rf big"});
    if (!made) {
        std::printf("could not make the archives (zip, unzip and bsdtar are needed)\n");
        return 1;
    }
    bool ok = true;
    const std::string out = root + "/out";
    for (const char* name : {"small.zip", "big.zip"}) {
        const std::string path = root + "/" + name;
        std::vector<double> ours, unzip, bsdtar;
        for (int round = 0; round < rounds; ++round) {
            // Clearing the folder is not timed.
            fresh(out);
            ours.push_back(millisecondsOf([&] { return extractOurs(path, out); }, ok));
            fresh(out);
            unzip.push_back(millisecondsOf([&] { return runQuietly({"unzip", "-q", path, "-d", out}); }, ok));
            fresh(out);
            bsdtar.push_back(millisecondsOf([&] { return runQuietly({"bsdtar", "-xf", path, "-C", out}); }, ok));
        }
        report((std::string("extract ") + name).c_str(), ours, unzip, "unzip -q", 0.9);
        report((std::string("extract ") + name).c_str(), ours, bsdtar, "bsdtar -xf", std::nullopt);
    }
    fs::remove_all(out);

    std::vector<double> ours, zip;
    for (int round = 0; round < rounds; ++round) {
        std::string made;
        ours.push_back(millisecondsOf([&] { return compressOurs(root + "/small", made); }, ok));
        fs::remove(made);
        zip.push_back(millisecondsOf([&] { return runQuietly({"/bin/sh", "-c", "cd '" + root + "' && zip -r -q peer.zip small"}); }, ok));
        fs::remove(root + "/peer.zip");
    }
    report("compress 10,000 small files", ours, zip, "zip -r -q", 1.0);

    vf::bench::stopService(*vf::MessageService::privateFolder() + "/archive-service");
    fs::remove_all(root);
    if (!ok)
        std::printf("an extraction, a compression or a peer failed\n");
    return ok ? 0 : 1;
}
