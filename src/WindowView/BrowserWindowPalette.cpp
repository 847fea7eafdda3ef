/*
 * Builds the rows of a window's command palette and carries out the one the user chooses. Opening
 * the palette collects the rows that can be made at once, from the active pane, the services and
 * the command registry; typed text later adds rows through coroutines that look up paths, the file
 * index and file contents. Rows act through closures that hold the palette weakly and test again
 * on being chosen, because the window, pane, folder or selection may have changed since. Folder
 * rows end in the host's navigate, while command rows are validated once when built and once more
 * when run.
 */
#include "WindowView/BrowserWindowPalette.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PanePresentation.h"
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Icons/IconCache.h"
#include "Index/SemanticIndex.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Prefs/Prefs.h"
#include "Prefs/SettingsCatalog.h"
#include "Records/Workspaces.h"
#include "Settings/ViewOptionsWindowController.h"
#include "Support/Format.h"
#include "Toolbar/ToolbarIcon.h"
#include "Window/SavedDestinations.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneFolders.h"

#include <QCoreApplication>
#include <QMimeDatabase>

#include <algorithm>
#include <set>

namespace vf {

namespace {

// The context is fixed to this one name, so translations for these texts have to be filed under
// it. Without a translation, Qt returns the source text.
QString localized(const char* text)
{
    return QCoreApplication::translate("BrowserWindowPalette", text);
}

// A shortcut text as the user's shortcuts now have it ("Ctrl+Z"); the text itself without a store.
QString live(const ShortcutStore* store, const QString& defaultText)
{
    return store ? store->live(defaultText) : defaultText;
}

QIcon symbolIcon(const QString& symbol)
{
    return toolbarIcon(symbol);
}

} // namespace

// The host and the services are kept by reference and must outlive the palette. The shortcut store
// may be null, in which case rows show default keys.
BrowserWindowPalette::BrowserWindowPalette(BrowserWindowPaletteHost& host, BrowserServices& services,
                                           const ShortcutStore* shortcuts)
    : m_host(host)
    , m_services(services)
    , m_shortcuts(shortcuts)
{
}

BrowserWindowPalette::~BrowserWindowPalette() = default;

void BrowserWindowPalette::showCommandPalette()
{
    QWidget* window = m_host.page();
    if (!window || m_host.isClosed())
        return;
    // The same command toggles: a second call closes the palette and returns before any rows are
    // built.
    if (m_palette.isVisible()) {
        m_palette.close();
        return;
    }
    PaletteRanker& ranker = m_palette.ranker();
    // The hooks are stored in the ranker and called later, so they hold the palette weakly rather
    // than through a bare this.
    ranker.goToPath = [self = QPointer(this)](const URL& url) {
        if (self)
            self->go(url);
    };
    // The weak pointer is passed on unchecked because lateRows tests it first. Text and token go
    // by value, so the coroutine owns them across its suspensions.
    ranker.lateItems = [self = QPointer(this)](QString text, CancelToken token) {
        return lateRows(self, std::move(text), std::move(token));
    };
    // Rows are rebuilt on each opening, so toggle titles, the selection and the available commands
    // match the window as it is now.
    m_palette.show(window, paletteItems());
}

// Needs an active pane, which is dereferenced without a test. The order of the sections matters:
// the first one to list a folder keeps it, and later ones skip the same path.
std::vector<PaletteItem> BrowserWindowPalette::paletteItems()
{
    BrowserServices& services = m_services;
    Pane& pane = *m_host.activePane();
    BrowserViewController& browser = pane.browser();
    IconCache& icons = services.icons();
    PlaceChecks& checks = services.places();
    const QPointer<BrowserWindowPalette> self(this);

    std::vector<PaletteItem> rows;
    // Starts with the folder the pane already shows, so neither the visited folders nor the places
    // below offer it again.
    std::set<std::string> seen {plainPath(pane.location())};

    // Items get the icon of their type: asking each path's own icon would queue a read per item
    // of a folder that may hold 100,000.
    const QMimeDatabase types;
    const QIcon folderIcon = icons.icon(types.mimeTypeForName(QStringLiteral("inode/directory")));
    const QIcon fileIcon = icons.icon(types.mimeTypeForName(QStringLiteral("application/octet-stream")));
    rows.reserve(browser.listing().nodes().size());
    for (const auto& node : browser.listing().nodes()) {
        // Group headers sit among the nodes but stand for no item that could be opened.
        if (node->isGroupHeader())
            continue;
        const FileEntry& entry = node->entry;
        PaletteItem row;
        row.kind = PaletteItem::Kind::file;
        row.title = entry.displayName();
        row.subtitle = entry.kind();
        const std::optional<QMimeType> type = entry.contentType();
        // Directories take the shared folder icon, then a valid content type picks its own, and
        // anything else falls back to the generic binary icon.
        row.icon = entry.isDirectory() ? folderIcon : type && type->isValid() ? icons.icon(*type) : fileIcon;
        // Equals the boost of a visited folder at position 36 (24 - 18 = 6); those at positions 0
        // to 35 get 7 or more.
        row.boost = 6;
        row.url = entry.url();
        // Only folders are recorded as seen, since the sections that consult the set offer
        // folders. Choosing one navigates to it, while other items are opened with the system.
        if (entry.isFolder()) {
            seen.insert(plainPath(entry.url()));
            row.run = [self, url = entry.url()] { open(self, url, std::nullopt); };
        } else {
            row.run = [self, url = entry.url()] {
                if (!self || self->m_host.isClosed())
                    return;
                // The pane is looked up when the row is chosen, so the alert and the selection go
                // to the pane active then, not the one the row was built from.
                BrowserViewController& shown = self->m_host.activePane()->browser();
                // The alert window is fetched only when asked for, through a weak pointer, so a
                // pane closed in the meantime yields null instead of a dangling browser.
                PaneOpening::openWithSystem(url, [browser = QPointer(&shown)]() -> std::shared_ptr<AlertWindow> {
                    return browser ? browser->alertWindow() : nullptr;
                });
                shown.select({url}, true);
            };
        }
        rows.push_back(std::move(row));
    }

    checks.refresh();
    std::size_t position = 0;
    for (const URL& folder : checks.visited(visitedLimit)) {
        // The position advances for skipped folders too, so a boost reflects the place in the
        // visited list. If the current folder is at 0 and skipped, the next one still counts as 1
        // and gets 24, and the one after it 23.
        const std::size_t at = position++;
        // One insert both tests and records: second is false when the path is already in the set.
        if (!seen.insert(plainPath(folder)).second)
            continue;
        PaletteItem row;
        row.kind = PaletteItem::Kind::folder;
        row.title = Places::displayName(folder, services.copies(), services.archiveCache(), checks);
        row.subtitle = Format::tildePath(folder.deletingLastPathComponent());
        row.icon = icons.icon(folder.path(), true);
        row.boost = visitedBoost(at);
        row.url = folder;
        row.run = [self, folder] { open(self, folder, std::nullopt); };
        rows.push_back(std::move(row));
    }

    // Favorites are placed before volumes, so a volume that is also a favorite appears once, under
    // the favorite's title.
    std::vector<Place> places = Places::favorites(services.preferences(), checks);
    const std::vector<Place>& volumes = checks.snapshot().volumes;
    places.insert(places.end(), volumes.begin(), volumes.end());
    for (const Place& place : places) {
        // A place that was already listed or visited keeps its earlier row, along with that row's
        // boost.
        if (!seen.insert(plainPath(place.url)).second)
            continue;
        PaletteItem row;
        row.kind = PaletteItem::Kind::folder;
        row.title = place.title;
        row.subtitle = Format::tildePath(place.url);
        row.icon = icons.icon(place.url.path(), true);
        row.boost = 4;
        row.url = place.url;
        row.run = [self, url = place.url] { open(self, url, std::nullopt); };
        rows.push_back(std::move(row));
    }

    // Takes the vector by value so its rows can be moved over, closures included, rather than
    // copied.
    const auto append = [&rows](std::vector<PaletteItem> more) {
        std::move(more.begin(), more.end(), std::back_inserter(rows));
    };
    append(workspaceItems());
    append(commandItems());
    append(settingItems());
    return rows;
}

// Integer division makes neighbours share a boost: positions 0 and 1 give 24, 2 and 3 give 23, and
// 48 and 49 give 0. The bound at 50 keeps the result from going negative, as 24 - 25 would be -1.
int BrowserWindowPalette::visitedBoost(std::size_t position)
{
    return position < 50 ? 24 - int(position / 2) : 0;
}

std::vector<PaletteItem> BrowserWindowPalette::workspaceItems()
{
    Workspaces& workspaces = m_services.workspaces();
    const std::optional<QString> own = m_host.workspaceName();
    FolderNames& names = m_services.folderNames();
    std::vector<PaletteItem> rows;
    for (const Workspace& workspace : workspaces.all()) {
        // The window's own workspace is left out by exact name; a window that belongs to none
        // lists them all.
        if (own && workspace.name == *own)
            continue;
        PaletteItem row;
        row.kind = PaletteItem::Kind::workspace;
        row.title = workspace.name;
        // The help text may span several lines, while a subtitle has one, so line breaks become
        // dots.
        row.subtitle = workspaces.help(workspace).replace(QLatin1Char('\n'), QStringLiteral("  ·  "));
        const bool dual = std::any_of(workspace.tabs.begin(), workspace.tabs.end(),
                                      [](const QStringList& panes) { return panes.size() >= 2; });
        // A split tab decides before the tab count does: three tabs with one split show the split
        // symbol, a single unsplit tab shows the window, and two unsplit tabs show the stack.
        row.icon = symbolIcon(dual ? QStringLiteral("rectangle.split.2x1")
                                   : workspace.tabs.size() < 2 ? QStringLiteral("macwindow")
                                                               : QStringLiteral("rectangle.stack"));
        row.boost = 10;
        // The folder names become keywords, so a workspace can be found by what it contains. A
        // saved path that pathBytes can't decode is used as its plain UTF-8 text.
        for (const QStringList& panes : workspace.tabs) {
            for (const QString& path : panes)
                row.keywords.push_back(names.name(
                    URL::fileURL(SavedDestinations::pathBytes(path).value_or(path.toStdString()), true)));
        }
        // Holds its own copy of the workspace, so the row doesn't depend on the list it was read
        // from.
        row.run = [self = QPointer(this), workspace] {
            if (self && !self->m_host.isClosed())
                self->m_services.workspaces().open(workspace, nullptr);
        };
        rows.push_back(std::move(row));
    }
    return rows;
}

// Unlike the item and command rows, these tolerate a window without an active pane and simply come
// back empty.
std::vector<PaletteItem> BrowserWindowPalette::settingItems()
{
    Pane* pane = m_host.activePane();
    if (!pane)
        return {};
    BrowserViewController& browser = pane->browser();
    // The folder's own settings only for a folder that has them.
    const bool folderAtHand = browser.loading().isLoaded && browser.presentation().canCustomizeFolderPresentation();
    const QIcon icon = symbolIcon(QStringLiteral("gearshape"));
    const QPointer<BrowserWindowPalette> self(this);
    std::vector<PaletteItem> rows;
    for (const SettingEntry& entry : SettingsCatalog::entries()) {
        // Folder settings need a loaded folder that can be customized; the other entries are
        // listed regardless.
        if (SettingIDs::requiresFolder(entry.id) && !folderAtHand)
            continue;
        PaletteItem row;
        row.kind = PaletteItem::Kind::setting;
        row.title = entry.title;
        row.subtitle = SettingsPages::title(entry.page);
        row.icon = icon;
        row.settingID = entry.id;
        row.keywords = entry.keywords;
        row.boost = 8;
        // Captures the navigation revision with the browser, so showSetting can tell whether the
        // pane has moved to another folder since.
        row.run = [self, browser = QPointer(&browser), revision = browser.navigationRevision(), id = entry.id,
                   page = entry.page] { showSetting(self, browser, revision, id, page); };
        rows.push_back(std::move(row));
    }
    return rows;
}

void BrowserWindowPalette::showSetting(QPointer<BrowserWindowPalette> self, QPointer<BrowserViewController> browser,
                                       std::int64_t revision, SettingID id, SettingsPage page)
{
    if (!self || self->m_host.isClosed() || !browser)
        return;
    // A living browser isn't enough: it must still belong to one of this window's panes, or the
    // row does nothing.
    const auto& panes = self->m_host.panes();
    if (std::none_of(panes.begin(), panes.end(), [&](const auto& pane) { return &pane->browser() == browser; }))
        return;
    BrowserServices& services = self->m_services;
    // Settings outside View Options don't depend on a folder, so they are shown even if the pane
    // has navigated since the row was made.
    if (page != SettingsPage::viewOptions) {
        // The handler may be unset, so it is tested before being called; either way the View
        // Options path below is skipped.
        if (services.showSetting())
            services.showSetting()(id);
        return;
    }
    // The row was made for the folder the pane showed then.
    if (browser->navigationRevision() != revision)
        return;
    // The cast gives null for a missing controller or one of another type, and nothing is revealed
    // then.
    if (auto* options = qobject_cast<ViewOptionsWindowController*>(services.viewOptions()))
        options->reveal(id, browser->presentation(), true);
}

// Tests the weak pointer itself, so closures can call it without a check of their own. The null
// pane means the one active at the time of choosing.
void BrowserWindowPalette::open(QPointer<BrowserWindowPalette> self, const URL& folder, std::optional<URL> select)
{
    if (!self || self->m_host.isClosed())
        return;
    self->m_host.navigate(Destination::folder(folder.lexicallyStandardized()), nullptr, std::move(select), true, true);
}

// Text starting with "/" or "~" is treated as a path and left to the path lookup. So "a" and
// "~/docs" are refused, while "ab" and "docs/plan" pass.
bool BrowserWindowPalette::looksUpIndex(const QString& text)
{
    return text.size() >= 2 && !text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1Char('~'));
}

