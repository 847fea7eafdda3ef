/*
 * Turns the command line into one archivePreviewWorker call and exits with its status; --unpacking
 * counts wherever it stands among the arguments.
 */
#include "ArchiveWorker/ArchivePreviewWorker.h"

#include "WorkerSandbox/WorkerSandbox.h"

#include <cstring>

int main(int argc, char** argv)
{
    bool unpacking = false;
    for (int i = 1; i < argc; ++i)
        unpacking = unpacking || std::strcmp(argv[i], "--unpacking") == 0;
    return vf::archivePreviewWorker(vf::WorkerSandbox::option(argc, argv, "--cpu-limit"),
                                    vf::WorkerSandbox::option(argc, argv, "--memory-limit"), unpacking);
}
