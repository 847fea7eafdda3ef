// Verifies a copy against its original once and prints the time it took:
//   VerifyBench ORIGINAL COPY  →  "seconds S", "verified_bytes B", "mismatches N"
// bench/verify.sh runs it beside sha256sum of the same two trees.
#include "Transfers/TransferEngine+Verify.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ORIGINAL COPY\n", argv[0]);
        return 2;
    }
    const vf::URL original = vf::URL::fileURL(argv[1]);
    const vf::URL copy = vf::URL::fileURL(argv[2]);
    vf::TransferControl control;
    vf::TransferProgress progress;
    const auto created = vf::TransferEngine::snapshotIdentities(copy);
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = vf::TransferEngine::verify(original, copy, created, {}, control, progress);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("seconds %.4f\nverified_bytes %lld\nmismatches %zu\n", elapsed.count(),
                static_cast<long long>(progress.snapshot().verifiedBytes), outcome.mismatches.size());
    return outcome.mismatches.empty() ? 0 : 1;
}