// Must run on a live palette, since it reads the services. The closures it makes hold the palette
// weakly, so the row may outlast it.
PaletteItem BrowserWindowPalette::indexRow(const FileEntry& entry, int score, const QString& word)
{
    PaletteItem row;
    row.title = entry.displayName();
    row.subtitle = Format::tildePath(entry.url().deletingLastPathComponent());
    // Asks for the item's own icon by path, unlike the rows of the open folder; the index is asked
    // for at most indexLimit hits, so few reads are queued.
    row.icon = m_services.icons().icon(entry.url().path(), entry.isDirectory(), entry.isSymlink(), entry.contentType());
    row.kind = entry.isFolder() ? PaletteItem::Kind::folder : PaletteItem::Kind::match;
    // Halves whatever exceeds 1000 and adds 8: a score of 1200 gives 200 / 2 + 8 = 108, while 1000
    // or less gives the floor of 8.
    row.fixedScore = std::max(score - 1000, 0) / 2 + 8;
    // A hit may have been found by something other than this word; without a match in the name,
    // the title stays unhighlighted.
    if (const auto match = entry.nameMatch(word))
        row.titleMatches = match->indices;
    row.url = entry.url();
    const QPointer<BrowserWindowPalette> self(this);
    // A folder hit is opened itself; any other hit is only selected in its enclosing folder, not
    // launched.
    if (entry.isFolder())
        row.run = [self, url = entry.url()] { open(self, url, std::nullopt); };
    else
        row.run = [self, url = entry.url()] { open(self, url.deletingLastPathComponent(), url); };
    return row;
}

