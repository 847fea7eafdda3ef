/*
 * Keeps the sidebar's two faces, a list of sections and a folder tree, and shows the one the
 * preferences ask for. reload builds all sections anew from the services, and notifications from
 * those services lead to it; the selection is then found again from m_current by highlight. Two
 * flags separate the controller's own changes from the user's: m_suppressSelection for the
 * selection and m_applyingCollapsed for opened and closed sections. Cloud folders and the Trash
 * symbol are read by coroutines, each with a counter that discards results a newer read has
 * replaced. The user's choices leave through hooks such as onSelect.
 */
#include "Sidebar/SidebarViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/WidgetAlertWindow.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Containers/ContainerStore.h"
#include "History/OperationLog.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Spawn.h"
#include "Prefs/Frecency.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Prefs/SavedSearches.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/FolderTreeController.h"
#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarRowView.h"
#include "Index/SpotlightQuery.h"
#include "Support/MountPoints.h"
#include "Tags/FinderTag.h"
#include "Tags/TagStore.h"
#include "ThemeView/ThemeStyleView.h"
#include "Trash/Trash.h"
#include "Views/SpringLoader.h"

#include <QApplication>
#include <QEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vf {

namespace {

QString localized(const char* text, const char* comment)
{
    return QCoreApplication::translate("Sidebar", text, comment);
}

// The form in which matches and locationsSection compare folders, so two spellings of one path
// count as the same place.
std::string standardizedPath(const URL& url)
{
    return url.lexicallyStandardized().path();
}

// The colour of a connected server's icon: the system's green.
constexpr QColor connectedGreen(0x34, 0xC7, 0x59);
// A server whose connection ended by itself.
constexpr QColor lostOrange(0xFF, 0x95, 0x00);

} // namespace

// The outline and a placeholder for the tree start without a parent; the stack adopts them when
// they are added. The list is built from what is known at once, and the slower reads for cloud
// folders and the Trash symbol complete it later.
SidebarViewController::SidebarViewController(BrowserServices& services, Workspaces* workspaces, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_workspaces(workspaces)
    , m_faces(new QStackedWidget(this))
    , m_outline(new SidebarOutlineView)
    , m_model(new SidebarModel(this))
    , m_tree(new QWidget)
    , m_menu(new QMenu(this))
{
    alerts = widgetCommandAlerts();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_faces);
    setUpOutline();
    // The rows are transparent: the sidebar's own background is what a theme colours.
    ThemeStyleView::bind(*this, ThemeSurfaceRole::sidebar);
    // The order fixes the page numbers: the outline is page 0 and the tree page 1, as showMode and
    // setTreeFace expect.
    m_faces->addWidget(m_outline);
    m_faces->addWidget(m_tree);
    setUpTree();
    reload();
    refreshCloudFolders();
    showMode();
    // Observers are attached after the first build, so nothing posted during set-up rebuilds the
    // list a second time.
    observeChanges();
    trashMayHaveChanged();
}

SidebarViewController::~SidebarViewController() = default;

// A store handed to the constructor takes precedence over the one in the services. Code in this
// class should come through here, or the two could be mixed.
Workspaces& SidebarViewController::workspaces() const
{
    return m_workspaces ? *m_workspaces : m_services.workspaces();
}

