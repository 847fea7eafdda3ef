#pragma once

#include "Files/ChosenFile.h"
#include "Files/FileIdentity.h"
#include "Files/FileReadStamp.h"
#include "Platform/Cancel.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"
#include "Support/OwnThread.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

#include <sys/stat.h>

namespace vf {

// A regular file chosen for reading with a stamp of its state. Handles come from open() only
// when the file is still the stamped one, unchanged; verify() proves after a read that nothing
// changed meanwhile. A file replaced, appended to, touched or changed in status (permissions,
// owner, extended attributes) is reported with ESTALE instead of being read. Failures are
// vf::PosixError. Sources are shared through std::shared_ptr (read() needs that).
class FileReadSource : public std::enable_shared_from_this<FileReadSource> {
public:
    // EINVAL for a location that is not a file or an item that is not a regular file.
    explicit FileReadSource(const URL& url, bool resolveParent = true);

    // Made on an own thread; nullptr on any error.
    static QCoro::Task<std::shared_ptr<FileReadSource>> opening(URL url);

    const std::shared_ptr<ChosenFile>& chosen() const noexcept { return m_chosen; }
    // The stamped size, even after the file has grown.
    std::int64_t size() const noexcept { return m_stamp.size; }

    // A read-only handle at the start of the file, proven to be the stamped file.
    FileDescriptor open() const;
    // Throws ESTALE when the open file or the name in the parent folder changed since stamping.
    void verify(const FileDescriptor& handle) const;

    // Opens the file on an own thread, awaits body(descriptor) (a callable returning a
    // QCoro::Task<T>), verifies on an own thread and returns the body's value. The value is
    // dropped with ESTALE when the file changed meanwhile, and with vf::Cancelled when the token
    // is cancelled before the body or after it. The descriptor is closed when read() ends.
    template<class Body>
    auto read(Body body, CancelToken token = {}) const
        -> QCoro::Task<typename std::invoke_result_t<Body&, int>::value_type>
    {
        return readFrom(shared_from_this(), std::move(body), std::move(token));
    }

private:
    using Stamp = FileReadStamp;

    struct Opened {
        FileDescriptor handle;
        std::exception_ptr error;
    };
    struct Verified {
        std::exception_ptr error;
    };

    Opened openCatching() const;
    Verified verifyCatching(const FileDescriptor& handle) const;

    template<class Body, class T = typename std::invoke_result_t<Body&, int>::value_type>
    static QCoro::Task<T> readFrom(std::shared_ptr<const FileReadSource> source, Body body, CancelToken token)
    {
        static_assert(!std::is_void_v<T>, "the body returns the value it read");
        token.throwIfCancelled();
        // The lambdas are named first: g++ 12 mishandles one written inside an awaited expression.
        auto opening = [source] { return source->openCatching(); };
        Opened opened = co_await OwnThread::run(std::move(opening));
        if (opened.error)
            std::rethrow_exception(opened.error);
        const FileDescriptor handle = std::move(opened.handle);
        token.throwIfCancelled();
        T value = co_await body(handle.get());
        token.throwIfCancelled();
        const FileDescriptor* checked = &handle;
        auto verifying = [source, checked] { return source->verifyCatching(*checked); };
        const Verified verified = co_await OwnThread::run(std::move(verifying));
        if (verified.error)
            std::rethrow_exception(verified.error);
        token.throwIfCancelled();
        co_return value;
    }

    std::shared_ptr<ChosenFile> m_chosen;
    Stamp m_stamp;
};

} // namespace vf