// Static with a weak pointer and arguments by value: the palette may be destroyed while this is
// suspended, so self is tested again before each later use.
QCoro::Task<std::vector<PaletteItem>> BrowserWindowPalette::lateRows(QPointer<BrowserWindowPalette> self, QString text,
                                                                    CancelToken token)
{
    if (!self || self->m_host.isClosed())
        co_return std::vector<PaletteItem> {};
    // Tasks start at once: the index is asked while the typed path is resolved.
    QCoro::Task<std::vector<PaletteItem>> index = indexItems(self, text, token);
    const auto open = [self](const URL& url, bool isFolder) {
        if (isFolder)
            BrowserWindowPalette::open(self, url, std::nullopt);
        else
            BrowserWindowPalette::open(self, url.deletingLastPathComponent(), url);
    };
    // The services are reached through self before the first suspension, right after the check
    // above, so the pointer is still good here.
    std::vector<PaletteItem> rows =
        co_await PaletteItem::lookupRows(text, self->m_services.places(), open, token);
    // Awaited after the path rows so that those come first, whichever lookup finishes earlier. A
    // cancelled index lookup returns an empty list.
    std::vector<PaletteItem> indexed = co_await std::move(index);
    std::move(indexed.begin(), indexed.end(), std::back_inserter(rows));
    // On cancellation, the rows gathered so far are still returned. Text with a slash anywhere,
    // such as "docs/plan", may consult the file index but not the contents.
    if (!self || token.isCancelled() || !looksUpIndex(text) || text.contains(u'/'))
        co_return rows;
    std::vector<SemanticHit> hits = co_await self->m_services.contentIndex().search(text, contentLimit, token);
    if (!self || token.isCancelled())
        co_return rows;
    // A content hit is shown in its folder, never opened from here: it may be any downloaded file.
    const auto reveal = [self](const URL& url) { BrowserWindowPalette::open(self, url.deletingLastPathComponent(), url); };
    std::vector<PaletteItem> content = PaletteItem::contentMatches(hits, reveal);
    std::move(content.begin(), content.end(), std::back_inserter(rows));
    co_return rows;
}

