#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "Browser/LocalFileCommands.h"
#include "Browser/PaneCommandAvailability.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/FileOutlineView.h"
#include "Desktop/Clipboard.h"
#include "Places/ArchiveCache.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/AlertWindow.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Trash/Trash.h"
#include "Views/TagEditorController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <array>
#include <string_view>

#include <unistd.h>

namespace vf {

namespace {

// What the pane performs now; the other pane commands wait for their subsystems and find no
// performer, which leaves them disabled.
constexpr std::array<std::string_view, 23> performed {
    "openSelection:", "renameSelection:", "newFolder:", "newFile:", "moveToTrash:", "selectAll:",
    "openWithApplication:", "copy:", "cut:", "paste:", "pasteAndMove:", "copyPath:", "addToSidebar:",
    "toggleQuickLook:", "getInfo:", "biggerIcons:", "smallerIcons:", "extract:", "compress:",
    "openArchiveAsFolder:", "showArchiveInFinder:", "checkAppsForUpdates:", "editTags:",
};

// The pane's commands whose subsystems are not built yet: answered here, and always off.
constexpr std::array<std::string_view, 4> notBuilt {
    "share:", "showViewOptions:", "addToShelf:", "containerAction:",
};

bool listed(auto& list, const QByteArray& action)
{
    const std::string_view name(action.constData(), std::size_t(action.size()));
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool isTextEditor(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

// The pane's facts as the availability rules read them.
class BrowserViewController::CommandFacts {
public:
    explicit CommandFacts(BrowserViewController& pane) : m_pane(pane), m_count(pane.selectionCount()) {}

    bool showsFolder() const { return m_pane.m_loading.directory && !showsSearchResults(); }
    bool showsSearchResults() const { return m_pane.m_ordering.isShowingResults(); }
    bool isEditingText() const
    {
        if (m_pane.m_inlineRename.isEditing())
            return true;
        const QWidget* focus = QApplication::focusWidget();
        return focus && m_pane.m_view && focus->window() == m_pane.m_view->window() && isTextEditor(focus);
    }
    bool isLoading() const { return m_pane.m_loading.isLoadingFolder; }
    bool showsServerFolder() const { return m_pane.showsServerFolder(); }
    // The shown folder or a selected item is in a read-only copy; the list keeps its selection's
    // answer between refreshes.
    bool showsArchiveFolder() const
    {
        if (!m_inCopy) {
            const std::optional<URL> target = m_pane.targetDirectory();
            m_inCopy = (target && m_pane.isReadOnlyCopy(*target)) || m_pane.selectionInReadOnlyCopy();
        }
        return *m_inCopy;
    }
    int selectionCount() const { return int(m_count); }
    bool isFolderEditable() const
    {
        return showsFolder() && ::access(m_pane.m_loading.directory->path().c_str(), W_OK | X_OK) == 0;
    }
    bool clipboardHasFiles() const { return m_pane.m_clipboard->hasFiles(); }

    PaneCommandAvailability::Answer commandRules(const QByteArray& action, const QVariant& represented) const
    {
        using Answer = PaneCommandAvailability::Answer;
        const bool results = showsSearchResults();
        const std::optional<URL>& target = m_pane.m_loading.directory;
        // No target while results show; then the trash tests below do not hold.
        const bool targetIsTrash = !results && target && Trash::isTrash(*target);
        const bool any = m_count > 0;
        // Asked only of the rules that read the items: with a million selected, every toolbar
        // item asks here after each change.
        const auto allInTrash = [&] { return any && trash().allDirectlyInTrash(); };
        if (action == "moveToTrash:") {
            const QString trashTitle = QCoreApplication::translate("BrowserViewController", "Move to Trash");
            if (!any)
                return Answer {false, trashTitle};
            // Items all directly in the Trash go back where they came from.
            if (allInTrash())
                return Answer {true, QCoreApplication::translate("BrowserViewController", "Put Back")};
            return Answer {trash().noneInTrash(), trashTitle};
        }
        if (action == "putBack:")
            return Answer {allInTrash(), std::nullopt};
        // The Delete key's removal for good, only where every selected item is in the Trash.
        if (action == "deleteImmediately:" && represented == QVariant(QString::fromLatin1(PaneCommandAvailability::inTrashOnly)))
            return Answer {any && trash().allInTrash(), std::nullopt};
        // Containers come with their subsystem: the pane selects none until then.
        if (action == "checkAppsForUpdates:")
            return Answer {!m_pane.m_contextMenu->selectedApps().empty(), m_pane.m_contextMenu->appUpdatesTitle()};
        if ((action == "addToShelf:" || action == "share:" || action == "showInFinder:")
            && m_pane.m_contextMenu->isInContainerCopy())
            return Answer {false, std::nullopt};
        if (action == "containerAction:")
            return Answer {false, std::nullopt};
        if (action == "duplicate:")
            return Answer {any && !targetIsTrash, std::nullopt};
        if (action == "editTags:")
            return Answer {m_pane.m_contextMenu->canTagSelection(), std::nullopt};
        if (action == "compress:") {
            if (!any)
                return Answer {false, QCoreApplication::translate("BrowserViewController", "Compress",
                                                                  "Menu command: zip the selected items")};
            return Answer {!targetIsTrash && !m_pane.m_contextMenu->isInContainerCopy()
                               && m_pane.currentMode() != BrowserViewMode::treemap
                               && m_pane.m_contextMenu->canWriteBesideSelection(),
                           m_pane.m_contextMenu->compressTitle()};
        }
        if (action == "extract:")
            return Answer {!targetIsTrash && !m_pane.m_contextMenu->isInContainerCopy()
                               && !m_pane.m_contextMenu->selectedArchives().empty()
                               && m_pane.m_contextMenu->canWriteBesideSelection(),
                           m_pane.m_contextMenu->extractTitle()};
        if (action == "openArchiveAsFolder:")
            return Answer {m_count == 1 && m_pane.m_contextMenu->selectedArchives().size() == 1, std::nullopt};
        // Like Show in File Manager: only while another file manager serves the session bus.
        if (action == "showArchiveInFinder:")
            return Answer {target && ArchiveCache::archive(*target).has_value()
                               && FileManagerPeer::isServedByAnotherProcess(QDBusConnection::sessionBus()),
                           std::nullopt};
        if (action == "toggleQuickLook:")
            return Answer {m_pane.m_quickLook->canToggle(), std::nullopt};
        if (action == "getInfo:" || action == "openSelection:" || action == "deleteImmediately:" || action == "copy:"
            || action == "cut:" || action == "share:")
            return Answer {any, std::nullopt};
        // Several items would be a batch rename, which is not offered yet: the title still says so.
        // A trashed item keeps the name its record is filed under.
        if (action == "renameSelection:")
            return Answer {m_count == 1 && !Trash::isInTrash(urls().front()) && m_pane.canRenameSelection()
                               && m_pane.canCommitRename(),
                           m_pane.m_contextMenu->renameTitle()};
        if (action == "paste:" || action == "pasteAndMove:")
            return Answer {showsFolder() && clipboardHasFiles() && !targetIsTrash, std::nullopt};
        if (action == "newFolder:" || action == "newFile:")
            return Answer {showsFolder() && isFolderEditable() && !targetIsTrash
                               && m_pane.currentMode() != BrowserViewMode::treemap && !m_pane.m_loading.error,
                           std::nullopt};
        // Revealing and the terminal depend on what the desktop has.
        if (auto answer = m_pane.fileCommandRules(action, m_count, [this]() -> const std::vector<URL>& { return urls(); }))
            return *answer;
        return Answer {true, std::nullopt};
    }

private:
    // The list keeps these between refreshes, until its selection changes.
    const SelectionTrash& trash() const
    {
        if (!m_trash)
            m_trash = m_pane.selectionTrash();
        return *m_trash;
    }
    const std::vector<URL>& urls() const
    {
        if (!m_selection)
            m_selection = m_pane.selectedURLs();
        return *m_selection;
    }

    BrowserViewController& m_pane;
    std::size_t m_count = 0;
    mutable std::optional<std::vector<URL>> m_selection;
    mutable std::optional<SelectionTrash> m_trash;
    mutable std::optional<bool> m_inCopy;
};

bool BrowserViewController::respondsTo(const QByteArray& action) const
{
    return performs(action) || listed(notBuilt, action);
}

bool BrowserViewController::performs(const QByteArray& action)
{
    return listed(performed, action) || performsFileCommand(action) || action == "downloadNow:"
        || action == "removeDownload:";
}

std::optional<bool> BrowserViewController::validateViewOption(CommandItem& item) const
{
    const QByteArray& action = item.action;
    const auto tr = [](const char* text, const char* comment = nullptr) {
        return QCoreApplication::translate("BrowserViewController", text, comment);
    };
    if (action == "toggleHiddenFiles:") {
        item.checked = m_prefs.showHidden();
        return true;
    }
    if (action == "toggleFoldersFirst:") {
        item.checked = m_prefs.foldersFirst();
        return true;
    }
    if (action == "biggerIcons:" || action == "smallerIcons:") {
        const bool bigger = action == "biggerIcons:";
        const BrowserViewMode mode = currentMode();
        if (mode == BrowserViewMode::treemap || mode == BrowserViewMode::gallery)
            return false;
        if (mode == BrowserViewMode::grid) {
            item.title = bigger ? tr("Bigger Icons") : tr("Smaller Icons");
            return true;
        }
        if (bigger) {
            item.title = tr("Bigger Text", "View menu: make file names bigger (⌘+)");
            return m_prefs.nameTextSize() < 16;
        }
        item.title = tr("Smaller Text", "View menu: make file names smaller (⌘−)");
        return m_prefs.nameTextSize() > 11;
    }
    if (action == "sortBy:") {
        static constexpr SortKey::Value byTag[] {SortKey::name, SortKey::kind, SortKey::modified,
                                                 SortKey::created, SortKey::size, SortKey::tags};
        const std::optional<BrowserOrdering::Choice> choice = m_ordering.choice();
        item.checked = item.tag >= 0 && item.tag < 6 && choice && SortKey::Value(choice->key) == byTag[item.tag];
        return !m_ordering.isShowingResults();
    }
    return std::nullopt;
}

bool BrowserViewController::validateCommand(CommandItem& item)
{
    // A command the pane does not perform yet is off whatever its rule says.
    if (const std::optional<bool> option = validateViewOption(item)) {
        item.enabled = *option && performs(item.action);
        return item.enabled;
    }
    // The list's own command: a text field being edited answers it before the pane does.
    if (item.action == "selectAll:") {
        item.enabled = m_outline && m_model->rowCount() > 0;
        return item.enabled;
    }
    if (item.action == "getInfo:") {
        item.enabled = canGetInfo(item.representedObject);
        return item.enabled;
    }
    const PaneCommandAvailability::Answer answer =
        PaneCommandAvailability::answer(item.action, item.representedObject, CommandFacts(*this));
    item.enabled = answer.enabled && performs(item.action);
    if (answer.title)
        item.title = *answer.title;
    return item.enabled;
}

void BrowserViewController::performCommand(const CommandItem& item)
{
    const QByteArray& action = item.action;
    if (action == "openSelection:")
        openSelection();
    else if (action == "renameSelection:")
        renameSelection();
    else if (action == "newFolder:" || action == "newFile:")
        newItem(action == "newFolder:");
    else if (action == "moveToTrash:")
        trashSelection();
    else if (action == "openWithApplication:")
        openWithApplication(item.representedObject);
    else if (action == "selectAll:" && currentMode() == BrowserViewMode::grid)
        m_presentations.grid(*this).selectAll();
    else if (action == "selectAll:" && m_outline)
        m_outline->selectAll();
    else if (action == "copy:" || action == "cut:" || action == "paste:" || action == "pasteAndMove:"
             || action == "copyPath:")
        m_clipboard->perform(action);
    else if (action == "addToSidebar:")
        addToSidebar();
    else if (action == "extract:")
        extractSelection();
    else if (action == "compress:")
        compressSelection();
    else if (action == "openArchiveAsFolder:")
        openArchiveAsFolder();
    else if (action == "showArchiveInFinder:")
        showArchiveInFileManager();
    else if (action == "checkAppsForUpdates:")
        checkAppsForUpdates();
    else if (action == "editTags:")
        editTags();
    else if (action == "toggleQuickLook:")
        m_quickLook->toggleQuickLook();
    else if (action == "getInfo:")
        getInfo(item.representedObject);
    else if (action == "biggerIcons:" || action == "smallerIcons:")
        stepIconSize(action == "biggerIcons:");
    else if (action == "downloadNow:")
        downloadNow();
    else if (action == "removeDownload:")
        removeDownload();
    else
        performFileCommand(item);
}

BrowserViewController::InspectorTarget::InspectorTarget(BrowserViewController& browser, std::vector<URL> urls)
    : browser(&browser)
    , revision(browser.navigationRevision())
    , mode(browser.currentMode())
    , urls(std::move(urls))
{
}

bool BrowserViewController::InspectorTarget::matches(const BrowserViewController& pane) const
{
    return browser.data() == &pane && pane.navigationRevision() == revision && pane.currentMode() == mode
        && pane.selectedURLs() == urls;
}

bool BrowserViewController::canGetInfo(const QVariant& represented)
{
    if (represented.isValid()) {
        if (!represented.canConvert<InspectorTarget>() || !represented.value<InspectorTarget>().matches(*this))
            return false;
    }
    return PaneCommandAvailability::answer(QByteArrayLiteral("getInfo:"), QVariant(), CommandFacts(*this)).enabled;
}

void BrowserViewController::getInfo(const QVariant& represented)
{
    if (!canGetInfo(represented))
        return;
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserShowInspector(*this);
}

QPointer<TagEditorController> BrowserViewController::editTags()
{
    if (!m_contextMenu->canTagSelection() || !m_view)
        return nullptr;
    const std::vector<URL> urls = selectedURLs();
    // Below the first selected item where it shows, else below the pane's top edge.
    QWidget* anchorView = m_view;
    QRect anchor(0, 0, m_view->width(), 0);
    if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        if (const std::optional<QRect> global = shown->screenRect(urls.front()))
            anchor = QRect(m_view->mapFromGlobal(global->topLeft()), global->size());
    } else if (m_outline) {
        if (const std::shared_ptr<FileNode> node = m_listing.node(urls.front())) {
            const QRect row = m_outline->visualRect(m_model->indexOf(node.get()));
            if (row.isValid() && m_outline->viewport()->rect().intersects(row)) {
                anchorView = m_outline->viewport();
                anchor = row;
            }
        }
    }
    QPointer<BrowserViewController> self(this);
    auto* editor = new TagEditorController(urls, m_services.undoManager(), m_services.tags(),
                                           [self]() -> std::shared_ptr<AlertWindow> {
                                               return self ? self->alertWindow() : nullptr;
                                           },
                                           m_view->window());
    editor->show(anchor, anchorView);
    return editor;
}

void BrowserViewController::newItem(bool folder)
{
    // The columns make it in the active column's folder.
    const std::optional<URL> folderOf = targetDirectory();
    if (!folderOf)
        return;
    const URL target = *folderOf;
    if (isServerFolder(target)) {
        if (folder)
            serverCommands().newFolder(target);
        else
            serverCommands().newFile(target);
        return;
    }
    if (Trash::isTrash(target) || m_services.copies().contains(target))
        return;
    if (auto work = folder ? localCommands().newFolder(target) : localCommands().newFile(target))
        commandWork = std::move(work);
}

void BrowserViewController::addToSidebar()
{
    std::vector<URL> urls;
    for (const FileEntry& entry : selectedEntries()) {
        if (entry.isFolder())
            urls.push_back(entry.url());
    }
    if (urls.empty() && m_loading.directory)
        urls.push_back(*m_loading.directory);
    // Nothing inside a read-only copy becomes a favourite.
    std::erase_if(urls, [&](const URL& url) { return m_services.copies().contains(url); });
    spawn(Places::addFavorites(std::move(urls), std::nullopt, m_prefs, m_services.places()), "addToSidebar");
}

void BrowserViewController::trashSelection()
{
    const std::vector<URL> selection = selectedURLs();
    if (selection.empty())
        return;
    // Items all directly in a trash folder mean Put Back.
    // A server has no Trash: its items are deleted for good, after asking.
    if (showsServerFolder()) {
        serverCommands().remove(selection);
        return;
    }
    if (std::all_of(selection.begin(), selection.end(), [](const URL& url) { return Trash::contains(url); })) {
        if (!m_loading.isLoadingFolder)
            putBack(selectedTrashItems());
        return;
    }
    if (auto work = localCommands().trash(selection))
        commandWork = std::move(work);
}

} // namespace vf
