#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferConflict.h"
#include "Views/FileDrop.h"

#include <QObject>
#include <QString>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QModelIndex;

namespace vf {

class AlertWindow;
class BrowserListing;
class BrowserServices;
class CopyProviders;
class FileOutlineView;
class ListingModel;
class PaneServers;
class SpringLoader;
class TransferJob;

// What drag and drop in the list needs from its pane.
class PaneDropHost {
public:
    // Where a drop between rows goes; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // A folder does not spring open while the pane reads one.
    virtual bool isLoadingFolder() const = 0;
    // A folder sprang open during the drag numbered `drag`: the window goes there.
    virtual void springLoadTo(const URL& folder, int drag) = 0;
    // The conflict sheet of a drop goes on the pane's window.
    virtual std::shared_ptr<AlertWindow> alertWindow() = 0;

protected:
    ~PaneDropHost() = default;
};

// Drag and drop in a pane's list. Validation answers the operation a drop of the drag would
// perform on `item` (the row under the pointer, or the parent of the rows it is between),
// retargets the list's drop highlight and times spring-loaded folders; accepting hands the drop
// on once the facts about the dragged paths are in. Main thread only.
class PaneDrops final : public QObject {
public:
    // The pane's servers tell which saved server's copy holds a URL.
    PaneDrops(PaneDropHost& host, BrowserServices& services, const ListingModel& model, const BrowserListing& listing,
              PaneServers& servers);

    // Takes the list's drag and drop callbacks; the list may go before this.
    void wire(FileOutlineView& outline);
    Qt::DropAction validateDrop(const FileDrop::DragInfo& info, const QModelIndex& item, bool onItem);
    bool acceptDrop(const FileDrop::DragInfo& info, const QModelIndex& item);
    // Hands dropped files to the transfer queue once the facts about them are in: into the folder
    // `onto`, or the pane's target folder when none. A server's folder also takes the items of
    // copies the drag carries. False when there is nowhere to drop.
    bool dropInto(const FileDrop::DragInfo& info, const std::vector<URL>& urls, std::optional<URL> onto);
    // The drag left the list or ended.
    void dragEnded();
    // Made on first use, once the list is wired.
    SpringLoader& springLoader();
    // A folder item of another view mode sprang open: the window goes there, unless the pane
    // reads a folder.
    void springLoadTo(const URL& folder, int drag);

    // How drops answer name conflicts; when unset, the conflict sheet on the pane's window asks.
    std::optional<ConflictResolver> dropConflicts;
    // Told of every transfer job a drop started.
    std::function<void(const std::shared_ptr<TransferJob>&)> onDropTransfer;

private:
    std::optional<URL> retargetDrop(const QModelIndex& item);
    FileDrop::ServerOf serverOf() const;
    // What a drop takes: the drag's local files, then the items of copies it carries.
    std::vector<URL> dropped(const FileDrop::DragInfo& info, std::vector<URL> urls) const;
    // Hands dropped items to the transfer queue (a server's folder to its commands), once the
    // facts about them are in.
    void transferDropped(const std::vector<URL>& urls, const URL& destination, bool move);
    // Hands local files to the transfer queue.
    void transferLocal(const std::vector<URL>& urls, const URL& destination, bool move);

    PaneDropHost& m_host;
    BrowserServices& m_services;
    const ListingModel& m_model;
    const BrowserListing& m_listing;
    const CopyProviders& m_copies;
    PaneServers& m_servers;
    QPointer<FileOutlineView> m_outline;
    SpringLoader* m_springLoader = nullptr;
};

} // namespace vf