void SidebarViewController::setUpOutline()
{
    // The model has to be set before the selection signals are connected below. A view creates a
    // new selection model in setModel, so an earlier connection would stay with the old one.
    m_outline->setModel(m_model);
    m_outline->setItemDelegate(new SidebarCellView(m_outline));
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view keeps these callbacks itself, so they hold a guarded pointer and answer with a
    // refusal or null once the controller is gone.
    QPointer<SidebarViewController> self(this);
    m_outline->onReturn = [self] { return self && self->returnPressed(); };
    m_outline->validateDrop = [self](SidebarOutlineView::DropProposal& proposal) {
        return self ? self->validateDrop(proposal) : Qt::IgnoreAction;
    };
    m_outline->acceptDrop = [self](const SidebarOutlineView::DropProposal& proposal) {
        return self && self->acceptDrop(proposal);
    };
    m_outline->dragData = [self](const QModelIndex& row) { return self ? self->pasteboardWriter(row) : nullptr; };
    // A drag can end without a drop here, so the spring loader is stopped in this place as well as
    // in acceptDrop.
    m_outline->onDragEnd = [self] {
        if (self && self->m_springLoader) {
            self->m_springLoader->stop();
            self->m_springLoader->openedAt.reset();
        }
    };
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SidebarViewController::selectionChanged);
    connect(m_outline, &QTreeView::clicked, this, &SidebarViewController::rowClicked);
    // Both signals go to one handler, whose flag says whether the section is now collapsed.
    connect(m_outline, &QTreeView::expanded, this, [this](const QModelIndex& index) { sectionToggled(index, false); });
    connect(m_outline, &QTreeView::collapsed, this, [this](const QModelIndex& index) { sectionToggled(index, true); });
    // One menu is reused and filled again for each request. The position is in viewport
    // coordinates, which is what indexAt takes and why the viewport does the mapping to the
    // screen.
    connect(m_outline, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        menuNeedsUpdate(*m_menu, m_outline->indexAt(at));
        if (!m_menu->isEmpty())
            m_menu->popup(m_outline->viewport()->mapToGlobal(at));
    });
}

// Creates the folder tree and connects it to the same hooks and rules as the list, so a choice, a
// new tab or a move to the Trash behaves alike on both faces.
void SidebarViewController::setUpTree()
{
    // The services are passed by position, so their order must follow the declaration of the
    // struct.
    FolderTreeController::Services parts {m_services.preferences(), &m_services.transfers(), m_services.remote(),
                                          m_services.copies(),     m_services.containerStore(), m_services.places(),
                                          &m_services.clipboard(),  m_services.notifications(),
                                          m_services.icons()};
    m_folderTree = new FolderTreeController(parts, FolderTreeController::folderWatching(m_services.watchHub(), m_services.sidebarWatches()),
                                            ApplicationsFolders::standard(), this);
    QPointer<SidebarViewController> self(this);
    // The hook is read when the tree reports a choice. This code runs in the constructor, before
    // the owner has had a chance to set onSelect.
    m_folderTree->onSelect = [self](const SidebarTarget& target) {
        if (self && self->onSelect)
            self->onSelect(target);
    };
    m_folderTree->onOpenInNewTab = [self](const URL& folder) {
        if (self && self->onOpenInNewTab)
            self->onOpenInNewTab(folder);
    };
    // Applies the same test as a drop on the Trash row, with the mounts read at the moment of
    // asking.
    m_folderTree->canTrash = [self](const std::vector<URL>& urls) {
        return self && canTrash(urls, self->m_services.copies(), MountPoints::current());
    };
    m_folderTree->onTrash = [self](const std::vector<URL>& urls) {
        if (self)
            self->moveToTrash(urls);
    };
    // Of the commands the tree may send, this one is acted on; others are ignored.
    m_folderTree->sendCommand = [self](const QByteArray& action) {
        if (self && action == "emptyTrash:")
            self->emptyTrash();
    };
    m_folderTree->undoManager = [self] { return self ? self->m_services.undoManager() : nullptr; };
    FolderTreeView* view = m_folderTree->view();
    setTreeFace(view, view);
}

// Replaces the tree page. The new widget goes in at 1 and pushes the old one to 2, and removing
// the old one then leaves the new one at 1. Leaving the stack does not delete a widget, so it is
// deleted explicitly, and later, because one of its events may still be running. Without a
// separate focus widget the tree itself takes the focus.
void SidebarViewController::setTreeFace(QWidget* tree, QWidget* focus)
{
    QWidget* old = m_tree;
    m_tree = tree;
    m_treeFocus = focus ? focus : tree;
    m_faces->insertWidget(1, tree);
    if (old) {
        m_faces->removeWidget(old);
        old->deleteLater();
    }
    showMode();
}

