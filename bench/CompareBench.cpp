// One folder comparison, dates only or with contents; bench/compare.sh runs it beside `diff -rq`
// and `rsync -n -a --delete` on the same trees.
//
//     CompareBench dates|contents LEFT RIGHT
//
// Prints the seconds taken inside the process, the rows and the identical pairs.
#include "Compare/FolderCompare.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4 || (std::strcmp(argv[1], "dates") != 0 && std::strcmp(argv[1], "contents") != 0)) {
        std::fputs("usage: CompareBench dates|contents LEFT RIGHT\n", stderr);
        return 2;
    }
    const bool contents = std::strcmp(argv[1], "contents") == 0;
    const vf::FolderCompare::Control control;
    const auto start = std::chrono::steady_clock::now();
    const auto result = vf::FolderCompare::compareHere(vf::URL::fileURL(argv[2]), vf::URL::fileURL(argv[3]), contents,
                                                       true, control, {});
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%.6f rows %zu identical %d scanned %d\n", taken.count(), result.differences.size(), result.identical,
                result.scanned);
    if (result.failure) {
        std::printf("failed %s\n", result.failure->toUtf8().constData());
        return 1;
    }
    return result.isComplete() ? 0 : 1;
}
