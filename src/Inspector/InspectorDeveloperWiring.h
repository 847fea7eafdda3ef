#pragma once

#include "Inspector/InspectorDeveloperCards.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace vf {

class CopyProviders;
class NotificationCenter;
class SummaryView;
struct Notification;

// The inspector's cards that other parts draw: the summary card, always there, and the developer
// cards once the application hands them over. Decides which of them is asked to show what for
// the shown items, looks projects up in the background and lets only the answer for the folder
// still shown through. Main thread.
class InspectorDeveloperWiring final : public QObject {
    Q_OBJECT
public:
    // What the wiring asks of the inspector.
    struct Host {
        // Where items lie; none for this machine's own copies.
        std::function<const CopyProviders*()> copies;
        std::function<bool(const FileEntry&)> isPlaceholder;
        std::function<void(const URL&)> openFolder;
        std::function<void(const QString&)> openContainer;
        // The URLs the inspector shows now, and whether it stopped previewing them.
        std::function<const std::vector<URL>&()> shownURLs;
        std::function<bool()> isPreviewingStopped;
        // The one shown item, a file of a container copy that was fetched, read afresh.
        std::function<void(const FileEntry& fresh)> showFetched;
    };

    // Makes the summary card in `trailing`, a holder at the foot of the inspector's column.
    InspectorDeveloperWiring(Host host, QVBoxLayout& trailing, QObject* parent = nullptr);
    ~InspectorDeveloperWiring() override;

    SummaryView* summary() const noexcept { return m_summary.data(); }
    InspectorDeveloperCards* cards() const noexcept { return m_cards.get(); }
    // Places the container group at `containerIndex` of the column and the project and Compose
    // cards after the summary; all three start hidden.
    void setCards(std::unique_ptr<InspectorDeveloperCards> cards, QVBoxLayout& column, int containerIndex);

    // The container, Compose and project cards for the shown entries.
    void showProject(const std::vector<FileEntry>& items);
    // (Re)starts the project lookup; the same folder again goes on unless forced.
    void loadProject(const std::optional<URL>& folder, bool force);
    // Refreshes the project's git facts when the repository that changed holds it.
    void gitStatusChanged(const Notification& notification);
    // The container and Compose cards again for the same items.
    void containersChanged(const std::vector<URL>& shown);
    // Follows the container engine ("VellFilesContainersChanged") and fetched files of
    // container copies ("VellFilesContainerFilesFetched").
    void observe(NotificationCenter& center);
    // The summary card for the shown entries: one document it can read, else hidden.
    void updateSummary(const std::vector<FileEntry>& items);

    const std::optional<URL>& projectFolder() const noexcept { return m_projectFolder; }
    const std::optional<URL>& composeFolder() const noexcept { return m_composeFolder; }

private:
    QCoro::Task<void> lookUp(URL folder, std::uint64_t lookup, CancelToken token);
    bool isCurrent(const URL& folder, std::uint64_t lookup, const CancelToken& token) const;
    void containerFilesFetched(const Notification& notification);
    QCoro::Task<void> readFetched(URL url);

    Host m_host;
    QPointer<SummaryView> m_summary;
    QVBoxLayout& m_trailing;
    std::unique_ptr<InspectorDeveloperCards> m_cards;
    std::optional<URL> m_composeFolder;
    std::optional<URL> m_projectFolder;
    std::uint64_t m_lookup = 0;
    CancelSource m_projectCancel;
};

} // namespace vf
