#pragma once

#include "Platform/PageBuffer.h"
#include "Support/Sha256.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine.h"
#include "Transfers/TransferProgress.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Verification of a finished copy: every regular file is read back and compared with its
// original by SHA-256, every link by its target. Folders are checked only by the identities the
// copy recorded; metadata is not compared. Runs on the job's worker queue.
namespace vf::TransferEngine {

struct VerifyOutcome {
    std::vector<EntryError> mismatches{};   // in walk order
    bool cancelled = false;
};

// The result of comparing one file.
struct FileCheck {
    enum class Kind { same, mismatch, cancelled };
    Kind kind = Kind::same;
    QString message{};   // the sentence of a mismatch

    static FileCheck same() { return {}; }
    static FileCheck cancelled() { return {Kind::cancelled, {}}; }
    static FileCheck mismatch(QString message) { return {Kind::mismatch, std::move(message)}; }
};

// The two read buffers of one verify call, allocated once for all its files.
struct VerifyBuffers {
    static constexpr std::size_t kSize = 1'048'576;
    PageBuffer original {kSize};
    PageBuffer copy {kSize};
};

// Compares the copy placed at `against` with the original item at `source`. `created` is what
// the copy run recorded; paths in `skipping` (source paths) are left out with everything below.
// The copy's disk is flushed first and each copied file read back from the disk, not the cache,
// so a verified copy is one the disk holds.
VerifyOutcome verify(const URL& source, const URL& against, const Identities& created,
                     const std::set<std::string>& skipping, TransferControl& control, TransferProgress& progress);

// Reads the original (counted in the progress's verifiedBytes) and the copy, which must still
// have the expected identity when one is given; a large file's two are read side by side.
// `copyFetched`: the copy was already dropped from the cache and asked back from the disk ahead.
FileCheck compareFile(const std::string& source, const std::string& copy, const std::optional<FileIdentity>& expected,
                      VerifyBuffers& buffers, TransferControl& control, TransferProgress& progress,
                      bool copyFetched = false);

// The digest of the regular file at the path; none when it cannot be opened or read, is not a
// regular file (a pipe or device never blocks the open), is not the expected item, or the control
// was cancelled. onRead gets the count of each piece read. `fromDisk` first drops the file's
// pages from the cache, so that a file whose disk was just flushed is read from the disk itself.
std::optional<Sha256::Digest> sha256(const std::string& path, const std::optional<FileIdentity>& expected,
                                     std::span<std::byte> buffer, TransferControl& control,
                                     const std::function<void(std::int64_t)>& onRead = {}, bool fromDisk = false);

} // namespace vf::TransferEngine
