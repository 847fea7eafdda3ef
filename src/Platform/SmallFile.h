#pragma once

#include "Platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <string>

// Reading of files the program takes in whole (settings, associations, launchers, records):
// only a regular file is read, and never more than the cap that fits its format. The open never
// waits, so a FIFO or a device put in the file's place is refused instead of hanging the reader,
// and a huge or sparse file is refused from its size before any byte is read. Blocking: own
// threads, or at start before the first window.
namespace vf::SmallFile {

enum class Links {
    follow,   // the path is the user's or the desktop's, where links are normal
    refuse,   // the program owns the path: a link put there is never followed
};

struct Failure {
    enum class Reason {
        missing,      // no file there (ENOENT, ENOTDIR)
        notRegular,   // a folder, FIFO, socket, device, or a link where links are refused
        tooLarge,     // above the cap
        error,        // opening or reading failed otherwise (`error` holds errno)
    };
    Reason reason = Reason::error;
    int error = 0;

    // Why, for a log line.
    QString description() const;
};

// A regular file opened for reading (non-blocking, close-on-exec) with its size, at most `cap`.
struct Opened {
    FileDescriptor fd;
    std::int64_t size = 0;
};

std::expected<Opened, Failure> open(const std::string& path, std::int64_t cap, Links links);
// The same relative to an open folder.
std::expected<Opened, Failure> openAt(int folder, const std::string& name, std::int64_t cap, Links links);

// The whole file, which is at most `cap` bytes.
std::expected<QByteArray, Failure> read(const std::string& path, std::int64_t cap, Links links);
std::expected<QByteArray, Failure> readAt(int folder, const std::string& name, std::int64_t cap, Links links);

// The first bytes of a regular file of any size: at most `count` of them.
struct Prefix {
    QByteArray bytes;
    bool isTruncated = false;   // the file went on past `count`
};
std::expected<Prefix, Failure> prefix(const std::string& path, std::int64_t count, Links links);

// Reads from an opened file until `count` bytes or its end, `piece` bytes at a time: the buffer
// grows with what arrives, not with what was asked (a count can come from a file). The errno
// when a read fails.
std::expected<QByteArray, int> readSome(int fd, std::int64_t count, std::int64_t piece);

// Reads what is left of an opened file, at most `cap` bytes; tooLarge when more follows (a file
// may grow after its size was taken, and some system files report none).
std::expected<QByteArray, Failure> readOpened(int fd, std::int64_t cap);

} // namespace vf::SmallFile