// Runs at each change of preferences, so it has to be harmless when the mode stays the same.
void SidebarViewController::showMode()
{
    const bool showsTree = m_services.preferences().sidebarShowsTree();
    QWidget* hidden = showsTree ? static_cast<QWidget*>(m_outline) : m_tree.data();
    QWidget* focus = QApplication::focusWidget();
    // Found out before the switch, because hiding the old page makes Qt move the focus elsewhere.
    // Focus that was outside the hidden face is left where it is.
    const bool focusWasHidden = focus && hidden && (focus == hidden || hidden->isAncestorOf(focus));
    m_faces->setCurrentIndex(showsTree ? 1 : 0);
    if (m_folderTree)
        m_folderTree->setActive(showsTree);
    if (focusWasHidden) {
        QWidget* shown = showsTree ? m_treeFocus.data() : m_outline;
        if (shown)
            shown->setFocus(Qt::OtherFocusReason);
    }
}

const std::vector<std::shared_ptr<SidebarSection>>& SidebarViewController::sections() const
{
    return m_model->sections();
}

// Replaces each section and item with a new object, so indexes and item pointers taken earlier
// must not be used afterwards. Sections appear in the order they are pushed, and those for
// workspaces, searches, frequent folders, servers and tags are left out when empty.
void SidebarViewController::reload()
{
    // The former value is put back at the end instead of false, so a caller that already
    // suppresses the selection keeps doing so. Without this the rebuilt selection would reach
    // onSelect as if the user had chosen it.
    const bool suppressed = std::exchange(m_suppressSelection, true);
    PlaceChecks& checks = m_services.places();

    auto favorites = std::make_shared<SidebarSection>(QStringLiteral("favorites"), SidebarSection::titleOf("favorites"));
    // Recents has to stay the first row, because favoriteIndex subtracts one for it when it turns
    // a drop position into a favorite's index.
    favorites->items.push_back(std::make_shared<SidebarItem>(
        localized("Recents", "Sidebar item: recently used files"), SidebarTarget::recents(), QStringLiteral("clock")));
    for (const Place& place : Places::favorites(m_services.preferences(), checks)) {
        auto row = std::make_shared<SidebarItem>(place.title, SidebarTarget::folder(place.url.lexicallyStandardized()),
                                                 place.symbol);
        row->isEjectable = place.isEjectable;
        favorites->items.push_back(std::move(row));
    }
    // Collected from the finished rows, and used to avoid showing a favorite again under Frequent
    // or as a cloud folder.
    std::set<std::string> favoritePaths;
    for (const auto& row : favorites->items) {
        if (const URL* url = row->target.folderURL())
            favoritePaths.insert(url->path());
    }

    std::vector<std::shared_ptr<SidebarSection>> built;
    built.push_back(favorites);

    auto workspaceRows = std::make_shared<SidebarSection>(QStringLiteral("workspaces"), SidebarSection::titleOf("workspaces"));
    for (const Workspace& workspace : workspaces().all()) {
        // Two panes win over several tabs: a workspace with two panes and three tabs gets the
        // split symbol, one with a single pane and three tabs gets the stack.
        const QString symbol = workspace.isDualPane() ? QStringLiteral("rectangle.split.2x1")
                             : workspace.tabs.size() > 1 ? QStringLiteral("rectangle.stack")
                                                         : QStringLiteral("macwindow");
        auto row = std::make_shared<SidebarItem>(workspace.name, SidebarTarget::workspace(workspace.name), symbol);
        row->help = workspaces().help(workspace);
        workspaceRows->items.push_back(std::move(row));
    }
    if (!workspaceRows->items.empty())
        built.push_back(workspaceRows);

    auto searches = std::make_shared<SidebarSection>(QStringLiteral("searches"), SidebarSection::titleOf("searches"));
    for (const SavedSearch& search : m_services.savedSearches().all())
        searches->items.push_back(
            std::make_shared<SidebarItem>(search.name, SidebarTarget::search(search), QStringLiteral("magnifyingglass")));
    if (!searches->items.empty())
        built.push_back(searches);

    // Null means that no folder qualified, and then the section has no title row either.
    if (auto frequent = frequentSection(favoritePaths))
        built.push_back(frequent);

    auto insights = std::make_shared<SidebarSection>(QStringLiteral("insights"), SidebarSection::titleOf("insights"));
    insights->items.push_back(std::make_shared<SidebarItem>(localized("Large Files", "Sidebar item"),
                                                            SidebarTarget::largeFiles(),
                                                            QStringLiteral("externaldrive.badge.exclamationmark")));
    insights->items.push_back(std::make_shared<SidebarItem>(localized("Duplicates", "Sidebar item: identical files"),
                                                            SidebarTarget::duplicates(),
                                                            QStringLiteral("square.on.square")));
    built.push_back(insights);

    built.push_back(locationsSection(favoritePaths));

    auto servers = std::make_shared<SidebarSection>(QStringLiteral("servers"), SidebarSection::titleOf("servers"));
    const RemoteServices& remote = m_services.remote();
    for (const RemoteServer& server : remote.savedServers()) {
        auto row = std::make_shared<SidebarItem>(server.name, SidebarTarget::server(server.id),
                                                 server.kind == RemoteServer::Kind::s3
                                                     ? QStringLiteral("externaldrive.connected.to.line.below")
                                                     : QStringLiteral("server.rack"));
        row->help = server.address();
        // A live connection is tested first. A server that is neither connected nor lost keeps its
        // plain icon, and its help shows the address.
        if (remote.isConnected(server.id)) {
            row->tint = connectedGreen;
        } else if (remote.isLost(server.id)) {
            row->symbol = QStringLiteral("exclamationmark.triangle");
            row->tint = lostOrange;
            row->help = localized("The connection to “%1” was lost.", "Sidebar help: a server's name").arg(server.name);
        }
        servers->items.push_back(std::move(row));
    }
    if (!servers->items.empty())
        built.push_back(servers);

    auto tags = std::make_shared<SidebarSection>(QStringLiteral("tags"), SidebarSection::titleOf("tags"));
    for (const FinderTag& tag : m_services.tags().suggestions()) {
        if (tags->items.size() >= maxTags)
            break;
        const std::optional<QColor> color = tag.displayColor();
        // A tag row is a search for the tag's name. The tagName set below is what lets the context
        // menu tell it from a saved search.
        auto row = std::make_shared<SidebarItem>(
            tag.name, SidebarTarget::search(SavedSearch {tag.name, SpotlightQuery::term(tag.name), std::nullopt}),
            color ? QStringLiteral("circle.fill") : QStringLiteral("circle"));
        // The tint is set even for a tag without a colour, because the context menu recognises a
        // tag by having both a tint and a tagName.
        row->tint = color ? *color : palette().color(QPalette::Active, QPalette::PlaceholderText);
        row->tagName = tag.name;
        tags->items.push_back(std::move(row));
    }
    if (!tags->items.empty())
        built.push_back(tags);

    // While the flag is set, sectionToggled ignores what the view reports, so the rebuild cannot
    // overwrite the user's stored choice of collapsed sections.
    m_applyingCollapsed = true;
    m_model->setSections(std::move(built));
    m_applyingCollapsed = false;
    // Has to come before highlight, which passes over collapsed sections when it looks for a row.
    applyCollapsed();
    if (m_current)
        highlight(m_current);
    m_suppressSelection = suppressed;
}

