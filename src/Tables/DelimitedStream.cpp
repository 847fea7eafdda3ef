/*
 * Reads delimited text from one open descriptor, chunk by chunk, and cuts it into raw records. The
 * constructor opens the file and takes its stamp, seek sets the starting byte, record hands out
 * one record per call and verify compares the stamp again at the end. The buffer, the index into
 * it and the file position move together, so that a position between two records can serve as a
 * later starting offset.
 */
#include "Tables/DelimitedStream.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileStatus.h"
#include "Previews/PreviewError.h"
#include "Support/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vf {

namespace {

// A null isRegular means a check after opening: a failed status then counts as a changed file,
// while at opening it means the file is no readable text.
DelimitedStamp stampOf(int fd, bool* isRegular)
{
    const auto status = FileStatus::of(fd);
    if (!status) {
        if (isRegular)
            throw TextFile::NotText();
        throw PosixError(ESTALE);
    }
    if (isRegular)
        *isRegular = FileStatus::isRegularFile(*status);
    return DelimitedStamp::from(*status);
}

} // namespace

DelimitedStream::DelimitedStream(const URL& url, const std::optional<DelimitedCursor>& cursor, CancelToken token,
                                 FileRead::ReadFunction read)
    : m_token(std::move(token))
    , m_read(std::move(read))
{
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW refuses a
    // symbolic link as the last path component.
    const int fd = ::open(url.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        FileStatus::throwLastError();
    m_fd.reset(fd);
    bool isRegular = false;
    m_stamp = stampOf(m_fd.get(), &isRegular);
    if (!isRegular)
        throw TextFile::NotText();
    // An offset from an earlier page means nothing once the file has changed.
    if (cursor && cursor->stamp != m_stamp)
        throw PosixError(ESTALE);
}

// The size itself is a valid offset; record then finds the end at once. The buffer is dropped
// because its bytes belong to the old position.
void DelimitedStream::seek(std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(std::max<std::int64_t>(m_stamp.size, 0)))
        throw PosixError(EINVAL);
    if (::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        FileStatus::throwLastError();
    m_buffer.clear();
    m_index = 0;
    m_position = offset;
}

// True means that an unread byte stands at m_index. A refill replaces the buffer, so pointers into
// it must be fetched again afterwards.
bool DelimitedStream::fill()
{
    if (m_index < m_buffer.size())
        return true;
    m_token.throwIfCancelled();
    m_buffer = FileRead::chunk(m_fd.get(), chunkSize, m_read).value_or(QByteArray());
    m_index = 0;
    return !m_buffer.isEmpty();
}

void DelimitedStream::append(QByteArray& record, char byte)
{
    if (record.size() >= recordLimit)
        throw ArchiveReadError(ArchiveReadError::Code::limit);
    record.append(byte);
}

// Quotes stay in the record for the later split into fields, the line end does not. A blank line
// gives an empty record; only the end of the file gives nullopt.
std::optional<QByteArray> DelimitedStream::record(char separator)
{
    if (!fill())
        return std::nullopt;
    QByteArray record;
    bool fieldStart = true;
    for (;;) {
        // Outside quotes: take the plain bytes up to the next line break, separator or quote in
        // one piece.
        const char* data = m_buffer.constData();
        qsizetype end = m_index;
        const qsizetype size = m_buffer.size();
        while (end < size) {
            const char c = data[end];
            // A quote opens a quoted part only as a field's first byte; in ab"c it is plain data.
            if (c == '\n' || c == '\r' || c == separator || (c == '"' && fieldStart && end == m_index))
                break;
            ++end;
        }
        if (end > m_index) {
            const qsizetype run = end - m_index;
            if (record.size() + run > recordLimit)
                throw ArchiveReadError(ArchiveReadError::Code::limit);
            record.append(data + m_index, run);
            m_position += static_cast<std::uint64_t>(run);
            m_index = end;
            fieldStart = false;
            if (!fill())
                return record;
            continue;
        }
        const char c = data[m_index];
        consume();
        if (c == '\n')
            return record;
        if (c == '\r') {
            // The LF of a CRLF may lie in the next chunk, hence the fill. Left behind, it would
            // come back as an empty record.
            if (fill() && m_buffer[m_index] == '\n')
                consume();
            return record;
        }
        append(record, c);
        if (c == '"' && fieldStart) {
            // A quoted part: separators, CR and LF are data; a doubled quote stays inside.
            for (;;) {
                // The file ended inside quotes, so the record has no end.
                if (!fill())
                    throw PreviewError::unsupported();
                const char q = m_buffer[m_index];
                consume();
                append(record, q);
                if (q != '"')
                    continue;
                // A quote as the file's last byte closes the part; otherwise the next byte tells a
                // closing quote from a doubled one.
                if (!fill())
                    return record;
                if (m_buffer[m_index] != '"')
                    break;
                consume();
                append(record, '"');
            }
            fieldStart = false;
        } else {
            fieldStart = c == separator;
        }
        // The last record needs no line break after it.
        if (!fill())
            return record;
    }
}

// Asks the open descriptor, not the path, so it is the file being read that is compared.
void DelimitedStream::verify() const
{
    if (stampOf(m_fd.get(), nullptr) != m_stamp)
        throw PosixError(ESTALE);
}

} // namespace vf
