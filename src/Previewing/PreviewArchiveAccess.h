#pragma once

#include "Archives/ArchiveReadError.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileReadSource.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Previewing/PreviewArchiveLease.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

// Every read of the archive the panel shows goes through here: the listing, member thumbnails,
// the member chosen for the detail view and the exports. A read the archive refuses for its
// password asks the user (at most three times) and is tried again with the answer; the password
// that worked is kept for the later reads of the same archive. Main thread only; shared so its
// coroutines can tell that it went.
class PreviewArchiveAccess final : public std::enable_shared_from_this<PreviewArchiveAccess> {
public:
    using Source = std::shared_ptr<const FileReadSource>;
    using Records = std::vector<ArchiveRecord>;
    using LeaseRef = std::shared_ptr<PreviewArchiveLease>;
    using Reader = std::function<QCoro::Task<Records>(Source source, std::optional<PreviewArchiveLease::Path> member,
                                                      bool directory, std::optional<QString> password,
                                                      CancelToken token)>;
    using Copier = std::function<QCoro::Task<LeaseRef>(Source source, PreviewArchiveLease::Path member, URL base,
                                                       std::optional<QString> password, bool cached,
                                                       CancelToken token)>;

    static constexpr int answerLimit = 3;

    // Empty functions take the archive worker's reads and the lease's streamed copy.
    explicit PreviewArchiveAccess(Reader reader = {}, Copier copier = {});

    // The archive now shown (none when the session closes): the password is forgotten and a
    // prompt still open for the previous one goes.
    void reset(Source source);
    const Source& source() const noexcept { return m_source; }
    const std::optional<QString>& password() const noexcept { return m_password; }

    // Throws ArchiveReadError, Cancelled (the archive was replaced, the prompt cancelled or
    // superseded) or what the reader throws.
    QCoro::Task<Records> read(std::optional<PreviewArchiveLease::Path> member, bool directory, bool prompt,
                              CancelToken token = {});
    QCoro::Task<LeaseRef> copy(PreviewArchiveLease::Path member, URL base, bool cached, CancelToken token = {});

    // Asks for a password for the named archive; nothing when the user cancelled or nothing could be asked.
    std::function<QCoro::Task<std::optional<QString>>(QString name)> requestPassword;
    // Dismisses an open prompt.
    std::function<void()> cancelPassword;

    // The defaults: the worker's records, and the member streamed into a lease, both on an own thread.
    static QCoro::Task<Records> workerRecords(Source source, std::optional<PreviewArchiveLease::Path> member,
                                              bool directory, std::optional<QString> password, CancelToken token);
    static QCoro::Task<LeaseRef> streamedCopy(Source source, PreviewArchiveLease::Path member, URL base,
                                              std::optional<QString> password, bool cached, CancelToken token);
    // The member stream of the lease over the worker's member read, chunk by chunk; blocking.
    static void workerStream(const FileReadSource& source, const PreviewArchiveLease::Path& member,
                             const std::optional<QString>& password, const PreviewArchiveLease::Open& open,
                             const CancelToken& token);

private:
    template<class T>
    using Body = std::function<QCoro::Task<T>(Source source, std::optional<QString> password)>;
    template<class T>
    static QCoro::Task<T> withPassword(std::weak_ptr<PreviewArchiveAccess> self, bool prompt, CancelToken token,
                                       Body<T> body);

    Reader m_reader;
    Copier m_copier;
    Source m_source;
    std::optional<QString> m_password;
};

} // namespace vf
