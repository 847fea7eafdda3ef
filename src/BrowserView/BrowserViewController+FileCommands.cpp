/*
 * Decides whether a named menu command is available in the pane and carries it out.
 * fileCommandRules() answers from the selection and the shown folder, and performFileCommand()
 * sends the command to its method, several of which test the state again because it may have
 * changed since the menu was drawn. Work on local files goes through one LocalFileCommands, built
 * on first use, which sees the pane through LocalContext; server folders go to serverCommands()
 * instead. A local terminal is found and started by a coroutine that may outlive the pane.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "Browser/LocalFileCommands.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Desktop/Terminals.h"
#include "Footprints/FolderSizer.h"
#include "Platform/AlertWindow.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <array>
#include <string_view>


namespace vf {

namespace {

Q_LOGGING_CATEGORY(terminalLog, "vellfiles.terminal")

constexpr std::array<std::string_view, 9> fileCommands {
    "putBack:", "deleteImmediately:", "duplicate:", "toggleHiddenFiles:", "toggleFoldersFirst:",
    "sortBy:", "showInFinder:", "openInTerminal:", "reloadFolder:",
};

// ascending is the direction a key starts with when it is newly chosen.
struct SortItem {
    SortKey key;
    bool ascending;
};
// The Sort By menu's items by tag.
constexpr std::array<SortItem, 6> sortItems {{
    {SortKey::name, true}, {SortKey::kind, true}, {SortKey::modified, false},
    {SortKey::created, false}, {SortKey::size, false}, {SortKey::tags, true},
}};

// Parameters are taken by value because the coroutine suspends and the caller's objects may be
// gone when it resumes. window is a callback for the same reason: it is asked at the end, when the
// pane may have closed, and may return null.
QCoro::Task<void> openTerminal(std::optional<QString> chosen, URL folder,
                               std::function<std::shared_ptr<AlertWindow>()> window)
{
    QStringList known;
    for (const Prefs::Terminal& row : Prefs::terminals())
        known.append(row.bundleID);
    // Preferences and environment are read here, before the search is handed over, so the closure
    // carries its own copies and never reaches back to them.
    auto finding = [chosen = chosen.value_or(QString()), known, environment = Terminals::Environment::current()] {
        return Terminals::find(chosen, known, environment);
    };
    const std::optional<std::vector<std::string>> command = co_await OwnThread::run(std::move(finding));
    QString problem;
    // The folder is the terminal's working directory, never an argument: its bytes reach chdir()
    // unchanged and no shell reads them.
    if (!command) {
        problem = QCoreApplication::translate("BrowserViewController",
                                              "VellFiles found no terminal to open “%1” in. Install one, or name it in the TERMINAL environment variable.")
                      .arg(folder.displayName());
    } else if (!ApplicationLaunch::start(*command, folder.path())) {
        problem = QCoreApplication::translate("BrowserViewController", "The terminal “%1” couldn’t be started.")
                      .arg(URL::fileURL(command->front()).displayName());
    }
    // An empty problem means the terminal was started, and there is nothing to report.
    if (problem.isEmpty())
        co_return;
    qCWarning(terminalLog).noquote() << problem;
    const std::shared_ptr<AlertWindow> shown = window();
    // Without a visible window the failure is only logged.
    if (!shown || !shown->isVisible())
        co_return;
    Alert alert {problem, {}, {}};
    // A window that already has a sheet gets the alert as a modal dialog instead of a second
    // sheet.
    if (!shown->hasSheet())
        shown->showSheet(std::move(alert), [](int) {});
    else
        shown->runModal(std::move(alert));
}

} // namespace

// Lets the local commands read and steer the pane without knowing its class. Nothing is cached:
// each call asks the pane again, so answers follow navigation and may differ between two calls.
// The reference doesn't keep the pane alive, so the context may be used only while the pane
// exists.
class BrowserViewController::LocalContext final : public LocalFileCommandContext {
public:
    explicit LocalContext(BrowserViewController& pane) : m_pane(pane) {}

    std::int64_t navigationRevision() const override { return m_pane.navigationRevision(); }
    std::size_t listedRowCount() const override { return m_pane.m_listing.rows().size(); }
    // at() throws for a row past the end, so a row number kept from before a listing change must
    // be checked against listedRowCount() again.
    URL listedURL(std::size_t row) const override { return m_pane.m_listing.rows().at(row)->entry.url(); }
    std::vector<std::size_t> listedRowsOf(const std::vector<URL>& items) const override
    {
        return m_pane.listedRowsOf(items);
    }
    std::vector<URL> selectedURLs() const override { return m_pane.selectedURLs(); }
    std::optional<URL> targetDirectory() const override { return m_pane.targetDirectory(); }
    void setPendingSelection(std::vector<URL> urls) override { m_pane.pending.selection = std::move(urls); }
    UndoManager* undoManager() const override { return m_pane.m_services.undoManager(); }
    std::shared_ptr<AlertWindow> window() override { return m_pane.m_view ? m_pane.alertWindow() : nullptr; }
    void refresh() override { m_pane.refresh(false); }
    void readItemsAgain(std::vector<URL> items) override { m_pane.readItemsAgain(std::move(items)); }
    void renameWhenShown(const URL& url, const URL& folder) override { m_pane.renameWhenShown(url, folder); }

private:
    BrowserViewController& m_pane;
};

// The folder that new items go into. Results have none, since their items may come from many
// folders. In columns mode without an active column the pane's own folder is the answer.
std::optional<URL> BrowserViewController::targetDirectory() const
{
    if (m_ordering.isShowingResults())
        return std::nullopt;
    // The columns put new and dropped items into the active column's folder.
    if (const ColumnController* columns = m_presentations.columnController();
        columns && currentMode() == BrowserViewMode::columns) {
        if (std::optional<URL> folder = columns->activeFolder())
            return folder;
    }
    return m_loading.directory;
}

// Builds the commands at the first call and returns the same object afterwards. The context has to
// be made first because the commands are constructed with it, and the icons are captured by
// reference, so they must outlive the commands.
LocalFileCommands& BrowserViewController::localCommands()
{
    if (!m_localCommands) {
        m_localContext = std::make_shared<LocalContext>(*this);
        m_localCommands = std::make_unique<LocalFileCommands>(m_localContext, m_services.files(), widgetCommandAlerts(),
                                                              [&icons = m_services.icons()](std::shared_ptr<AlertWindow> window) {
                                                                  return conflictSheet(window, icons);
                                                              });
    }
    return *m_localCommands;
}

// A selection can mix items inside and outside the Trash, for example in results; only those
// inside are returned, so the list may be empty.
std::vector<URL> BrowserViewController::selectedTrashItems() const
{
    std::vector<URL> items;
    for (const URL& url : selectedURLs()) {
        if (Trash::contains(url))
            items.push_back(url);
    }
    return items;
}

std::shared_ptr<PaneTask> BrowserViewController::putBack(const std::vector<URL>& items, Trash::RecordReader records)
{
    return localCommands().putBack(items, std::move(records));
}

// The whole name must match, colon included: "duplicate:" is found, "duplicate" is not. The view
// borrows the bytes of action and takes its length from size(), so nothing is copied.
bool BrowserViewController::performsFileCommand(const QByteArray& action)
{
    const std::string_view name(action.constData(), std::size_t(action.size()));
    return std::find(fileCommands.begin(), fileCommands.end(), name) != fileCommands.end();
}

// The selection comes as a function so that its URLs are gathered only for the rule that needs
// them; the others make do with count. An action without a rule here gives nullopt, which is
// different from an Answer that says no.
std::optional<PaneCommandAvailability::Answer>
BrowserViewController::fileCommandRules(const QByteArray& action, std::size_t count,
                                        const std::function<const std::vector<URL>&()>& selection) const
{
    using Answer = PaneCommandAvailability::Answer;
    const bool results = m_ordering.isShowingResults();
    const std::optional<URL>& target = m_loading.directory;
    if (action == "putBack:")
        return Answer {std::ranges::any_of(selection(), [](const URL& url) { return Trash::contains(url); }),
                       std::nullopt};
    if (action == "deleteImmediately:")
        return Answer {count > 0, std::nullopt};
    // Two items selected while the Trash is shown give false; the same two in results give true,
    // because the folder behind the results doesn't matter then.
    if (action == "duplicate:")
        return Answer {count > 0 && (results || !target || !Trash::isTrash(*target)), std::nullopt};
    if (action == "toggleHiddenFiles:" || action == "toggleFoldersFirst:")
        return Answer {true, std::nullopt};
    if (action == "sortBy:")
        return Answer {m_outline != nullptr, std::nullopt};
    // There must be something to show first; only then is the session bus asked whether another
    // process can show it.
    if (action == "showInFinder:")
        return Answer {(count > 0 || (target && !results))
                           && FileManagerPeer::isServedByAnotherProcess(QDBusConnection::sessionBus()),
                       std::nullopt};
    // Follows terminalFolder(): with one file selected in a folder the command opens the shown
    // folder, but with one file selected in results there is no folder to open. Testing count
    // first avoids building the entries of a big selection.
    if (action == "openInTerminal:")
        return Answer {(count == 1 && selectedEntries().size() == 1 && selectedEntries().front().isDirectory())
                           || (target && !results),
                       std::nullopt};
    return std::nullopt;
}

// True means the action is one of these, not that something happened: Put Back during a load does
// nothing and still returns true. False leaves the action to the caller.
bool BrowserViewController::performFileCommand(const CommandItem& item)
{
    const QByteArray& action = item.action;
    if (action == "putBack:") {
        if (!m_loading.isLoadingFolder)
            putBack(selectedTrashItems());
    } else if (action == "deleteImmediately:") {
        deleteSelectionImmediately();
    } else if (action == "duplicate:") {
        duplicateSelection();
    } else if (action == "toggleHiddenFiles:") {
        m_prefs.setShowHidden(!m_prefs.showHidden());
    } else if (action == "toggleFoldersFirst:") {
        m_prefs.setFoldersFirst(!m_prefs.foldersFirst());
    } else if (action == "sortBy:") {
        sortBy(item.tag);
    } else if (action == "showInFinder:") {
        showInFileManager();
    } else if (action == "openInTerminal:") {
        openInTerminal();
    } else if (action == "reloadFolder:") {
        reloadFolder();
    } else {
        return false;
    }
    return true;
}

// Ignored while a folder loads. The server test comes before the local commands, so items of a
// server folder are removed through the server's commands.
void BrowserViewController::deleteSelectionImmediately()
{
    if (m_loading.isLoadingFolder)
        return;
    if (showsServerFolder()) {
        serverCommands().remove(selectedURLs());
        return;
    }
    localCommands().deleteImmediately(selectedURLs());
}

void BrowserViewController::duplicateSelection()
{
    const std::vector<URL> selection = selectedURLs();
    if (selection.empty())
        return;
    // The same rule as in fileCommandRules(), applied again for a call that didn't go through the
    // menu's check.
    if (!m_ordering.isShowingResults() && m_loading.directory && Trash::isTrash(*m_loading.directory))
        return;
    localCommands().duplicate(selection);
}

void BrowserViewController::reloadFolder()
{
    // Sizes of the listed folders are measured again.
    for (const auto& node : m_listing.nodes()) {
        // This comes before refresh(), because folderSize() returns a cached size without
        // measuring and would hand out the old one.
        if (node->entry.isDirectory())
            FolderSizer::invalidate(node->entry.url());
    }
    refresh(true);
    // Tags changed by another program change no entry either: they are read again as well.
    rereadTags();
    // A folder that grew below its own entries reads the same, so nothing would redraw its size
    // cell and ask for it: the shown cells are redrawn now.
    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    if (m_outline && sizeColumn >= 0 && !m_outline->header()->isSectionHidden(sizeColumn))
        reloadVisibleRows(sizeColumn);
}

// The tag is an index into sortItems: tag 2 sorts by modification date, newest first. Negative
// tags and tags from 6 up are ignored.
void BrowserViewController::sortBy(int tag)
{
    if (tag < 0 || tag >= int(sortItems.size()))
        return;
    const SortItem& chosen = sortItems[std::size_t(tag)];
    // Choosing the key already in use keeps its present direction. Results without a chosen order
    // have no current key, so every key applies to them.
    if (const auto current = m_ordering.choice(); current && current->key == chosen.key)
        return;
    applySort(chosen.key, chosen.ascending, true);
}

void BrowserViewController::showInFileManager()
{
    const std::vector<URL> selection = selectedURLs();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!FileManagerPeer::isServedByAnotherProcess(bus))
        return;
    // Of several selected items only the first is shown.
    if (!selection.empty())
        FileManagerPeer::showItem(bus, selection.front());
    else if (m_loading.directory)
        FileManagerPeer::showFolder(bus, *m_loading.directory);
}

// A single selected folder wins over the shown one. Any other selection, such as a file or two
// folders, falls back to the shown folder, and in results to nothing.
std::optional<URL> BrowserViewController::terminalFolder() const
{
    const std::vector<FileEntry> entries = selectedEntries();
    if (entries.size() == 1 && entries.front().isDirectory())
        return entries.front().url();
    if (!m_ordering.isShowingResults())
        return m_loading.directory;
    return std::nullopt;
}

bool BrowserViewController::openTerminalOnServer()
{
    return serverCommands().openTerminal(terminalFolder());
}

void BrowserViewController::openInTerminal()
{
    // A server folder opens a shell on the server (or beeps); never a local terminal.
    if (openTerminalOnServer())
        return;
    const std::optional<URL> folder = terminalFolder();
    if (!folder)
        return;
    // The QPointer becomes null if the pane is destroyed while the terminal is being looked for;
    // the failure is then logged without an alert.
    spawn(openTerminal(m_prefs.terminal(), *folder,
                       [self = QPointer<BrowserViewController>(this)]() -> std::shared_ptr<AlertWindow> {
                           return self && self->m_view ? self->alertWindow() : nullptr;
                       }),
          "openInTerminal");
}

} // namespace vf
