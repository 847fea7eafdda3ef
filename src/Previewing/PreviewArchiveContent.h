#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/SharedTask.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Previewing/PreviewArchiveLease.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vf {

class PreviewCommandTarget;
class PreviewItem;
class PreviewSession;

// Turns the archive member chosen in the panel into a real file in a lease: for the detail view,
// for Open and Copy, and for a picture dragged out. Every request is bound to what started it;
// a result that arrives after the selection, the session or the request moved on is dropped
// (its lease goes at once), and a cancellation is never an error. Main thread only.
class PreviewArchiveContent final : public QObject {
public:
    using LeaseRef = std::shared_ptr<PreviewArchiveLease>;
    using Completion = std::function<void(LeaseRef lease)>;

    explicit PreviewArchiveContent(const CopyProviders& copies, QObject* parent = nullptr);
    ~PreviewArchiveContent() override;

    // Extracts the session's selected file member for the detail view.
    void select(PreviewSession& session);
    // Extracts the target's member for Open or Copy and hands the lease to `completion`.
    void exportMember(std::shared_ptr<const PreviewCommandTarget> target, PreviewSession& session, Completion completion);
    // The file a drag of the selected picture member carries (then kept past the lease), or none.
    std::optional<URL> draggedPage(const PreviewItem& item, const PreviewSession& session);
    // Stops both requests.
    void cancel();
    // cancel(), and forgets the lease, the error and the callbacks.
    void close();

    const LeaseRef& lease() const noexcept { return m_lease; }
    std::exception_ptr error() const noexcept { return m_error; }
    bool isLoading() const noexcept { return m_isLoading; }
    const std::optional<URL>& previewRoot() const noexcept { return m_previewRoot; }
    const std::optional<URL>& clipboardRoot() const noexcept { return m_clipboardRoot; }

    std::function<void()> onChange;
    std::function<void(const PreviewItem& item, const LeaseRef& lease)> onReady;

private:
    static QCoro::Task<void> extract(QPointer<PreviewArchiveContent> self, QPointer<PreviewSession> session,
                                     std::uint64_t id, std::int64_t revision, std::weak_ptr<PreviewItem> item,
                                     std::shared_ptr<PreviewArchiveAccess> access, PreviewArchiveLease::Path member,
                                     URL base, CancelToken token);
    static QCoro::Task<void> exporting(QPointer<PreviewArchiveContent> self, QPointer<PreviewSession> session,
                                       std::uint64_t id, std::shared_ptr<const PreviewCommandTarget> target,
                                       std::shared_ptr<PreviewArchiveAccess> access, SharedTask<void> keptTask,
                                       SharedTask<void> keptCommand, bool folder, Completion completion,
                                       CancelToken token);
    void changed();

    std::optional<URL> m_previewRoot;
    std::optional<URL> m_clipboardRoot;
    std::uint64_t m_previewID = 0;
    std::uint64_t m_commandID = 0;
    std::weak_ptr<PreviewArchiveAccess> m_archiveAccess;
    SharedTask<void> m_task;
    SharedTask<void> m_commandTask;
    LeaseRef m_lease;
    std::exception_ptr m_error;
    bool m_isLoading = false;
};

} // namespace vf
