// Compares two folders with the system's own answers about their disks, for tests that mount a
// disk in a mount namespace of their own.
//   CompareProbe LEFT RIGHT
// Prints "fat 0|1", "case-sensitive 0|1" (of RIGHT), one "kind:id" line per row and "identical N".
#include "Compare/FolderCompare.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: CompareProbe LEFT RIGHT\n", stderr);
        return 2;
    }
    namespace FolderCompare = vf::FolderCompare;
    static const char* const kinds[] = {"onlyLeft", "onlyRight", "leftNewer", "rightNewer",
                                        "changed",  "kindsDiffer", "unknown"};
    std::printf("fat %d\ncase-sensitive %d\n", FolderCompare::isFATLike(argv[2]) ? 1 : 0,
                FolderCompare::isCaseSensitive(argv[2]) ? 1 : 0);
    const FolderCompare::Control control;
    const auto result = FolderCompare::compareHere(vf::URL::fileURL(argv[1]), vf::URL::fileURL(argv[2]), false, false,
                                                   control, {});
    if (result.failure) {
        std::printf("failed %s\n", result.failure->toUtf8().constData());
        return 1;
    }
    for (const auto& difference : result.differences)
        std::printf("%s:%s\n", kinds[static_cast<int>(difference.kind)], difference.id.c_str());
    std::printf("identical %d\n", result.identical);
    return 0;
}