QCoro::Task<std::vector<PaletteItem>> BrowserWindowPalette::indexItems(QPointer<BrowserWindowPalette> self, QString text,
                                                                       CancelToken token)
{
    if (!self || !looksUpIndex(text) || !self->understand)
        co_return std::vector<PaletteItem> {};
    // Copied into the coroutine, because the member could be replaced or destroyed with the
    // palette while the call is suspended, taking the callable's captures with it.
    const Understand understand = self->understand;
    const std::optional<std::vector<Hit>> hits = co_await understand(text, indexLimit);
    // No value means there is no index to answer, which gives the same empty result as a palette
    // that has gone or a cancelled lookup.
    if (!self || !hits || token.isCancelled())
        co_return std::vector<PaletteItem> {};
    std::vector<FileEntry> entries;
    entries.reserve(hits->size());
    for (const Hit& hit : *hits)
        entries.push_back(hit.entry);
    // The entries are moved in and come back with their localized names. The loop below pairs them
    // with the hits by position, so their order has to stay the same.
    entries = co_await FileEntry::localizedNames(std::move(entries), token);
    if (!self || token.isCancelled())
        co_return std::vector<PaletteItem> {};
    // Only the first word is highlighted: for "report from May" it is "report".
    const QString word = text.section(QLatin1Char(' '), 0, 0);
    std::vector<PaletteItem> rows;
    // Bounded by both lists, so a shorter list of entries can't lead to reading past its end.
    for (std::size_t i = 0; i < hits->size() && i < entries.size(); ++i)
        rows.push_back(self->indexRow(entries[i], (*hits)[i].score, word));
    co_return rows;
}

