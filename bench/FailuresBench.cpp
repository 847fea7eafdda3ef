// The memory a copy with many failed entries costs: one engine copy of a tree in which some files
// cannot be read, then the item's failures handed over as the job does. Run it under
// `/usr/bin/time -v` (as a user that permission checks apply to) and read the peak.
//
//     FailuresBench make ROOT FILES UNREADABLE   a tree of FILES files, UNREADABLE of them mode 000
//     FailuresBench copy SOURCE DESTINATION      prints the failures and the seconds taken
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Perform.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

int make(const std::string& root, int files, int unreadable)
{
    constexpr int kPerFolder = 100;
    const int every = unreadable > 0 ? std::max(1, files / unreadable) : files + 1;
    ::mkdir(root.c_str(), 0755);
    int closed = 0;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/folder" + std::to_string(i / kPerFolder);
        if (i % kPerFolder == 0)
            ::mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/file" + std::to_string(i);
        std::ofstream(path) << "x";
        if (i % every == 0 && closed < unreadable && ::chmod(path.c_str(), 0) == 0)
            ++closed;
    }
    std::printf("%d files, %d unreadable\n", files, closed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc != 4 || std::strcmp(argv[1], "copy") != 0) {
        std::fputs("usage: FailuresBench make ROOT FILES UNREADABLE | copy SOURCE DESTINATION\n", stderr);
        return 2;
    }
    vf::TransferControl control;
    vf::TransferProgress progress;
    vf::TransferItem item{vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]), vf::TransferItem::Operation::copy,
                          std::nullopt};
    const auto start = std::chrono::steady_clock::now();
    const vf::TransferItemResult result = vf::TransferEngine::perform(0, item, {}, control, progress);
    // The job keeps the item's failures in its own list.
    std::vector<vf::TransferFailure> kept(result.failures.begin(), result.failures.end());
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%zu failures, %.3f s\n", kept.size(), taken.count());
    std::printf("goal: none stated\n");
    return 0;
}