// Takes folders in ranked order until maxFrequent rows exist. Skipped ones do not use up a place:
// with the best two already among the favorites, the list starts at the third. Home, the root and
// the Trash are left out.
std::shared_ptr<SidebarSection> SidebarViewController::frequentSection(const std::set<std::string>& favorites) const
{
    const PlaceChecks& checks = m_services.places();
    const std::string home = Places::home().path();
    auto section = std::make_shared<SidebarSection>(QStringLiteral("frequent"), SidebarSection::titleOf("frequent"));
    for (const URL& candidate : m_services.visits().ranked()) {
        if (section->items.size() >= maxFrequent)
            break;
        const std::string path = candidate.path();
        if (favorites.contains(path) || path == home || path == "/" || Trash::isTrash(candidate))
            continue;
        if (checks.isFolder(path) == false)
            continue;
        section->items.push_back(std::make_shared<SidebarItem>(
            checks.name(candidate), SidebarTarget::folder(candidate.lexicallyStandardized()), QStringLiteral("folder")));
    }
    return section->items.empty() ? nullptr : section;
}

// Never empty, because the Trash row is added at the end in any case. A volume is listed even when
// it is a favorite, whereas a cloud folder that is a favorite is left out.
std::shared_ptr<SidebarSection> SidebarViewController::locationsSection(const std::set<std::string>& favorites) const
{
    auto section = std::make_shared<SidebarSection>(QStringLiteral("locations"), SidebarSection::titleOf("locations"));
    for (const Place& volume : m_services.places().snapshot().volumes) {
        auto row = std::make_shared<SidebarItem>(volume.title, SidebarTarget::folder(volume.url.lexicallyStandardized()),
                                                 volume.symbol);
        row->isEjectable = volume.isEjectable;
        section->items.push_back(std::move(row));
    }
    for (const CloudFolder& cloud : m_cloudFolders) {
        if (favorites.contains(standardizedPath(cloud.url)))
            continue;
        section->items.push_back(std::make_shared<SidebarItem>(
            cloud.title, SidebarTarget::folder(cloud.url.lexicallyStandardized()), QStringLiteral("icloud")));
    }
    // The row depends on whether an engine exists, and containersChanged watches for exactly that
    // change.
    if (const std::optional<ContainerEngine>& engine = m_services.containerStore().engine()) {
        auto row = std::make_shared<SidebarItem>(localized("Containers", "Sidebar section title: Docker containers"),
                                                 SidebarTarget::containers(), QStringLiteral("shippingbox"));
        row->help = engine->name;
        section->items.push_back(std::move(row));
    }
    // Uses the symbol from the last finished read, so a reload does not have to wait for a new
    // one.
    section->items.push_back(std::make_shared<SidebarItem>(localized("Trash", "Sidebar item: the Trash"),
                                                           SidebarTarget::folder(Trash::home()), m_trashSymbol));
    return section;
}

