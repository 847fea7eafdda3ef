#pragma once

#include "Browser/CommandAlerts.h"
#include "Cloud/CloudFolders.h"
#include "Platform/AlertWindow.h"
#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Sidebar/SidebarItem.h"
#include "Sidebar/SidebarOutlineView.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QStackedWidget;

namespace vf {

class BrowserServices;
class CopyProviders;
class FolderTreeController;
class SidebarModel;
class SpringLoader;
class Workspaces;

// The sidebar of one browser window. It has two faces and shows one, as the preference
// "sidebarShowsTree" says: the places outline, whose fixed sections it builds from the stores
// (favourites, workspaces, saved searches, frequent folders, volumes, servers, tags) and rebuilds
// whenever one of them announces a change, and the folder tree, which is handed in with
// setTreeFace(). It reports the row the user chooses through onSelect and highlights the row of
// what the window's active pane shows. Which sections are collapsed is kept in the preferences
// and shared by all windows. Main thread only.
class SidebarViewController final : public QWidget {
    Q_OBJECT
public:
    struct ChosenRow {
        QString section;
        SidebarTarget target;
    };

    static constexpr std::size_t maxFrequent = 5;
    static constexpr std::size_t maxTags = 12;

    // `workspaces` stands in for the services' own (tests give a recording one).
    explicit SidebarViewController(BrowserServices& services, Workspaces* workspaces = nullptr,
                                   QWidget* parent = nullptr);
    ~SidebarViewController() override;

    BrowserServices& services() const noexcept { return m_services; }

    // Told when the user chooses a row (also forwarded from the folder tree).
    std::function<void(const SidebarTarget&)> onSelect;
    // Told when a folder is to open in a new tab.
    std::function<void(const URL&)> onOpenInNewTab;
    // Shows the server sheet for a saved server; none until servers can be edited.
    std::function<void(const QString& serverID)> onEditServer;
    // The workspace this window was opened from or saved as, by the first window of its tab
    // group that carries one; none when it has none.
    std::function<std::optional<QString>()> windowWorkspace;
    // Where alerts of the menus and the Trash show; the sidebar's window unless set.
    std::function<std::shared_ptr<AlertWindow>()> alertWindow;
    CommandAlerts alerts;

    // The two faces: the places outline first, then the folder tree (an empty placeholder until
    // one is handed in). The shown face follows the preference.
    QStackedWidget* faces() const noexcept { return m_faces; }
    SidebarOutlineView* outline() const noexcept { return m_outline; }
    SidebarModel* model() const noexcept { return m_model; }
    QWidget* treeFace() const noexcept { return m_tree; }
    // Puts the folder tree in as the second face (replacing and deleting the one before); its
    // outline takes the focus when the tree is shown while the places had it.
    void setTreeFace(QWidget* tree, QWidget* focus = nullptr);
    // The folder tree the sidebar made for its second face; active while it shows.
    FolderTreeController* folderTree() const noexcept { return m_folderTree; }
    // Which face shows, from the preference; the focus moves along when it was in the face hidden.
    void showMode();

    void reload();
    void highlight(std::optional<SidebarTarget> target);
    void refreshCloudFolders();
    void addFavorites(std::vector<URL> urls, std::optional<int> index);
    bool isFavorite(const SidebarItem& item) const;
    bool isFrequent(const SidebarItem& item) const;
    SidebarSection* favoritesSection() const;
    void removeSearch(QAction* sender);

    const std::vector<std::shared_ptr<SidebarSection>>& sections() const;
    const std::optional<SidebarTarget>& current() const noexcept { return m_current; }
    const std::optional<ChosenRow>& chosenRow() const noexcept { return m_chosenRow; }
    const QString& trashSymbol() const noexcept { return m_trashSymbol; }
    // Whether a row's target matches the wanted one: folders by standardized path, a server
    // also by a folder in its copy, Containers also by a folder in the container copies.
    bool matches(const SidebarTarget& row, const std::optional<SidebarTarget>& wanted) const;
    // The outline row of the first row of the section that matches and is shown.
    std::optional<QModelIndex> matchingRow(const SidebarTarget& target, const SidebarSection& section) const;

