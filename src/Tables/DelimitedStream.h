#pragma once

#include "Platform/Cancel.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"
#include "Support/FileRead.h"
#include "Tables/DelimitedCursor.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace vf {

// Reads one delimited-text file forward, one record (a row, which quoted line breaks may spread
// over several lines) at a time as raw bytes, and pins the file: a page that goes on from a
// cursor is read only from the file the cursor was made on. Blocking; one task only.
class DelimitedStream {
public:
    static constexpr std::int64_t chunkSize = 65'536;
    static constexpr qsizetype recordLimit = 8'388'608;

    // Opens the file without following a final link and stamps it. Throws PosixError (ESTALE
    // when the cursor's stamp no longer matches), TextFile::NotText for anything but a regular
    // file. The token is tested before each chunk is read.
    DelimitedStream(const URL& url, const std::optional<DelimitedCursor>& cursor, CancelToken token = {},
                    FileRead::ReadFunction read = {});

    const DelimitedStamp& stamp() const noexcept { return m_stamp; }
    // The open file, for reading its start apart from the records.
    int descriptor() const noexcept { return m_fd.get(); }
    // The file offset of the next unconsumed byte.
    std::uint64_t position() const noexcept { return m_position; }

    // EINVAL beyond the stamped size.
    void seek(std::uint64_t offset);
    // The next record without its line break; absent at the end of the file. Throws
    // ArchiveReadError::limit past recordLimit bytes and PreviewError::unsupported when the file
    // ends inside a quoted field.
    std::optional<QByteArray> record(char separator);
    // ESTALE when the file is no longer in the state it was opened in.
    void verify() const;

private:
    // False at the end of the file; otherwise a byte is at m_index.
    bool fill();
    void consume() noexcept
    {
        ++m_index;
        ++m_position;
    }
    static void append(QByteArray& record, char byte);

    FileDescriptor m_fd;
    DelimitedStamp m_stamp;
    CancelToken m_token;
    FileRead::ReadFunction m_read;
    QByteArray m_buffer;
    qsizetype m_index = 0;
    std::uint64_t m_position = 0;
};

} // namespace vf
