#pragma once

#include "Browser/BrowserContextMenuFacts.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "Tags/FinderTag.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class AlertWindow;
class PaneCloud;
class PaneRereads;
class PaneSelectionFacts;

class BrowserServices;

// What the context menu's facts need from their pane.
class PaneContextMenuHost {
public:
    // The selection as the current mode shows it.
    virtual PaneSelectionFacts& selectionFacts() = 0;
    // The folder new items go to; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The pane's window while the pane shows in one; none otherwise.
    virtual std::shared_ptr<AlertWindow> shownAlertWindow() = 0;
    virtual PaneRereads& reads() = 0;

protected:
    ~PaneContextMenuHost() = default;
};

// The facts a pane's context menu (and its command validation) is built from: titles, what the
// selection and the folder allow, and the standard tags the selection carries. Main thread only.
class PaneContextMenu final : public QObject {
public:
    // The cloud downloads say whether Download Now and Remove Download have something to do.
    PaneContextMenu(PaneContextMenuHost& host, BrowserServices& services, const PaneCloud& cloud);

    BrowserContextMenuFacts facts();
    // Toggles a tag on these items (the menu's tag row); does nothing once the pane is gone.
    std::function<void(const FinderTag&)> tagToggle(std::vector<URL> urls);
    // Which standard tags every one of the items carries (cached tags; none past 300 items).
    std::map<QString, bool> appliedStandardTags(const std::vector<URL>& urls);
    void toggle(const FinderTag& tag, std::vector<URL> urls);
    // Runs a command's work; a failure is shown on the pane's window, which then reads the folder
    // again. A pane not shown in a window drops the failure.
    void performAsync(QCoro::Task<void> work);

    QString renameTitle() const;
    QString compressTitle() const;
    // The selected entries that are no folders and whose names are archives', in selection order.
    std::vector<URL> selectedArchives() const;
    QString extractTitle() const;
    // Whether something new can be made beside the first selected item.
    bool canWriteBesideSelection() const;
    bool canTagSelection() const;
    // The selected applications (desktop entries and AppImages outside any trash), in selection
    // order; none in a trash folder or a read-only copy. Reads the candidates' first bytes.
    std::vector<URL> selectedApps() const;
    // Named or typed like a desktop entry or an AppImage: the items selectedApps() reads.
    static bool mayBeApplication(const FileEntry& entry);
    QString appUpdatesTitle() const;
    // Whether a file of this name opens as a folder by default: zip, tar and the other archive
    // names the cache unpacks.
    static bool browsableByDefault(const std::string& name);
    bool isInContainerCopy() const;

private:
    static QCoro::Task<void> perform(QPointer<PaneContextMenu> self, QCoro::Task<void> work);

    PaneContextMenuHost& m_host;
    const PaneCloud& m_cloud;
    BrowserServices& m_services;
};

} // namespace vf