// Opens and closes sections to match the preferences. setExpanded makes the view emit its signals
// during the call, hence the flag. It ends as false rather than at its former value, so a caller
// must not rely on it being set across this call.
void SidebarViewController::applyCollapsed()
{
    const QSet<QString> collapsed = m_services.preferences().collapsedSidebarSections();
    m_applyingCollapsed = true;
    for (const auto& section : m_model->sections())
        m_outline->setExpanded(m_model->indexOf(section.get()), !collapsed.contains(section->id));
    m_applyingCollapsed = false;
}

// Stores a section that the user opened or closed. Toggles made by applyCollapsed or a rebuild
// stop at the flag.
void SidebarViewController::sectionToggled(const QModelIndex& index, bool collapsed)
{
    if (m_applyingCollapsed)
        return;
    const SidebarSection* section = m_model->section(index);
    if (!section)
        return;
    Prefs& prefs = m_services.preferences();
    QSet<QString> stored = prefs.collapsedSidebarSections();
    // Nothing is written or posted when the stored state already agrees, for example when “tags”
    // is stored and the section is reported as collapsed.
    if (stored.contains(section->id) == collapsed)
        return;
    if (collapsed)
        stored.insert(section->id);
    else
        stored.remove(section->id);
    prefs.setCollapsedSidebarSections(stored);
    // This controller is sent along as the object, so collapsedSectionsChanged can pass over its
    // own message while other sidebars follow.
    prefs.notifications().post(QLatin1String(NotificationName::sidebarSectionsCollapsed), this);
}

// The selection is looked for again, because the row that matches m_current may have just appeared
// or been hidden.
void SidebarViewController::collapsedSectionsChanged(const Notification& notification)
{
    if (notification.object == this)
        return;
    applyCollapsed();
    if (m_current)
        highlight(m_current);
}

// The two sides are not interchangeable. A server row also matches a folder that lies on that
// server, and the Containers row matches a folder inside a container, so the row stays lit while
// the user browses deeper. A plain folder row matches just the folder itself, not what lies below
// it.
bool SidebarViewController::matches(const SidebarTarget& row, const std::optional<SidebarTarget>& wanted) const
{
    if (!wanted)
        return false;
    if (const URL* folder = row.folderURL()) {
        const URL* other = wanted->folderURL();
        return other && standardizedPath(*folder) == standardizedPath(*other);
    }
    if (const QString* id = row.serverID()) {
        if (const QString* other = wanted->serverID())
            return *id == *other;
        const URL* folder = wanted->folderURL();
        return folder && m_services.remote().copies().serverID(*folder) == *id;
    }
    if (row.is<SidebarTarget::Containers>()) {
        const URL* folder = wanted->folderURL();
        return wanted->is<SidebarTarget::Containers>()
            || (folder && m_services.copies().containerCopies().contains(*folder));
    }
    return row == *wanted;
}

