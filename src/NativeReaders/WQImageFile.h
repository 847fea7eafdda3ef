#pragma once

#include "NativeReaders/NativeReadError.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <QIODevice>

#include <atomic>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace vf {

// An image file opened for reading its metadata: a regular file opened without following a
// final symbolic link, read with pread at most 64 KiB per call. The last piece read is kept, so
// the many small reads of a header walk cost one call. The last read error (or a file that
// shrank) is kept and never cleared.
class WQImageFile final : public QIODevice {
public:
    // A POSIX error from the open, or fileCorrupt for anything but a regular file of 1 byte or more.
    static std::expected<std::unique_ptr<WQImageFile>, NativeReadError> open(const URL& url);

    // Bytes copied from `position` on: fewer than asked at the end of the file or after an error.
    // A position below 0 or beyond the size fixed at opening sets EINVAL.
    std::size_t readAtPosition(char* into, std::int64_t position, std::size_t count);
    // The first errno value of a failed read, 0 when none.
    int errorNumber() const noexcept { return m_errorNumber.load(std::memory_order_acquire); }
    std::int64_t fileSize() const noexcept { return m_size; }
    // Reads through the device (not readAtPosition) deliver at most this many bytes in all; then
    // the device reads as ended. No limit but the file's size at first.
    void limitStream(std::int64_t bytes) noexcept { m_streamAllowance = bytes; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    WQImageFile(FileDescriptor fd, std::int64_t size);
    void fail(int code) noexcept;
    // Fills the kept piece from `position`; false when nothing could be read.
    bool fillPiece(std::int64_t position);

    FileDescriptor m_fd;
    std::int64_t m_size;
    std::atomic<int> m_errorNumber {0};
    std::unique_ptr<char[]> m_buffer;   // 64 KiB once read
    std::span<const char> m_piece;      // the part of it the last read filled
    std::int64_t m_pieceStart = 0;
    std::int64_t m_streamAllowance = std::numeric_limits<std::int64_t>::max();
};

} // namespace vf
