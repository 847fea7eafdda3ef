/*
 * Supplies the two callbacks of an EPUBBook::Archive, list and read, and keeps a record of how
 * they were used. Both check for cancellation, note the call under the mutex, and then go through
 * the file from its start with walk(), which hands each entry to a visitor. Failures to open, read
 * or find something leave as ArchiveReadError with the code unreadable. The callbacks point back
 * to the object, so it must outlive any copy of them.
 */
#pragma once

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Platform/FileDescriptor.h"
#include "PreviewWeb/EPUBBook.h"

#include <archive.h>
#include <archive_entry.h>

#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace vf::test {

// The tests' stand-in for the archive worker: libarchive in this process over the pinned file,
// counting every listing and member read. Never linked into the program, which reads archives
// only through the confined worker.
class CountingArchive {
public:
    CountingArchive()
    {
        archive.list = [this](const FileReadSource& source, const CancelToken& token) {
            // Checked before counting, so a call that was already cancelled leaves no trace in the
            // numbers.
            token.throwIfCancelled();
            count(m_lists, {});
            std::vector<ArchiveRecord> records;
            walk(source, [&](archive_entry* entry, ::archive*) {
                records.push_back(record(entry));
                // False asks walk() to go on, so the listing covers the whole archive.
                return false;
            });
            return records;
        };
        archive.read = [this](const FileReadSource& source, const QStringList& member, const CancelToken& token) {
            token.throwIfCancelled();
            // Counted before the read is tried, so a read that fails is counted as well.
            count(m_reads, member.join(u'/'));
            std::optional<QByteArray> body;
            walk(source, [&](archive_entry* entry, ::archive* reader) {
                // The path must match component by component, and the entry must be a regular
                // file; a folder of the same name is passed over.
                if (record(entry).path != member || archive_entry_filetype(entry) != AE_IFREG)
                    return false;
                // The data has to be taken during the visit, because the reader moves on to the
                // next header afterwards.
                body = content(reader);
                return true;
            });
            // An empty member gives an empty array, which is a valid result; only the missing
            // optional means that nothing matched.
            if (!body)
                throw ArchiveReadError(ArchiveReadError::Code::unreadable);
            return *body;
        };
    }
    // The callbacks capture `this`, so a copy would carry callbacks that still count into the
    // original. Deleting the copy operations also leaves the class without moves.
    CountingArchive(const CountingArchive&) = delete;
    CountingArchive& operator=(const CountingArchive&) = delete;

    int lists() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lists;
    }
    int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }
    // The members read, joined with "/", in order.
    QStringList members() const
    {
        QMutexLocker lock(&m_mutex);
        return m_members;
    }

    EPUBBook::Archive archive;

private:
    // Raises one counter and notes the member under the same lock, so the two stay in step.
    // Listings pass an empty name and are not noted.
    void count(int& counter, const QString& member)
    {
        QMutexLocker lock(&m_mutex);
        ++counter;
        if (!member.isEmpty())
            m_members.append(member);
    }

    static ArchiveRecord record(archive_entry* entry)
    {
        ArchiveRecord record;
        // Skipping empty parts makes a folder entry such as "a/b/" the same path as "a/b", that is
        // {"a", "b"}.
        record.path = QString::fromUtf8(archive_entry_pathname(entry)).split(u'/', Qt::SkipEmptyParts);
        const auto type = archive_entry_filetype(entry);
        record.kind = type == AE_IFREG ? 1 : type == AE_IFDIR ? 2 : 3;
        record.size = archive_entry_size(entry);
        return record;
    }

    static QByteArray content(::archive* reader)
    {
        QByteArray body;
        char buffer[65'536];
        // Zero ends the data and a negative value is an error; what was read before an error is
        // thrown away with the exception.
        for (la_ssize_t got; (got = archive_read_data(reader, buffer, sizeof buffer)) != 0;) {
            if (got < 0)
                throw ArchiveReadError(ArchiveReadError::Code::unreadable);
            body.append(buffer, got);
        }
        return body;
    }

    // Visits the entries of the pinned file until `visit` says it is done.
    template<class Visit>
    static void walk(const FileReadSource& source, Visit visit)
    {
        // Declared before the reader so that it is destroyed after it: libarchive does not own a
        // descriptor passed to it this way, and it must stay open for as long as the reader
        // exists.
        const FileDescriptor file = source.open();
        const std::unique_ptr<::archive, int (*)(::archive*)> reader(archive_read_new(), archive_read_free);
        archive_read_support_format_all(reader.get());
        archive_read_support_filter_all(reader.get());
        if (archive_read_open_fd(reader.get(), file.get(), 65'536) != ARCHIVE_OK)
            throw ArchiveReadError(ArchiveReadError::Code::unreadable);
        archive_entry* entry = nullptr;
        for (int status; (status = archive_read_next_header(reader.get(), &entry)) != ARCHIVE_EOF;) {
            // Stricter than libarchive needs: a warning status also counts as a failure here.
            if (status != ARCHIVE_OK)
                throw ArchiveReadError(ArchiveReadError::Code::unreadable);
            if (visit(entry, reader.get()))
                break;
        }
        // Reached after a full walk and after an early stop alike, once the last byte has been
        // read. An exception on the way skips it.
        source.verify(file);
    }

    // Mutable because the const accessors lock it too.
    mutable QMutex m_mutex;
    int m_lists = 0;
    int m_reads = 0;
    QStringList m_members;
};

} // namespace vf::test
