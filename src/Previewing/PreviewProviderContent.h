#pragma once

#include "Copies/CopyProviders.h"
#include "Model/FileEntry.h"
#include "Platform/SharedTask.h"
#include "Previewing/PreviewAction.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vf {

class ChosenFile;
class PreviewArchiveLease;
class PreviewCommandTarget;
class PreviewItem;
class PreviewSession;

// The panel's part for files of server and container copies: a previewed placeholder of at most
// 32 MiB is fetched at once and handed back fresh, a larger one gets a sentence asking to open
// it; Open and Copy of an item of a copy fetch it (Copy everything below it) and hand back its
// fresh entry, Copy with the item exported into a lease under the clipboard staging folder.
// Actions run one at a time: a new one cancels the running one and starts after it (and after an
// automatic fetch it took over) ended. Late work of an item no longer shown changes nothing.
// Main thread only.
class PreviewProviderContent final : public QObject {
public:
    static constexpr std::uint64_t automaticLimit = 33'554'432;
    using LeaseRef = std::shared_ptr<PreviewArchiveLease>;
    // The fresh entry, and for Copy its exported lease.
    using Completion = std::function<void(const FileEntry& entry, const LeaseRef& lease)>;

    explicit PreviewProviderContent(CopyProviders copies);
    ~PreviewProviderContent() override;

    // Follows the session's previewed item: fetches it when it is a placeholder small enough.
    void select(const PreviewSession& session);
    // Open or Copy of the target's item of a copy; the completion comes only on success.
    void perform(PreviewAction action, const PreviewCommandTarget& target, const PreviewSession& session,
                 Completion completion);
    // Files of copies fetched elsewhere (by a pane, a drag): the previewed placeholder among them
    // is read afresh and handed to onReady.
    void filesFetched(const std::vector<URL>& urls, const PreviewSession& session);
    void cancel();
    void close();

    static bool permitsAutomaticFetch(const FileEntry& entry, const CopyProviders& copies);
    static QString tooLarge();

    bool isLoading() const noexcept { return m_isLoading; }
    bool isClosed() const noexcept { return m_closed; }
    bool isActing() const noexcept { return m_acting; }
    const std::optional<QString>& error() const noexcept { return m_error; }

    std::function<void()> onChange;
    std::function<void(const FileEntry& entry)> onReady;

private:
    struct Outcome {
        std::optional<FileEntry> entry;
        LeaseRef lease;
        std::exception_ptr error;
    };
    void changed();
    bool isCurrent(std::uint64_t request) const { return !m_closed && request == m_request; }
    void finishFetch(std::uint64_t request, const PreviewItem* selected, std::int64_t revision, const URL& url,
                     Outcome outcome);
    void finishAction(std::uint64_t request, const std::shared_ptr<const PreviewCommandTarget>& target, const URL& url,
                      Outcome outcome, const Completion& completion);
    static QCoro::Task<void> fetching(QPointer<PreviewProviderContent> self, QPointer<const PreviewSession> session,
                                      std::uint64_t request, const PreviewItem* selected, std::int64_t revision,
                                      FileEntry entry, CopyProviders copies, CancelToken token);
    static QCoro::Task<void> acting(QPointer<PreviewProviderContent> self, QPointer<const PreviewSession> session,
                                    std::uint64_t request, PreviewAction action,
                                    std::shared_ptr<const PreviewCommandTarget> target, FileEntry entry,
                                    CopyProviders copies, Completion completion, SharedTask<void> predecessor,
                                    SharedTask<void> previous, CancelToken token);
    static QCoro::Task<void> rereading(QPointer<PreviewProviderContent> self, QPointer<const PreviewSession> session,
                                       std::uint64_t request, const PreviewItem* selected, std::int64_t revision, URL url);
    // The fresh entry of a fetched item, proven to be in the pinned folder still.
    static FileEntry reread(const URL& url, const std::shared_ptr<ChosenFile>& pin, const CopyProviders& copies);

    CopyProviders m_copies;
    std::uint64_t m_request = 0;
    // The automatic fetch, an automatic fetch an action took over (the action waits for it), and the action.
    SharedTask<void> m_task;
    SharedTask<void> m_precedingRead;
    SharedTask<void> m_commandTask;
    bool m_closed = false;
    bool m_isLoading = false;
    bool m_acting = false;
    std::optional<QString> m_error;
    // Only one session is followed; its identity tells a stale finish.
    QPointer<const PreviewSession> m_session;
};

} // namespace vf