void BrowserWindowPalette::go(const URL& toPath)
{
    if (m_host.isClosed())
        return;
    Pane& pane = *m_host.activePane();
    // Locating takes time, so the pane's address and navigation revision are noted now to
    // recognise the same pane at the same folder afterwards.
    spawn(locateAndGo(QPointer(this), &pane, pane.browser().navigationRevision(), toPath), "BrowserWindowPalette.go");
}

// The pane is passed as a bare address because it may be deleted during the wait. It is only
// compared with the window's current panes and never dereferenced.
QCoro::Task<void> BrowserWindowPalette::locateAndGo(QPointer<BrowserWindowPalette> self, const void* pane,
                                                    std::int64_t revision, URL url)
{
    const FileEntry::Located located = co_await FileEntry::locate(url);
    if (!self || self->m_host.isClosed())
        co_return;
    Pane* target = nullptr;
    for (const auto& candidate : self->m_host.panes()) {
        if (candidate.get() == pane)
            target = candidate.get();
    }
    // Gives up if the pane is gone or has navigated in the meantime, so a slow lookup can't
    // override a newer move by the user.
    if (!target || target->browser().navigationRevision() != revision)
        co_return;
    std::optional<URL> select;
    // Begins with the folder case. For a typed /data/a.txt, the branch below changes this to /data
    // and selects a.txt only if the item exists.
    URL folder = located.url;
    if (located.opening != FileEntry::Opening::folder) {
        folder = located.url.deletingLastPathComponent();
        // A missing path opens where it would be, selecting nothing.
        if (located.opening == FileEntry::Opening::item)
            select = located.url;
    }
    // Names the pane explicitly instead of passing null, since another pane may have become active
    // during the lookup.
    self->m_host.navigate(Destination::folder(folder.lexicallyStandardized()), target, std::move(select), true, true);
}

