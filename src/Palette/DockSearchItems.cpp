/*
 * Builds the rows for the quick search in two stages. source() collects at once what is at hand:
 * visited folders, favorites and volumes, workspaces, applications and commands. lateItems() is a
 * coroutine that waits for the file index and, for some queries, the content search, giving up
 * when its token is cancelled. Rows carry a closure with copies of what it needs, because it runs
 * long after the builder has returned; it mostly reaches the program through the callbacks in
 * Actions, which may be unset. The application list is read on another thread and cached here
 * between calls, so source() can come back without applications at first.
 */
#include "Palette/DockSearchItems.h"

#include "Browser/BrowserServices.h"
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Icons/IconCache.h"
#include "Icons/SymbolPixmap.h"
#include "Icons/Symbols.h"
#include "Index/FileIndex.h"
#include "Index/IndexHitEntries.h"
#include "Index/IndexQuery.h"
#include "Index/SemanticIndex.h"
#include "Model/FileEntry.h"
#include "Places/FolderNames.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Records/Workspaces.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Window/SavedDestinations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QPalette>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

namespace vf::DockSearchItems {

namespace {

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("DockSearchItems", text, comment);
}

// The theme's name for a symbol, for the desktop's own search; the program's own drawings have
// none, and then the theme's icon for running something stands in.
QString symbolIconName(const QString& name)
{
    const QString themed = Symbols::themeName(name);
    return themed.isEmpty() ? QStringLiteral("system-run") : themed;
}

// The palette's text color is read at each call, so rows built after a palette change are tinted
// with the new color.
QIcon symbol(const QString& name)
{
    const QColor tint = QApplication::palette().color(QPalette::Text);
    QIcon icon = symbolIcon(name, 15, tint);
    return icon.isNull() ? QIcon() : icon;
}

QIcon genericFolderIcon()
{
    return QIcon::fromTheme(QStringLiteral("folder"));
}

// The installed applications and until when they count as fresh; touched on the main thread only.
struct AppCache {
    std::vector<App> apps;
    QDateTime until;
};
// Empty until the first reading ends. An expired list stays here until its successor replaces it,
// so application rows don't vanish during a refresh.
std::optional<AppCache> cachedApps;
// Set by readApps() and cleared at the end of readAppsNow(), which keeps it to one walk of the
// folders at a time.
bool reading = false;

// Takes the environment by value: a coroutine's reference parameter could dangle once the caller
// has gone on.
QCoro::Task<void> readAppsNow(MimeApplications::Environment environment)
{
    // Runs off the main thread, so it works on its own copy of the environment and must not touch
    // cachedApps or reading; both are written after the wait.
    auto work = [environment] { return appsOnDisk(environment); };
    std::vector<App> found = co_await OwnThread::run(std::move(work));
    cachedApps = AppCache {std::move(found), QDateTime::currentDateTimeUtc().addSecs(appsFreshSeconds)};
    // Cleared after the cache is filled, so whoever sees readingApps() turn false finds the new
    // list in place.
    reading = false;
}

// Never waits for the disk: a stale or missing list starts a reading, and the caller gets the old
// list or an empty one meanwhile. The reference points into the cache, which a finished reading
// replaces, so use it up before returning to the event loop and don't keep it across a co_await.
const std::vector<App>& installedApps()
{
    static const std::vector<App> none;
    if (cachedApps && QDateTime::currentDateTimeUtc() < cachedApps->until)
        return cachedApps->apps;
    readApps();
    return cachedApps ? cachedApps->apps : none;
}

QIcon appIcon(const DesktopEntry& entry)
{
    if (entry.icon.isEmpty())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // An Icon value may be an absolute file path or a name in the icon theme; only the name has a
    // fallback when the theme lacks it.
    if (entry.icon.startsWith(u'/'))
        return QIcon(entry.icon);
    return QIcon::fromTheme(entry.icon, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

// A launcher the index found among the installed ones: apps() offers it already.
bool isInstalledLauncher(const std::string& path, const std::vector<std::string>& folders)
{
    if (!path.ends_with(".desktop"))
        return false;
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        // The character after the prefix must be a separator, so "/a/applications" covers
        // "/a/applications/x.desktop" but not "/a/applications-old/x.desktop". The size test comes
        // first and keeps the index into path within bounds.
        return !folder.empty() && path.size() > folder.size() && path.starts_with(folder)
               && (folder.ends_with('/') || path[folder.size()] == '/');
    });
}

// Whether the URL is a folder is found out when the row is run, not when it was built. A folder is
// shown and anything else is revealed, in both cases by the located URL rather than the one passed
// in.
QCoro::Task<void> showLocated(URL url, Actions actions)
{
    const FileEntry::Located located = co_await FileEntry::locate(std::move(url));
    if (located.opening == FileEntry::Opening::folder) {
        if (actions.showFolder)
            actions.showFolder(located.url);
    } else if (actions.reveal) {
        actions.reveal({located.url});
    }
}

} // namespace

