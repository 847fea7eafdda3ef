// One engine copy (optionally followed by its verification), timed inside the process so that
// program start-up is not counted; bench/copy.sh runs it beside `cp -a --reflink=auto`.
//
//     CopyBench copy SOURCE DESTINATION
//     CopyBench copy-verify SOURCE DESTINATION
//
// Prints the seconds taken, then "failed" and the reason when the copy did not come out clean.
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Verify.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "copy-verify") != 0)) {
        std::fputs("usage: CopyBench copy|copy-verify SOURCE DESTINATION\n", stderr);
        return 2;
    }
    const bool verify = std::strcmp(argv[1], "copy-verify") == 0;
    const vf::URL source = vf::URL::fileURL(argv[2]);
    const vf::URL destination = vf::URL::fileURL(argv[3]);
    vf::TransferControl control;
    vf::TransferProgress progress;
    const auto start = std::chrono::steady_clock::now();
    // Cloning allowed, as the engine's default.
    const auto outcome = vf::TransferEngine::copy(source, destination, true, control, progress);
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