    // Drag and drop.
    QMimeData* pasteboardWriter(const QModelIndex& row) const;
    Qt::DropAction validateDrop(SidebarOutlineView::DropProposal& proposal);
    bool acceptDrop(const SidebarOutlineView::DropProposal& proposal);
    // The position among the saved favourites a drop between rows proposes.
    std::optional<int> favoriteIndex(const QModelIndex& parent, int childIndex) const;
    // The shown outline row of a folder; none when it has none or it is hidden.
    std::optional<QModelIndex> row(const URL& folder) const;
    void moveToTrash(std::vector<URL> urls);
    static bool canTrash(const std::vector<URL>& urls, const CopyProviders& copies, const std::set<std::string>& mounts);
    SpringLoader& springLoader();

    // The context menu, rebuilt for the clicked row each time it opens.
    void menuNeedsUpdate(QMenu& menu, const QModelIndex& clicked);
    QMenu* contextMenu() const noexcept { return m_menu; }
    void openInNewTab(QAction* sender);
    void copyItemPath(QAction* sender);
    void removeFavorite(QAction* sender);
    void addFavorite(QAction* sender);
    void removeFrequent(QAction* sender);
    void ejectItem(QAction* sender);
    void forgetTag(QAction* sender);
    void openWorkspace(QAction* sender);
    void updateWorkspace(QAction* sender);
    void renameWorkspace(QAction* sender);
    void deleteWorkspace(QAction* sender);
    void disconnectServer(QAction* sender);
    void editServer(QAction* sender);
    void copyServerAddress(QAction* sender);
    void removeServer(QAction* sender);
    // Empties the Trash through the application's command, which the container carries.
    void emptyTrash();

    // The handlers of the stores' notifications.
    void volumesChanged();
    // A check of the places landed: the rows follow, once the pointer is not over them.
    void placesLanded();
    void favoritesChanged();
    void containersChanged();
    void trashMayHaveChanged();
    void collapsedSectionsChanged(const Notification& notification);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpOutline();
    void setUpTree();
    void observeChanges();
    void applyCollapsed();
    void sectionToggled(const QModelIndex& index, bool collapsed);
    void selectionChanged();
    void rowClicked(const QModelIndex& index);
    bool returnPressed();
    void openWorkspaceRow(const SidebarItem& item);
    void select(const std::optional<QModelIndex>& row);
    std::shared_ptr<SidebarSection> frequentSection(const std::set<std::string>& favorites) const;
    std::shared_ptr<SidebarSection> locationsSection(const std::set<std::string>& favorites) const;
    void add(QMenu& menu, const QString& title, void (SidebarViewController::*action)(QAction*), const QVariant& object);
    std::shared_ptr<AlertWindow> alertTarget();
    Workspaces& workspaces() const;
    static QCoro::Task<void> readCloudFolders(QPointer<SidebarViewController> self, std::uint64_t read);
    static QCoro::Task<void> readTrashSymbol(QPointer<SidebarViewController> self, int read);
    static QCoro::Task<void> trashIn(QPointer<SidebarViewController> self, std::vector<URL> urls);

    BrowserServices& m_services;
    Workspaces* m_workspaces;
    QString m_trashSymbol = QStringLiteral("trash");
    int m_trashReads = 0;
    QStackedWidget* m_faces;
    SidebarOutlineView* m_outline;
    SidebarModel* m_model;
    QPointer<QWidget> m_tree;
    QPointer<QWidget> m_treeFocus;
    FolderTreeController* m_folderTree = nullptr;
    QMenu* m_menu;
    SpringLoader* m_springLoader = nullptr;
    std::vector<CloudFolder> m_cloudFolders;
    std::uint64_t m_cloudRead = 0;
    bool m_applyingCollapsed = false;
    bool m_suppressSelection = false;
    std::optional<SidebarTarget> m_current;
    std::optional<ChosenRow> m_chosenRow;
    struct TrashVerdict {
        int drag = 0;
        Qt::DropAction operation = Qt::IgnoreAction;
    };
    std::optional<TrashVerdict> m_trashVerdict;
    bool m_showsContainers = false;
    bool m_placesWaitForPointer = false;
};

} // namespace vf
