#pragma once

#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Records/WaitingFolder.h"
#include "Window/Destination.h"
#include "Window/FolderOpenSession.h"
#include "Window/PaneHistory.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vf {

class BrowserServices;
class BrowserViewController;
class PaneHostViewController;
class PaneSearch;

// One pane of a browser window: its view with its host, what it shows and the record of the
// folder it is in. The window decides where it goes; the pane keeps its own fields consistent
// when its destination changes. Main thread only.
class Pane final {
public:
    struct Title {
        QString text;
        QString symbol;
        friend bool operator==(const Title&, const Title&) = default;
    };

    // Reads and loads nothing: the window sends the new pane to its first destination.
    Pane(URL location, BrowserServices& services);
    ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    BrowserViewController& browser() const noexcept { return *m_browser; }
    PaneHostViewController& host() const noexcept;

    const Destination& destination() const noexcept { return m_destination; }
    // Moves on at every change of destination; work that saw an older value is stale.
    int navigationRevision() const noexcept { return m_navigationRevision; }

    // Back and forward lists.
    PaneHistory history;
    // The pane's search runner; made by the window on first use.
    std::unique_ptr<PaneSearch> search;
    // The folder the pane waits to go back to once its share is mounted or its server connected;
    // every navigation ends the wait.
    std::optional<WaitingFolder> waiting;
    // The pending slow opening of a folder; one for the pane's whole life.
    FolderOpenSession& opening() noexcept { return m_opening; }

    // Whether the folder read that lands next counts as a visit.
    bool countsVisitOnLanding = false;
    // The drag during which the pane last spring-loaded into a folder.
    std::optional<int> springDrag;
    // The folder the column view has reached inside the pane's folder; cleared at navigation.
    std::optional<URL> columnLocation;

    // The folder the pane is in. It stays while the pane shows results, so leaving them
    // returns there.
    const URL& location() const noexcept { return m_location; }
    void setLocation(URL location) { m_location = std::move(location); }

    // Records a new destination; loads nothing. Always ends a pending folder opening and a wait;
    // the same destination changes nothing else.
    void navigate(const Destination& destination);

    // The folder read landed elsewhere than the folder asked for: the pane is there now. Nothing
    // pending is dropped, since the pane view moved it to the landing folder.
    void landedAt(URL folder);

    // The header's title and symbol name.
    Title title() const;

    // The file record of the pane's folder; none while it is read or when it cannot be read.
    const std::optional<FileEntry>& folderEntry() const noexcept { return m_folderEntry; }
    bool isReadingFolderEntry() const noexcept { return m_folderEntryRead.has_value(); }
    // Reads the folder's record in the background, replacing (cancelling) the read in flight.
    // `then` runs on the main thread once the record is stored, unless the read was replaced
    // or cancelled or the pane is gone.
    void readFolderEntry(URL url, std::function<void()> then);
    void cancelFolderEntryRead();

private:
    static QCoro::Task<void> readEntry(Pane* pane, URL url, CancelToken token, std::function<void()> then);

    std::unique_ptr<BrowserViewController> m_browser;
    // What names its folder.
    const BrowserServices* m_services;
    FolderOpenSession m_opening;
    Destination m_destination;
    int m_navigationRevision = 0;
    URL m_location;
    std::optional<FileEntry> m_folderEntry;
    std::optional<CancelSource> m_folderEntryRead;
    QPointer<PaneHostViewController> m_host;
};

} // namespace vf