// The closures hold plain pointers to the two indexes, so the services must outlive the returned
// Sources and any search started through them. The application folders are a snapshot taken now.
Sources Sources::of(BrowserServices& services)
{
    FileIndex* index = &services.index();
    SemanticIndex* content = &services.contentIndex();
    Sources sources;
    sources.understand = [index](QString text, int limit, CancelToken token) {
        return index->understand(std::move(text), std::nullopt, limit, std::move(token));
    };
    sources.contentSearch = [content](QString text, int limit, CancelToken token) {
        return content->search(std::move(text), limit, std::move(token));
    };
    sources.applicationFolders = MimeApplications::Environment::current().applicationFolders();
    return sources;
}

// Two neighboring positions share a boost: 0 and 1 give 24, 2 and 3 give 23, 48 and 49 give 0. The
// bound at 50 keeps later positions from going negative.
int visitedBoost(std::size_t position)
{
    return position < 50 ? 24 - int(position / 2) : 0;
}

std::vector<PaletteItem> folders(BrowserServices& services, const Actions& actions)
{
    PlaceChecks& checks = services.places();
    checks.refresh();
    std::vector<PaletteItem> rows;
    // Shared by both loops, so a favorite or volume that was also visited appears once, as the
    // visited row with that row's boost.
    std::set<std::string> used;
    const QIcon folderIcon = genericFolderIcon();
    std::size_t position = 0;
    for (const URL& folder : checks.visited(visitedLimit)) {
        // Counted before the duplicate test, so a skipped folder still uses up its position and
        // those after it don't move up.
        const std::size_t at = position++;
        if (!used.insert(folder.lexicallyStandardized().path()).second)
            continue;
        PaletteItem row;
        row.kind = PaletteItem::Kind::folder;
        row.title = Places::displayName(folder, services.copies(), services.archiveCache(), checks);
        row.subtitle = Format::tildePath(folder.deletingLastPathComponent());
        row.icon = folderIcon;
        row.iconName = QStringLiteral("folder");
        row.boost = visitedBoost(at);
        row.url = folder;
        row.run = [actions, folder] { show(folder, actions); };
        rows.push_back(std::move(row));
    }
    std::vector<Place> places = Places::favorites(services.preferences(), checks);
    const std::vector<Place>& volumes = checks.snapshot().volumes;
    // Volumes go after the favorites: a volume that is also a favorite keeps the favorite's title.
    places.insert(places.end(), volumes.begin(), volumes.end());
    IconCache& icons = services.icons();
    for (const Place& place : places) {
        if (!used.insert(place.url.lexicallyStandardized().path()).second)
            continue;
        PaletteItem row;
        row.kind = PaletteItem::Kind::folder;
        row.title = place.title;
        row.subtitle = Format::tildePath(place.url);
        row.icon = icons.icon(place.url.path(), true);
        row.iconName = row.icon.name().isEmpty() ? QStringLiteral("folder") : row.icon.name();
        // Flat, as favorites and volumes have no visiting order. It equals the boost of visited
        // positions 40 and 41.
        row.boost = 4;
        row.url = place.url;
        row.run = [actions, url = place.url] { show(url, actions); };
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PaletteItem> workspaces(BrowserServices& services)
{
    Workspaces& all = services.workspaces();
    FolderNames& names = services.folderNames();
    std::vector<PaletteItem> rows;
    for (const Workspace& workspace : all.all()) {
        PaletteItem row;
        row.kind = PaletteItem::Kind::workspace;
        row.title = workspace.name;
        row.subtitle = Workspaces::summary(workspace);
        // One tab with two or more panes is enough for the split symbol: tabs of 1 and 2 panes
        // give the split, a single one-pane tab or no tab the plain window, and two one-pane tabs
        // the stack.
        const bool dual = std::any_of(workspace.tabs.begin(), workspace.tabs.end(),
                                      [](const QStringList& panes) { return panes.size() >= 2; });
        const QString shape = dual ? QStringLiteral("rectangle.split.2x1")
                                   : workspace.tabs.size() < 2 ? QStringLiteral("macwindow")
                                                               : QStringLiteral("rectangle.stack");
        row.icon = symbol(shape);
        row.iconName = symbolIconName(shape);
        row.boost = 10;
        // The names of the folders inside become keywords, so a workspace can be found by what it
        // holds as well as by its own name.
        for (const QStringList& panes : workspace.tabs) {
            for (const QString& path : panes)
                row.keywords.push_back(names.name(
                    URL::fileURL(SavedDestinations::pathBytes(path).value_or(path.toStdString()), true)));
        }
        // The workspace is copied, so the row opens it as it was when listed; the pointer to the
        // store must stay valid as long as the row does.
        row.run = [workspaces = &all, workspace] { workspaces->open(workspace, nullptr); };
        rows.push_back(std::move(row));
    }
    return rows;
}

// May return no rows while the first reading is under way. A caller that wants the applications
// has to ask again once readingApps() is false.
std::vector<PaletteItem> apps(const Actions& actions)
{
    std::vector<PaletteItem> rows;
    for (const App& app : installedApps()) {
        PaletteItem row;
        row.kind = PaletteItem::Kind::app;
        row.title = app.name;
        row.icon = appIcon(app.entry);
        row.iconName = app.entry.icon.isEmpty() ? QStringLiteral("application-x-executable") : app.entry.icon;
        row.boost = 6;
        if (!app.entry.file.empty())
            row.url = URL::fileURL(app.entry.file, false);
        // Started from its Exec line as an argument vector, never through a shell.
        row.run = [actions, entry = app.entry] {
            if (!ApplicationLaunch::open(entry, {}) && actions.alert)
                actions.alert(localized("“%1” could not be started.").arg(entry.name));
        };
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PaletteItem> commands(const Actions& actions, const ShortcutStore* shortcuts)
{
    struct Row {
        const VellFilesCommand& command;
        QStringList keywords;
    };
    const Row table[] = {
        {VellFilesCommand::newWindow(), {}},
        {VellFilesCommand::connectToServer(), {QStringLiteral("sftp"), QStringLiteral("s3"), QStringLiteral("smb")}},
        {VellFilesCommand::goRecents(), {}},
        {VellFilesCommand::showSettings(), {}},
        {VellFilesCommand::toggleShelf(), {}},
        {VellFilesCommand::emptyTrash(), {}},
        {VellFilesCommand::showShortcuts(), {}},
    };
    std::vector<PaletteItem> rows;
    for (const Row& entry : table) {
        PaletteItem row;
        row.kind = PaletteItem::Kind::action;
        row.title = entry.command.title();
        row.icon = entry.command.image();
        if (const std::optional<QString> shape = entry.command.imageSymbol())
            row.iconName = symbolIconName(*shape);
        row.shortcut = entry.command.shortcut(shortcuts);
        row.keywords = entry.keywords;
        row.commandID = entry.command.id();
        // Captures the id alone, as the table of commands is gone by the time the row is run.
        row.run = [actions, id = entry.command.id()] {
            if (actions.perform)
                actions.perform(id);
        };
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PaletteItem> source(BrowserServices& services, const Actions& actions, const ShortcutStore* shortcuts)
{
    std::vector<PaletteItem> rows = folders(services, actions);
    const auto append = [&rows](std::vector<PaletteItem> more) {
        std::move(more.begin(), more.end(), std::back_inserter(rows));
    };
    append(workspaces(services));
    append(apps(actions));
    append(commands(actions, shortcuts));
    return rows;
}

void readApps(const MimeApplications::Environment& environment)
{
    if (reading)
        return;
    // Set before the spawn, so a second call arriving while the walk is under way returns at once,
    // and a reading that finished immediately could not have its reset overwritten.
    reading = true;
    spawn(readAppsNow(environment), "DockSearchItems.readApps");
}

bool readingApps()
{
    return reading;
}

// Called from another thread by readAppsNow(), so it works only on its argument and locals.
// Folders are taken in the environment's order, which decides who wins when an id occurs twice. An
// unreadable folder gives no entries and doesn't stop the others.
std::vector<App> appsOnDisk(const MimeApplications::Environment& environment)
{
    std::vector<App> found;
    std::set<QString> ids;
    const QString locale = DesktopEntry::currentLocale();
    for (const std::string& folder : environment.applicationFolders()) {
        // Entries in subfolders have ids with "-" for each "/" ("kde4/app.desktop" → "kde4-app.desktop").
        std::vector<std::pair<QString, std::string>> entries;
        const std::string base = folder.ends_with('/') ? folder : folder + "/";
        std::error_code error;
        std::filesystem::recursive_directory_iterator walk(folder, error);
        for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
            const std::string path = walk->path().string();
            if (!path.ends_with(".desktop") || !walk->is_regular_file(error))
                continue;
            QString id = QFile::decodeName(QByteArray::fromStdString(path.substr(base.size())));
            id.replace(u'/', u'-');
            entries.emplace_back(std::move(id), path);
        }
        // Directory order is unspecified, so sorting makes the result repeatable. It also settles
        // equal ids within one folder by path: "a-b.desktop" comes before "a/b.desktop", since "-"
        // sorts before "/", and wins.
        std::sort(entries.begin(), entries.end());
        for (auto& [id, path] : entries) {
            // The first folder's entry of an id hides the later ones, usable or not.
            if (!ids.insert(id).second)
                continue;
            const std::optional<QByteArray> text = DesktopEntry::readText(path);
            if (!text)
                continue;
            std::optional<DesktopEntry> entry = DesktopEntry::parse(*text, locale);
            if (!entry || entry->hidden || entry->noDisplay || !entry->showsIn(environment.desktops))
                continue;
            // TryExec names a program that must be present for the entry to count as installed.
            if (!entry->tryExec.isEmpty() && !ApplicationLaunch::resolve(entry->tryExec.toStdString()))
                continue;
            // apps() launches with no files, so an entry that yields no command for an empty file
            // list would be a row that can't start.
            if (!entry->commands({}))
                continue;
            entry->file = path;
            // Braced initializers are evaluated left to right, so the name is copied before the
            // entry holding it is moved from.
            found.push_back({id, entry->name, std::move(*entry)});
        }
    }
    return found;
}

// Keeps the order of the hits. Without a filter no file is read; with one, a hit whose entry can't
// be read is dropped, since it can't be checked.
QCoro::Task<std::vector<SemanticHit>> unseen(std::vector<SemanticHit> hits, std::set<std::string> known,
                                             std::optional<SearchFilter> passing)
{
    std::vector<SemanticHit> kept;
    for (SemanticHit& hit : hits) {
        if (known.contains(hit.url.path()))
            continue;
        if (passing) {
            const std::optional<FileEntry> entry = co_await FileEntry::read(hit.url);
            if (!entry || !passing->matches(*entry))
                continue;
        }
        kept.push_back(std::move(hit));
    }
    co_return kept;
}

// Parameters are taken by value because the caller may be gone by the time a wait ends. `services`
// may be null, which costs file rows their icon, but if given it must outlive the waits. A query
// under two characters, a typed path, a missing answer or a cancelled token gives no rows at all,
// not even the closing "Search for" row.
QCoro::Task<std::vector<PaletteItem>> lateItems(QString query, Sources sources, BrowserServices* services,
                                                Actions actions, CancelToken token)
{
    std::vector<PaletteItem> rows;
    if (query.size() < 2 || query.startsWith(u'/') || query.startsWith(u'~') || !sources.understand)
        co_return rows;
    const std::optional<IndexSearch::Understood> answer = co_await sources.understand(query, indexLimit, token);
    if (!answer || token.isCancelled())
        co_return rows;

    const QString word = query.section(u' ', 0, 0, QString::SectionSkipEmpty);
    std::set<std::string> known;
    const QIcon folderIcon = genericFolderIcon();
    for (const IndexHit& hit : answer->hits) {
        // Noted before the launcher test, so a launcher skipped here can't come back as a content
        // match.
        known.insert(hit.path);
        if (isInstalledLauncher(hit.path, sources.applicationFolders))
            continue;
        const FileEntry entry = IndexHitEntries::entry(hit);
        PaletteItem row;
        row.title = entry.displayName();
        row.subtitle = Format::tildePath(entry.url().deletingLastPathComponent());
        // Only the first word is highlighted: for "report pdf" the letters of "report" are marked.
        // A query of spaces leaves the word empty, and then the whole query is used.
        if (const auto match = entry.nameMatch(word.isEmpty() ? query : word))
            row.titleMatches = match->indices;
        row.url = entry.url();
        // Halves what the index score has above 1000 and adds 8: a score of 1500 gives 258, and
        // 1000 or less gives 8, still above the 4 that the closing row gets for a plain query.
        row.fixedScore = std::max(hit.score - 1000, 0) / 2 + 8;
        if (entry.isFolder()) {
            row.icon = folderIcon;
            row.iconName = QStringLiteral("folder");
            row.kind = PaletteItem::Kind::folder;
            row.run = [actions, url = entry.url()] { show(url, actions); };
        } else {
            row.icon = services ? services->icons().icon(entry.url().path(), false, entry.isSymlink(), entry.contentType())
                                : QIcon();
            row.iconName = entry.contentType() && entry.contentType()->isValid()
                               ? entry.contentType()->iconName()
                               : PaletteItem::typeIconName(entry.name());
            row.kind = PaletteItem::Kind::match;
            row.run = [actions, url = entry.url()] {
                if (actions.openFile)
                    actions.openFile(url);
            };
        }
        rows.push_back(std::move(row));
    }

    const std::optional<SearchFilter>& interpretation = answer->interpretation;
    // An interpreted query searches contents only if the interpretation has a text for it.
    // Otherwise the typed text is used, unless it contains filters, which would be searched for as
    // words.
    std::optional<QString> contentQuery;
    if (interpretation)
        contentQuery = interpretation->contentQuery;
    else if (!IndexQuery::parse(query).hasFilters())
        contentQuery = query;
    if (contentQuery && contentQuery->size() >= 3 && sources.contentSearch) {
        if (token.isCancelled())
            co_return std::vector<PaletteItem> {};
        std::vector<SemanticHit> hits = co_await sources.contentSearch(*contentQuery, contentLimit, token);
        // The remaining conditions still apply to content hits, but the name and keyword ones are
        // cleared: a file found by its text need not have those words in its name.
        std::optional<SearchFilter> passing = interpretation;
        if (passing) {
            passing->nameContains.clear();
            passing->keywords.clear();
        }
        hits = co_await unseen(std::move(hits), std::move(known), std::move(passing));
        if (token.isCancelled())
            co_return std::vector<PaletteItem> {};
        const auto open = [actions](const URL& url) {
            if (actions.openFile)
                actions.openFile(url);
        };
        std::vector<PaletteItem> content = PaletteItem::contentMatches(hits, open);
        std::move(content.begin(), content.end(), std::back_inserter(rows));
    }

    PaletteItem everywhere;
    everywhere.title = localized("Search for “%1”", "The quick search: opens the search in a window").arg(query);
    // Uses the index's total, not the number of rows above, which indexLimit holds down.
    QString count = plural(answer->total, localized("%1 result everywhere"), localized("%1 results everywhere"))
                        .arg(answer->total);
    everywhere.subtitle = interpretation ? interpretation->summary() + QStringLiteral(" · ") + count : count;
    everywhere.icon = symbol(QStringLiteral("magnifyingglass"));
    everywhere.iconName = QStringLiteral("edit-find");
    everywhere.kind = PaletteItem::Kind::action;
    // An interpreted query puts this row above index hits scoring under 2784, since (2784 - 1000)
    // / 2 + 8 = 900. For a plain query, 4 puts it below all of them.
    everywhere.fixedScore = interpretation ? 900 : 4;
    everywhere.run = [actions, query] {
        if (actions.searchEverywhere)
            actions.searchEverywhere(query);
    };
    rows.push_back(std::move(everywhere));
    co_return rows;
}

// Returns at once; the folder is shown or the file revealed later, when the spawned task has
// located the URL. The task gets its own copies of both arguments.
void show(const URL& url, const Actions& actions)
{
    spawn(showLocated(url, actions), "DockSearchItems.show");
}

} // namespace vf::DockSearchItems