// Gives the first matching row of one section. A collapsed section counts as having none, which
// lets highlight go on to the next.
std::optional<QModelIndex> SidebarViewController::matchingRow(const SidebarTarget& target,
                                                              const SidebarSection& section) const
{
    const QModelIndex parent = m_model->indexOf(&section);
    if (!parent.isValid() || !m_outline->isExpanded(parent))
        return std::nullopt;
    for (const auto& item : section.items) {
        if (matches(item->target, target))
            return m_model->indexOf(item.get());
    }
    return std::nullopt;
}

// Changes the selection without reporting it through onSelect. Clearing the selection leaves the
// view's current index where it was, and returnPressed reads that index.
void SidebarViewController::select(const std::optional<QModelIndex>& row)
{
    const bool suppressed = std::exchange(m_suppressSelection, true);
    if (row)
        m_outline->selectionModel()->setCurrentIndex(*row, QItemSelectionModel::ClearAndSelect);
    else
        m_outline->selectionModel()->clearSelection();
    m_suppressSelection = suppressed;
}

// Records what the pane shows and marks its row, if there is one. The target is remembered even
// without a row, so a later reload or an opened section can still find it.
void SidebarViewController::highlight(std::optional<SidebarTarget> target)
{
    m_current = target;
    if (m_folderTree) {
        const URL* folder = target ? target->folderURL() : nullptr;
        m_folderTree->reveal(folder ? std::optional<URL>(*folder) : std::nullopt);
    }
    // One place can have a row in two sections. If the user picked a volume under Locations that
    // is also a favorite, the mark stays under Locations instead of jumping to the favorites,
    // which come first. When that section is gone or collapsed, the search over all sections below
    // decides.
    if (target && m_chosenRow && matches(m_chosenRow->target, target)) {
        for (const auto& section : sections()) {
            if (section->id != m_chosenRow->section)
                continue;
            if (const auto row = matchingRow(*target, *section)) {
                select(row);
                return;
            }
            break;
        }
    }
    if (target) {
        for (const auto& section : sections()) {
            if (const auto row = matchingRow(*target, *section)) {
                select(row);
                return;
            }
        }
    }
    // No visible row stands for the target, so an old mark must not remain.
    select(std::nullopt);
}

// Reports a choice made by the user or by the spring loader. An empty selection is not a choice.
void SidebarViewController::selectionChanged()
{
    if (m_suppressSelection)
        return;
    const QModelIndexList selected = m_outline->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const SidebarItem* item = m_model->item(selected.front());
    // Workspace rows are not places to show; a click or Return opens them instead, so that moving
    // through the list with the arrow keys opens no windows.
    if (!item || item->target.is<SidebarTarget::Workspace>())
        return;
    // Kept as section id and target, because the item itself is replaced by the next reload.
    if (const SidebarSection* section = m_model->sectionOf(item))
        m_chosenRow = ChosenRow {section->id, item->target};
    // Copied first, because onSelect may lead to a reload that destroys the item.
    const SidebarTarget target = item->target;
    if (onSelect)
        onSelect(target);
}

void SidebarViewController::rowClicked(const QModelIndex& index)
{
    // A section's title row shows or hides its rows, as a source list's disclosure does.
    if (m_model->section(index)) {
        // The view's signal then reaches sectionToggled, which stores the change.
        m_outline->setExpanded(index, !m_outline->isExpanded(index));
        return;
    }
    // Other rows need nothing here, since selectionChanged has already reported them.
    if (const SidebarItem* item = m_model->item(index); item && item->target.is<SidebarTarget::Workspace>())
        openWorkspaceRow(*item);
}

// The result says whether the key was used. Anything but a workspace row returns false and leaves
// the key to the view.
bool SidebarViewController::returnPressed()
{
    const SidebarItem* item = m_model->item(m_outline->currentIndex());
    if (!item || !item->target.is<SidebarTarget::Workspace>())
        return false;
    openWorkspaceRow(*item);
    return true;
}

