#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct statx;

namespace vf::Platform {

// Copies one item (a file, a link, a FIFO or a whole folder tree) the way the transfer engine
// expects of the platform's file-copy routine, and reports every step to a status callback.
//
// - Never overwrites: every name is made with O_EXCL, linkat, mkdirat, symlinkat or mknodat.
// - Never follows a link of the source (links are copied as links), never blocks on a FIFO: files
//   are opened O_NONBLOCK and must be regular files by the descriptor's own status.
// - A file never shows under its final name half-written: it is written as an O_TMPFILE file and
//   linked in when complete; where the file system has no O_TMPFILE, under a hidden temporary name
//   renamed into place with RENAME_NOREPLACE.
// - Data by FICLONE (when cloning is allowed), then copy_file_range, then read/write; holes stay
//   holes. Without cloning no extent is shared (copy_file_range shares them on btrfs and XFS).
// - Keeps mode, owner (as root; the group where allowed), nanosecond access and modification times
//   taken when the source was opened, POSIX ACLs and `user.` attributes. Set-ID bits are dropped
//   when the owner or group could not be kept. Not kept: birth time, inode flags, hard links,
//   `security.` and `trusted.` attributes. Sockets and device nodes are reported as not supported.
// - A folder is made 0700 and gets its metadata after its contents, so a read-only folder can be
//   filled; a source folder that this run made (a bind mount of the copy inside its source) is
//   reported as ELOOP and not entered.
//
// Failing to make the top-level destination (EEXIST included) is never reported to the callback:
// copy() returns -1 with errno. Inside the tree an error report carries the descriptor of the entry
// this copy made for that path, or -1, never a foreign one.
class Copier {
public:
    // The kinds of report, the stages, the answers: the file-copy routine's numbers.
    enum class What : int {
        recurseError = 0,       // an entry whose type could not be read, or a loop
        recurseFile = 1,        // a file, link or FIFO
        recurseDir = 2,         // a folder, when it is made
        recurseDirCleanup = 3,  // a folder, when its contents are done and its metadata is set
        copyData = 4,
        copyXattr = 5,          // attributes, ACLs, owner, mode, times
    };
    enum class Stage : int { start = 1, finish = 2, error = 3, progress = 4 };
    enum class Answer : int { proceed = 0, skip = 1, quit = 2 };

    // What a report can read of the copy: the source descriptor the copier reads from, the
    // descriptor of the destination entry it made (-1 when none), and the bytes of the current
    // file copied so far. A start report whose source was opened also carries the source's status
    // read from that descriptor (basic facts and birth time), so the reader need not read it again.
    struct State {
        int sourceFd = -1;
        int destinationFd = -1;
        std::int64_t copied = 0;
        const struct statx* sourceStatus = nullptr;
    };

    // (what, stage, state, source path, destination path, error number). Paths may be null.
    // An error report answered `quit` (or any report answered `quit`) stops the copy, which then
    // returns -1 with ECANCELED; `skip` abandons the entry and goes on with the next.
    using Callback = std::function<Answer(What, Stage, const State*, const char*, const char*, int)>;

    struct Options {
        bool clone = false;
    };

    // 0 when the walk completed (also when entries failed and were skipped), else -1 with errno.
    static int copy(const std::string& source, const std::string& destination, Options options,
                    const Callback& callback);

    // Sets the metadata of `sourceFd`'s item on `destinationFd`'s item (both open descriptors of
    // the same kind: files or folders): attributes, owner, mode, ACLs, times. 0 or an errno of
    // the first failure; it goes on after a failure.
    static int copyMetadata(int sourceFd, int destinationFd);
};

// A whole-tree clone: every file cloned with FICLONE, links, FIFOs and folders made as by
// Copier::copy, metadata kept. The first failure (EOPNOTSUPP where the file system cannot clone,
// EXDEV across file systems, EEXIST when the destination exists) removes what this call made and
// is returned as the error number; 0 on success.
int cloneTree(const std::string& source, const std::string& destination);

} // namespace vf::Platform
