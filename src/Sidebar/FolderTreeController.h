#pragma once

#include "Cloud/CloudFolders.h"
#include "Copies/CopyProviders.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/URL.h"
#include "Sidebar/FolderTreeView.h"
#include "Sidebar/SidebarItem.h"
#include "Support/WatchBudget.h"
#include "Transfers/TransferConflict.h"
#include "Views/FileDrop.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <dirent.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QWidget;

namespace vf {

class Clipboard;
class ContainerStore;
class IconCache;
class InotifyHub;
class NotificationCenter;
class PlaceChecks;
class Prefs;
class RemoteServices;
class SpringLoader;
class TransferQueue;
class UndoManager;

// One row of the folder tree. Compared by identity; main thread only.
class FolderNode {
public:
    enum class Kind { folder, trash, containers, server };

    FolderNode(URL url, QString title, QString symbol, Kind kind);

    URL url;
    QString title;
    QString symbol;
    Kind kind;
    // None until the subfolders were read once; then the subfolders, sorted.
    std::optional<std::vector<std::shared_ptr<FolderNode>>> children;
    // None while unknown; never set back to none once known.
    std::optional<bool> hasSubfolders;
    bool isLoading = false;
    bool lookedAhead = false;
    int refreshes = 0;
    bool isRefreshing = false;
    bool refreshAgain = false;
    // Run once, in order, when the first read lands.
    std::vector<std::function<void()>> waiters;

    // Where the node sits: its parent (none for a root) and its row there.
    std::weak_ptr<FolderNode> parent;
    int row = 0;
};

// The sidebar's second face: a lazily read tree of folders under home, the volumes, the cloud
// roots, the saved servers, the containers and the Trash. The model reads subfolders off the
// main thread, looks one level ahead to know which folders have subfolders, watches what is
// expanded and re-reads it on change without losing unchanged nodes, and walks down to the folder
// the pane shows. It also answers the view's drags, drops, spring loading and context menu.
// Main thread only.
class FolderTreeController final : public QAbstractItemModel {
    Q_OBJECT
public:
    // Folder watching as the tree uses it: one registration per folder path.
    class Watching {
    public:
        virtual ~Watching() = default;
        virtual void watch(const URL& folder, std::function<void()> onChange) = 0;
        // The folder and everything below it.
        virtual void remove(const URL& under) = 0;
        virtual void removeAll() = 0;
    };
    // The standard watching: the sidebar's bounded folder watchers drawing on `budget`, through
    // the hub.
    static std::unique_ptr<Watching> folderWatching(InotifyHub& hub, WatchBudget& budget,
                                                    const ApplicationsFolders& applications = ApplicationsFolders::standard());

    // The symbol role is the one the sidebar's row drawing reads.
    enum Role { SymbolRole = Qt::UserRole + 1, PathRole = Qt::UserRole + 10 };

    struct Services {
        Prefs& preferences;
        TransferQueue* transfers = nullptr;
        RemoteServices& remote;
        CopyProviders copies;
        ContainerStore& containerStore;
        PlaceChecks& places;
        Clipboard* clipboard = nullptr;
        NotificationCenter& notifications;
        IconCache& icons;
    };

    FolderTreeController(Services services, std::unique_ptr<Watching> watchers,
                         const ApplicationsFolders& applications = ApplicationsFolders::standard(),
                         QObject* parent = nullptr);
    ~FolderTreeController() override;

    // --- the sidebar's side
    bool isActive() const noexcept { return m_isActive; }
    void setActive(bool active);
    // The cloud roots the sidebar discovered; a different list updates the roots.
    const std::vector<CloudFolder>& cloudFolders() const noexcept { return m_cloudFolders; }
    void setCloudFolders(std::vector<CloudFolder> folders);
    // Makes the folder the current one and shows it in the tree; none clears the selection.
    void reveal(const std::optional<URL>& url);

    std::function<void(const SidebarTarget&)> onSelect;
    std::function<void(const URL&)> onOpenInNewTab;
    std::function<void(const std::vector<URL>&)> onTrash;
    std::function<bool(const std::vector<URL>&)> canTrash;
    // A command without a target ("emptyTrash:"), for the window's dispatcher.
    std::function<void(const QByteArray& action)> sendCommand;
    // Where dropped transfers get their undo and their conflict questions; by default none and
    // the conflict sheet on the view's window.
    std::function<UndoManager*()> undoManager;
    std::function<ConflictResolver()> conflicts;
    // The alert beep (tests listen to it).
    std::function<void()> beep;

    // The view, built on first use.
    FolderTreeView* view();
    bool isViewLoaded() const noexcept { return m_view != nullptr; }

    // --- change sources
    void volumesChanged();
    void prefsChanged();
    void trashMayHaveChanged();