// Callers must have checked that the item is a workspace, because its name is dereferenced without
// a test.
void SidebarViewController::openWorkspaceRow(const SidebarItem& item)
{
    const std::optional<Workspace> workspace = workspaces().named(*item.target.workspaceName());
    if (!workspace)
        return;
    // The click moved the selection to the workspace row, so it is put back on the place the pane
    // shows.
    highlight(m_current);
    workspaces().open(*workspace, QWidget::window());
}

// Compares the object, not the folder: a volume's row under Locations is not a favorite even when
// the same volume has a row among the favorites.
bool SidebarViewController::isFavorite(const SidebarItem& item) const
{
    const SidebarSection* favorites = favoritesSection();
    if (!favorites || !item.target.folderURL())
        return false;
    return std::any_of(favorites->items.begin(), favorites->items.end(),
                       [&](const auto& row) { return row.get() == &item; });
}

bool SidebarViewController::isFrequent(const SidebarItem& item) const
{
    for (const auto& section : sections()) {
        if (section->id == QLatin1String("frequent"))
            return std::any_of(section->items.begin(), section->items.end(),
                               [&](const auto& row) { return row.get() == &item; });
    }
    return false;
}

// The pointer belongs to the model and is valid until the next reload. It is null as long as no
// sections have been set.
SidebarSection* SidebarViewController::favoritesSection() const
{
    for (const auto& section : sections()) {
        if (section->id == QLatin1String("favorites"))
            return section.get();
    }
    return nullptr;
}

// Starts the work and returns at once, without changing any rows. The list follows when
// favoritesChanged is called.
void SidebarViewController::addFavorites(std::vector<URL> urls, std::optional<int> index)
{
    spawn(Places::addFavorites(std::move(urls), index, m_services.preferences(), m_services.places()), "addFavorites");
}

void SidebarViewController::removeSearch(QAction* sender)
{
    // Data of another type converts to a null pointer, which the test below catches.
    const auto box = sender ? sender->data().value<std::shared_ptr<SavedSearchBox>>() : nullptr;
    if (box)
        m_services.savedSearches().remove(box->search);
}

// Connects notifications to the smallest update that covers them: the mode, the whole list, the
// collapsed sections or the Trash symbol. Preferences, services and remote connections each have a
// center of their own here, so an observer has to be registered with the right one.
void SidebarViewController::observeChanges()
{
    NotificationCenter& prefs = m_services.preferences().notifications();
    NotificationCenter& center = m_services.notifications();
    prefs.observe(QLatin1String(NotificationName::prefsChanged), this, [this](const Notification&) { showMode(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Other programs may have changed the cloud folders or the Trash while this one was in the
        // background.
        if (state == Qt::ApplicationActive) {
            refreshCloudFolders();
            trashMayHaveChanged();
        }
    });
    // Despite its name this also serves saved searches, workspaces, servers and tags, since each
    // of them needs the same rebuild.
    const auto volumes = [this](const Notification&) { volumesChanged(); };
    prefs.observe(QLatin1String(NotificationName::savedSearchesChanged), this, volumes);
    prefs.observe(QLatin1String(Workspaces::workspacesChanged), this, volumes);
    m_services.remote().notifications().observe(QLatin1String(RemoteServices::serversChanged), this, volumes);
    m_services.remote().notifications().observe(QLatin1String(RemoteServices::sessionsChanged), this, volumes);
    center.observe(QLatin1String(TagStore::tagsChanged), this, volumes, &m_services.tags());
    prefs.observe(QLatin1String(NotificationName::favoritesChanged), this, [this](const Notification&) { favoritesChanged(); });
    center.observe(QLatin1String(PlaceChecks::placesChecked), this, [this](const Notification&) { placesLanded(); },
                   &m_services.places());
    center.observe(QLatin1String(ContainerStore::containersChanged), this, [this](const Notification&) { containersChanged(); });
    prefs.observe(QLatin1String(NotificationName::sidebarSectionsCollapsed), this,
                  [this](const Notification& notification) { collapsedSectionsChanged(notification); });
    const auto trash = [this](const Notification&) { trashMayHaveChanged(); };
    center.observe(QLatin1String(Trash::kTrashChanged), this, trash);
    center.observe(QLatin1String(kOperationLogChanged), this, trash);
}

// The rebuild shows the cloud folders already known. The read that follows rebuilds again just if
// it finds others.
void SidebarViewController::volumesChanged()
{
    reload();
    refreshCloudFolders();
}

void SidebarViewController::placesLanded()
{
    // The check lands after the window shows: rows it adds or removes would move the row under
    // the pointer, so they wait until the pointer leaves the list.
    if (m_outline->underMouse()) {
        // Several checks may land while the pointer stays on the list. The exchange makes sure the
        // filter is installed once and that one update follows.
        if (!std::exchange(m_placesWaitForPointer, true))
            m_outline->installEventFilter(this);
        return;
    }
    volumesChanged();
}

// Ends the wait begun in placesLanded. The flag is tested last, so another event does not clear
// it, and the event is still passed on.
bool SidebarViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave && watched == m_outline && std::exchange(m_placesWaitForPointer, false)) {
        m_outline->removeEventFilter(this);
        volumesChanged();
    }
    return QWidget::eventFilter(watched, event);
}