// Builds a row only for a command that validates now, and records the pane's state so that
// choosing it later can't act on something else. Needs an active pane once validation has passed.
std::optional<PaletteItem> BrowserWindowPalette::paletteCommand(const VellFilesCommand& command,
                                                                const std::optional<QString>& title,
                                                                const QString& subtitle,
                                                                const std::optional<QString>& shortcut,
                                                                const QStringList& keywords,
                                                                const std::vector<URL>& selection)
{
    CommandItem item = command.item();
    if (!m_host.validateCommand(command.owner(), item))
        return std::nullopt;
    PaletteItem row;
    row.title = title ? *title : command.title();
    row.subtitle = subtitle;
    row.icon = command.image();
    if (row.icon.isNull())
        row.icon = symbolIcon(QStringLiteral("command"));
    row.kind = PaletteItem::Kind::action;
    // A shortcut given by the caller wins, then the registry's key under the user's store, and a
    // command with neither shows an empty text.
    row.shortcut = shortcut ? *shortcut : command.shortcut(m_shortcuts).value_or(QString());
    row.keywords = keywords;
    row.commandID = command.id();

    BrowserViewController& browser = m_host.activePane()->browser();
    // Copies the command, selection, target folder and results mode by value: they describe the
    // moment the row was made and are compared with the pane when it is chosen.
    row.run = [self = QPointer(this), command, browser = QPointer(&browser), folder = browser.targetDirectory(),
               selection, results = browser.ordering().isShowingResults()] {
        if (!self || self->m_host.isClosed())
            return;
        BrowserWindowPaletteHost& host = self->m_host;
        // Starts from a fresh item, since the first validation had a mutable one and the state it
        // reflects may be out of date.
        CommandItem again = command.item();
        if (!host.validateCommand(command.owner(), again))
            return;
        CommandResponder* target = host.commandTarget(command.owner());
        if (!target)
            return;
        // Only browser commands act on the pane's folder and selection, so other owners need
        // nothing beyond the new validation.
        if (command.owner() == CommandOwner::browser) {
            // If a row was built with a.txt selected and the selection is now b.txt, nothing runs.
            // The lists are compared element by element, so the same items in another order also
            // count as a change.
            if (!browser || &host.activePane()->browser() != browser.data() || browser->targetDirectory() != folder
                || browser->selectedURLs() != selection || browser->ordering().isShowingResults() != results)
                return;
        }
        // Performs the item that was just validated, including anything the validation wrote to
        // it.
        target->performCommand(again);
    };
    return row;
}

