// One engine copy (optionally followed by its verification), timed inside the process so that
// program start-up is not counted; bench/copy.sh runs it beside `cp -a --reflink=auto`.
//
//     CopyBench copy SOURCE DESTINATION
//     CopyBench copy-plain SOURCE DESTINATION
//     CopyBench copy-verify SOURCE DESTINATION
//     CopyBench perform SOURCE DESTINATION
//     CopyBench evict TREE
//
// "copy-plain" copies without cloning (every byte read and written), as a job does when cloning is
// turned off. "perform" copies the item the way a job does (the per-item flow, with the record a folder keeps
// while it lands), so the two modes side by side give the cost of that flow over the bare copy.
// Prints the seconds taken, then "failed" and the reason when the copy did not come out clean.
// "evict" drops the tree's files from the page cache, as verification does before it reads a copy
// back, so that bench/copy.sh can have the peer's hashing read the copy from the disk too.
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferEngine+Verify.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace {

int evictOne(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type != FTW_F)
        return 0;
    const int file = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0) {
        ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
        ::close(file);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "evict") == 0)
        return ::nftw(argv[2], evictOne, 64, FTW_PHYS) == 0 ? 0 : 1;
    QCoreApplication application(argc, argv);
    const bool perform = argc == 4 && std::strcmp(argv[1], "perform") == 0;
    const bool plain = argc == 4 && std::strcmp(argv[1], "copy-plain") == 0;
    if (argc != 4
        || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "copy-verify") != 0 && !perform && !plain)) {
        std::fputs("usage: CopyBench copy|copy-plain|copy-verify|perform SOURCE DESTINATION | evict TREE\n", stderr);
        return 2;
    }
    const bool verify = std::strcmp(argv[1], "copy-verify") == 0;
    const vf::URL source = vf::URL::fileURL(argv[2]);
    const vf::URL destination = vf::URL::fileURL(argv[3]);
    vf::TransferControl control;
    vf::TransferProgress progress;
    if (perform) {
        const vf::TransferItem item{source, destination, vf::TransferItem::Operation::copy};
        const auto start = std::chrono::steady_clock::now();
        const auto result = vf::TransferEngine::perform(0, item, {}, control, progress);
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", taken.count());
        if (result.outcome != vf::TransferItem::Outcome::done) {
            std::printf("failed %s\n", result.failures.empty() ? "" : result.failures[0].message.toUtf8().constData());
            return 1;
        }
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    // Cloning allowed, as the engine's default, unless plain.
    const auto outcome = vf::TransferEngine::copy(source, destination, !plain, control, progress);
    std::size_t mismatches = 0;
    if (verify && !outcome.fatal)
        mismatches = vf::TransferEngine::verify(source, destination, outcome.created, {}, control, progress)
                         .mismatches.size();
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", taken.count());
    if (outcome.fatal || !outcome.errors.empty() || mismatches != 0) {
        std::printf("failed %s (%zu entry errors, %zu mismatches)\n",
                    outcome.fatal ? outcome.fatal->toUtf8().constData() : "", outcome.errors.size(), mismatches);
        return 1;
    }
    return 0;
}
