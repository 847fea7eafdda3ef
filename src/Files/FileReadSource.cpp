/*
 * Ties a regular file to a stamp taken in the constructor and turns away handles and reads that no
 * longer match it. open() compares a fresh descriptor with the stamp, and verify() compares again
 * once the data has been read. The catching variants turn exceptions into values, which read()
 * carries from the own thread to the awaiting coroutine and rethrows there.
 */
#include "Files/FileReadSource.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"

#include <cerrno>
#include <string>

#include <fcntl.h>

namespace vf {

using FileStatus::throwError;
using FileStatus::throwLastError;

FileReadSource::FileReadSource(const URL& url, bool resolveParent)
{
    if (!url.isFileURL())
        throwError(EINVAL);
    m_chosen = std::make_shared<ChosenFile>(url, resolveParent);
    const struct statx status = m_chosen->verifiedItem();
    if (!FileStatus::isRegularFile(status))
        throwError(EINVAL);
    m_stamp = Stamp::from(status);
}

QCoro::Task<std::shared_ptr<FileReadSource>> FileReadSource::opening(URL url)
{
    auto making = [url = std::move(url)]() -> std::shared_ptr<FileReadSource> {
        try {
            return std::make_shared<FileReadSource>(url);
        } catch (const Error&) {
            return nullptr;
        }
    };
    co_return co_await OwnThread::run(std::move(making));
}

FileDescriptor FileReadSource::open() const
{
    return m_chosen->withParent([this](int parent, const std::string& name, const struct statx&) {
        // O_NOFOLLOW makes a link that took the name fail, and O_NONBLOCK keeps the call from
        // waiting for a writer if a FIFO did.
        FileDescriptor handle(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!handle)
            throwLastError();
        const auto status = FileStatus::of(handle.get());
        // Checked on the descriptor rather than the name, so a swap between lookup and open is
        // caught too.
        if (!status || !FileStatus::isRegularFile(*status) || Stamp::from(*status) != m_stamp)
            throwError(ESTALE);
        return handle;
    });
}

void FileReadSource::verify(const FileDescriptor& handle) const
{
    const auto opened = FileStatus::of(handle.get());
    // Catches changes to the file in place: one stamped at 100 bytes and grown to 120 fails here.
    if (!opened || Stamp::from(*opened) != m_stamp)
        throwError(ESTALE);
    // The name in the folder must still lead to the open file, unchanged.
    const struct statx named = m_chosen->verifiedItem();
    if (Stamp::from(named) != Stamp::from(*opened))
        throwError(ESTALE);
}

FileReadSource::Opened FileReadSource::openCatching() const
{
    try {
        return {open(), nullptr};
    } catch (...) {
        return {FileDescriptor(), std::current_exception()};
    }
}

FileReadSource::Verified FileReadSource::verifyCatching(const FileDescriptor& handle) const
{
    try {
        verify(handle);
        return {};
    } catch (...) {
        return {std::current_exception()};
    }
}

} // namespace vf