// An unavailable command adds no row, which lets commandItems name its commands without testing
// each one first.
void BrowserWindowPalette::PaletteCommands::add(const VellFilesCommand& command, const std::optional<QString>& title,
                                                const std::optional<QString>& shortcut, const QStringList& keywords)
{
    if (auto row = palette.paletteCommand(command, title, QString(), shortcut, keywords, selection))
        rows.push_back(std::move(*row));
}

// For rows outside the command registry. Nothing validates them, so the run closure has to make
// its own checks.
PaletteItem BrowserWindowPalette::ownRow(const QString& title, const QString& id, const QString& symbol,
                                         std::function<void()> run) const
{
    PaletteItem row;
    row.title = title;
    row.kind = PaletteItem::Kind::action;
    row.icon = symbolIcon(symbol);
    row.commandID = id;
    row.run = std::move(run);
    return row;
}

std::vector<PaletteItem> BrowserWindowPalette::commandItems()
{
    using C = VellFilesCommand;
    BrowserServices& services = m_services;
    const Prefs& prefs = services.preferences();
    const ShortcutStore* store = m_shortcuts;
    // Read once and shared by the command rows, so they are all built for, and later compared
    // against, the same selection.
    const std::vector<URL> selection = m_host.activePane()->browser().selectedURLs();
    PaletteCommands commands {*this, selection, {}};
    // Keywords are translated too, so they match what a user types in the interface language.
    const auto words = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* word : list)
            out.push_back(localized(word));
        return out;
    };

    // These act on selected items and are left out when there are none. Rename shows its live key
    // for exactly one item; for several it passes none, and the registry's shortcut is used.
    if (!selection.empty()) {
        commands.add(C::toggleQuickLook(), std::nullopt, live(store, QStringLiteral("Space")));
        commands.add(C::addToShelf());
        commands.add(C::editTags(), std::nullopt, std::nullopt, words({"Label", "Color"}));
        commands.add(C::share(), std::nullopt, std::nullopt, words({"Send", "Mail"}));
        commands.add(C::duplicate());
        // Rename's key is F2 on this desktop; Return opens.
        commands.add(C::renameSelection(), std::nullopt,
                     selection.size() == 1 ? std::optional(live(store, QStringLiteral("F2"))) : std::nullopt,
                     words({"Batch", "Replace", "Number"}));
        commands.add(C::deleteImmediately(), std::nullopt, std::nullopt, words({"Remove", "Erase"}));
        commands.add(C::compress(), std::nullopt, std::nullopt, words({"Zip", "Archive"}));
        commands.add(C::checkAppsForUpdates(), std::nullopt, std::nullopt, words({"Update", "Upgrade", "Version"}));
        commands.add(C::extract(), std::nullopt, std::nullopt, words({"Unzip", "Expand", "Decompress"}));
        commands.add(C::moveToTrash(), std::nullopt, std::nullopt, words({"Remove", "Erase", "Trash"}));
    }

    commands.add(C::newFolder());
    commands.add(C::newFile(), std::nullopt, std::nullopt, words({"Text", "Empty", "Document"}));
    commands.add(C::newWindowForTab());
    commands.add(C::newWindow());
    commands.add(C::openInTerminal());
    commands.add(C::copyPath());
    // Toggle titles name what choosing the row would do, so they are worked out from the current
    // state: with hidden files shown, the row offers to hide them.
    commands.add(C::toggleHiddenFiles(),
                 prefs.showHidden() ? localized("Hide Hidden Files") : localized("Show Hidden Files"));
    commands.add(C::toggleFoldersFirst(),
                 prefs.foldersFirst() ? localized("Mix Folders with Files") : localized("Keep Folders on Top"));
    commands.add(C::toggleInspector(),
                 m_host.isInspectorCollapsed() ? localized("Show Inspector") : localized("Hide Inspector"));
    commands.add(C::toggleSidebar(),
                 m_host.isSidebarCollapsed() ? localized("Show Sidebar") : localized("Hide Sidebar"));
    commands.add(C::toggleFolderTree(),
                 prefs.sidebarShowsTree() ? localized("Show Places in Sidebar") : localized("Show Folder Tree in Sidebar"),
                 std::nullopt, words({"Tree", "Folders", "Favorites", "Navigation", "Hierarchy"}));
    commands.add(C::toggleDualPane(), m_host.panes().size() >= 2 ? localized("Single Pane") : localized("Dual Pane"));
    for (BrowserViewMode mode : {BrowserViewMode::grid, BrowserViewMode::list, BrowserViewMode::columns,
                                 BrowserViewMode::gallery, BrowserViewMode::treemap})
        commands.add(C::view(mode), BrowserViewModes::paletteTitle(mode));

    commands.add(C::goBack());
    commands.add(C::goForward());
    commands.add(C::goRecents());
    commands.add(C::goTrash());
    commands.add(C::emptyTrash(), std::nullopt, std::nullopt, words({"Delete", "Erase"}));
    commands.add(C::goToFolder());

    commands.add(C::connectToServer(), std::nullopt, std::nullopt,
                 words({"SMB", "Network", "Share", "Mount", "NAS", "WebDAV"}));
    UndoManager* undo = services.undoManager();
    // The row exists only while there is something to undo. The closure asks again on being
    // chosen, because the undo stack may have emptied or the manager gone by then.
    if (undo && undo->canUndo()) {
        PaletteItem row = ownRow(localized("Undo"), QStringLiteral("undo:"), QStringLiteral("arrow.uturn.backward"),
                                 [self = QPointer(this), manager = QPointer(undo)] {
                                     if (self && !self->m_host.isClosed() && manager && manager->canUndo())
                                         manager->undo();
                                 });
        row.shortcut = live(store, QStringLiteral("Ctrl+Z"));
        commands.rows.push_back(std::move(row));
    }
    commands.add(C::showHistory());
    commands.add(C::toggleShelf());
    commands.add(C::showSettings());
    commands.add(C::showShortcuts());
    commands.add(C::showWelcome());

    commands.add(C::editLocation());
    commands.add(C::goToEnclosingFolder());
    commands.add(C::reloadFolder());
    commands.add(C::showInFinder());
    // The duplicate finder, saving and updating workspaces and the container actions list
    // their rows once those exist.
    commands.add(C::compareWithOtherPane(), std::nullopt, std::nullopt,
                 words({"Sync", "Diff", "Mirror", "Synchronize", "Folders"}));

    // Calls paletteCommand directly because add passes an empty subtitle, and this row's subtitle
    // depends on whether anything is selected.
    if (auto ask = paletteCommand(C::askVellFiles(), std::nullopt,
                                  selection.empty() ? localized("Rename, move or organize everything here")
                                                    : localized("Rename, move or organize the selection"),
                                  std::nullopt, {}, selection))
        commands.rows.push_back(std::move(*ask));
    // The explicit move is needed: returning a member of a local object would otherwise copy the
    // whole vector.
    return std::move(commands.rows);
}

} // namespace vf
