#pragma once

#include "Platform/Error.h"

namespace vf {

// A failure to read a file or folder, in the few kinds callers tell apart to choose their words
// (no permission, gone, too large). `posixCode` keeps the errno value behind it, 0 when none.
class FileError final : public Error {
public:
    enum class Code {
        noPermission,
        noSuchFile,
        tooLarge,
        corrupt,   // a listing that broke its own rules (a repeated item, a batch after the last)
        writeUnknown,   // a file could not be created or written, for no reason told apart
        writeNoPermission,   // a place to write is not ours to write (refused, or not what it should be)
        readUnknown,   // a file could not be opened for no reason told apart
        writeOutOfSpace,   // writing stopped before every byte was written
    };

    explicit FileError(Code code, int posixCode = 0) : code(code), posixCode(posixCode) {}

    Code code;
    int posixCode;

    QString message() const override;

    // The error for a failed open or read of a folder or file: ENOENT and ENOTDIR say the item
    // is gone, EACCES and EPERM that it may not be read, any other value is a PosixError.
    [[noreturn]] static void throwForErrno(int code);
};

} // namespace vf