void SidebarViewController::favoritesChanged()
{
    // The checks are refreshed first, because reload reads the favorites through them.
    m_services.places().refresh();
    reload();
    refreshCloudFolders();
}

// A change among the containers needs no rebuild; the list is affected when the engine appears or
// disappears. Going from one container to five with the same engine ends at the comparison.
void SidebarViewController::containersChanged()
{
    const bool shows = m_services.containerStore().engine().has_value();
    if (shows == m_showsContainers)
        return;
    m_showsContainers = shows;
    reload();
}

void SidebarViewController::refreshCloudFolders()
{
    // Without a discovery function there are no cloud folders to look for.
    if (!m_services.cloudFolders())
        return;
    spawn(readCloudFolders(QPointer<SidebarViewController>(this), ++m_cloudRead), "sidebarCloudFolders");
}

// Each call has its own number. If reads 4 and 5 overlap, m_cloudRead is 5, so the result of read
// 4 is dropped whether it arrives first or last.
QCoro::Task<void> SidebarViewController::readCloudFolders(QPointer<SidebarViewController> self, std::uint64_t read)
{
    // Held in the coroutine itself, because the controller may be destroyed while the function is
    // still at work.
    const BrowserServices::CloudFolderDiscovery discover = self->m_services.cloudFolders();
    std::vector<CloudFolder> folders = co_await discover();
    // A newer read supersedes this one.
    if (!self || self->m_cloudRead != read)
        co_return;
    const auto same = [](const CloudFolder& a, const CloudFolder& b) { return a == b; };
    // Comparing both ranges by their ends also notices a different count. An unchanged result
    // stops here, which spares a rebuild at each activation of the application.
    if (std::equal(folders.begin(), folders.end(), self->m_cloudFolders.begin(), self->m_cloudFolders.end(), same))
        co_return;
    self->m_cloudFolders = std::move(folders);
    // The tree keeps its own list and gets the new folders before the sections are rebuilt.
    if (self->m_folderTree)
        self->m_folderTree->setCloudFolders(self->m_cloudFolders);
    self->reload();
}

// Called on a mere suspicion, such as any change in the operation log, so a read often finds the
// symbol unchanged.
void SidebarViewController::trashMayHaveChanged()
{
    spawn(readTrashSymbol(QPointer<SidebarViewController>(this), ++m_trashReads), "sidebarTrashSymbol");
}

QCoro::Task<void> SidebarViewController::readTrashSymbol(QPointer<SidebarViewController> self, int read)
{
    const QString symbol = co_await Trash::homeSymbol();
    if (!self || self->m_trashReads != read)
        co_return;
    // Stored before the row is looked for, so a later reload uses the new symbol even if no row is
    // found now.
    self->m_trashSymbol = symbol;
    const SidebarTarget home = SidebarTarget::folder(Trash::home());
    for (const auto& section : self->sections()) {
        for (const auto& item : section->items) {
            if (item->target != home)
                continue;
            // Redraws one row instead of reloading, which leaves the selection and the other items
            // untouched.
            if (item->symbol != symbol) {
                item->symbol = symbol;
                self->m_model->itemChanged(item.get());
            }
            co_return;
        }
    }
}

} // namespace vf