    // --- tree state
    const std::vector<std::shared_ptr<FolderNode>>& roots() const noexcept { return m_roots; }
    const std::optional<URL>& current() const noexcept { return m_current; }
    int generation() const noexcept { return m_generation; }
    bool suppressSelection = false;
    Watching& watchers() noexcept { return *m_watchers; }
    const QString& trashSymbol() const noexcept { return m_trashSymbol; }

    void load(const std::shared_ptr<FolderNode>& node, std::function<void()> then = {});
    void expand(const std::shared_ptr<FolderNode>& node);
    void watch(const std::shared_ptr<FolderNode>& node);
    void lookAhead(const std::shared_ptr<FolderNode>& node);
    void refresh(const std::shared_ptr<FolderNode>& node);

    // The shown folder node of the URL, reading nothing.
    std::shared_ptr<FolderNode> node(const URL& url) const;
    // Selects the node's row without reporting it; nothing when it has no row.
    void select(const std::shared_ptr<FolderNode>& node, bool scroll);

    std::shared_ptr<FolderNode> nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const FolderNode* node) const;
    bool isExpanded(const FolderNode* node) const;

    // --- the view's side
    void selectionChanged();
    void itemExpanded(const QModelIndex& index);
    void itemCollapsed(const QModelIndex& index);
    Qt::DropAction validateDrop(const FileDrop::DragInfo& info, const QModelIndex& item, bool onItem);
    bool acceptDrop(const FileDrop::DragInfo& info, const QModelIndex& item);
    void dragEnded();
    SpringLoader& springLoader();
    // The context menu of a row, rebuilt each time; empty for the containers and server roots.
    void fillMenu(QMenu& menu, const QModelIndex& clicked);
    void openInNewTab(const QVariant& represented);
    void copyPath(const QVariant& represented);
    void addFavorite(const QVariant& represented);
    // The drag answer remembered for the Trash root: (drag, operation).
    std::optional<std::pair<int, Qt::DropAction>> trashVerdict;

    // --- QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // --- reading folders, on any thread
    using Subfolder = std::pair<URL, QString>;   // url, title
    static std::optional<std::vector<Subfolder>> subfolders(const URL& url, bool includeHidden,
                                                            const ApplicationsFolders& applications
                                                            = ApplicationsFolders::standard());
    static std::optional<bool> hasSubfolder(const URL& url, bool includeHidden,
                                            const ApplicationsFolders& applications = ApplicationsFolders::standard());
    using ReadEntry = std::function<dirent*(DIR*)>;
    static std::optional<bool> hasPhysicalSubfolder(const URL& url, bool includeHidden, const ReadEntry& read = {});
    // How loads and refreshes read a folder; runs on the reading pool. The static listing below
    // unless a test reads its own way.
    using ReadSubfolders = std::function<std::optional<std::vector<Subfolder>>(const URL& url, bool includeHidden)>;
    ReadSubfolders readSubfolders;
    // More subfolders than this are not looked ahead.
    static constexpr std::size_t lookAheadLimit = 500;

    // The roots in order, reusing present nodes where they fit.
    std::vector<std::shared_ptr<FolderNode>> currentRoots() const;

private:
    void subscribe();
    static QCoro::Task<void> readTrashSymbol(QPointer<FolderTreeController> self, int token);
    void rebuild();
    void setRoots(std::vector<std::shared_ptr<FolderNode>> roots);
    void loaded(const std::shared_ptr<FolderNode>& node, std::optional<std::vector<Subfolder>> result, int generation);
    void refreshed(const std::shared_ptr<FolderNode>& node, std::optional<std::vector<Subfolder>> result, int token,
                   int generation);
    void replaceChildren(const std::shared_ptr<FolderNode>& node, std::vector<std::shared_ptr<FolderNode>> next);
    void descend(const std::shared_ptr<FolderNode>& from, const std::string& toward, int generation);
    bool walkIsCurrent(const std::string& toward, int generation) const;
    void deselectAll();
    void reloadRow(const FolderNode* node);
    bool isAttached(const FolderNode* node) const;
    std::shared_ptr<FolderNode> shared(const FolderNode* node) const;
    void transferDropped(const std::vector<URL>& urls, const URL& destination, bool move);

    Services m_services;
    std::unique_ptr<Watching> m_watchers;
    const ApplicationsFolders& m_applications;
    std::vector<CloudFolder> m_cloudFolders;
    std::vector<std::shared_ptr<FolderNode>> m_roots;
    std::optional<URL> m_current;
    QString m_trashSymbol = QStringLiteral("trash");
    int m_trashReads = 0;
    int m_generation = 0;
    bool m_isActive = false;
    bool m_showedHidden = false;
    bool m_subscribed = false;
    QPointer<FolderTreeView> m_view;
    QPointer<SpringLoader> m_springLoader;
};

} // namespace vf
