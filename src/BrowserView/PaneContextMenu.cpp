/*
 * Works out what the pane's context menu shows and runs its tag commands. The queries read the
 * selection through the host on each call, and facts() combines their answers with those of the
 * copy, server, cloud and trash helpers into one BrowserContextMenuFacts. Tag changes go from
 * tagToggle() through toggle() and performAsync() to perform(), which reports a failure on the
 * pane's window. Functions and coroutines that may outlive the pane hold it through a QPointer and
 * do nothing to it once it is gone.
 */
#include "BrowserView/PaneContextMenu.h"

#include "BrowserView/PaneCloud.h"
#include "BrowserView/PaneContainers.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"

#include "AppUpdates/AppUpdateCheck.h"
#include "Archives/ArchiveKind.h"
#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "Containers/ContainerStore.h"
#include "Desktop/Clipboard.h"
#include "Places/ArchiveCache.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteServices.h"
#include "Tags/TagStore.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QMimeType>
#include <QPointer>

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace vf {

namespace {

// Translations are looked up under this context name, so it has to match the one in the
// translation files; with another name the English text would appear.
QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("BrowserViewController", text, comment);
}

std::vector<URL> urlsOf(const std::vector<FileEntry>& entries)
{
    std::vector<URL> urls;
    for (const FileEntry& entry : entries)
        urls.push_back(entry.url());
    return urls;
}

} // namespace

// Stores references only: the host, the services and the cloud helper must outlive this object.
PaneContextMenu::PaneContextMenu(PaneContextMenuHost& host, BrowserServices& services, const PaneCloud& cloud)
    : m_host(host), m_cloud(cloud), m_services(services)
{
}

QString PaneContextMenu::renameTitle() const
{
    const std::size_t count = m_host.selectionFacts().entries().size();
    // No selection and a single item share the plain title; two items give "Rename 2 Items…".
    if (count < 2)
        return localized("Rename", "Menu command: rename the selected item");
    return localized("Rename %1 Items…", "plural").arg(count);
}

QString PaneContextMenu::compressTitle() const
{
    const std::vector<FileEntry> selection = m_host.selectionFacts().entries();
    if (selection.empty())
        return localized("Compress", "Menu command: zip the selected items");
    // The name goes in through a single arg() call, so a "%1" within a file name is left as it is.
    if (selection.size() == 1)
        return localized("Compress “%1”").arg(displayString(selection.front().name()));
    return localized("Compress %1 Items", "plural").arg(selection.size());
}

// Archives are told by name, and folders are skipped, so a folder called "a.zip" doesn't count.
std::vector<URL> PaneContextMenu::selectedArchives() const
{
    std::vector<URL> archives;
    for (const FileEntry& entry : m_host.selectionFacts().entries())
        if (!entry.isDirectory() && archiveKind(entry.name()))
            archives.push_back(entry.url());
    return archives;
}

QString PaneContextMenu::extractTitle() const
{
    const std::size_t count = selectedArchives().size();
    if (count < 2)
        return localized("Extract", "Menu command: unpack the selected archive");
    return localized("Extract %1 Archives", "plural").arg(count);
}

// The first selected item stands for the whole selection: its parent folder is the one tested. An
// empty selection, or a first item inside a read-only copy or an opened archive, gives false
// before the disk is asked.
bool PaneContextMenu::canWriteBesideSelection() const
{
    const std::vector<FileEntry> selection = m_host.selectionFacts().entries();
    if (selection.empty() || m_services.copies().contains(selection.front().url())
        || m_services.archiveCache().contains(selection.front().url()))
        return false;
    const std::string path = selection.front().url().path();
    const std::size_t slash = path.rfind('/');
    // An item directly under the root has its only slash at 0, and cutting there would leave an
    // empty path. So "/a.zip" gives "/", while "/home/a.zip" gives "/home".
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    return ::access(parent.c_str(), W_OK) == 0;
}

// A cheap first test for selectedApps(), which asks AppUpdateCheck about the entries that pass.
// Passing means "possibly", not "certainly".
bool PaneContextMenu::mayBeApplication(const FileEntry& entry)
{
    // Only these are read to tell, so validating a large selection reads next to nothing.
    if (entry.isDirectory() || !entry.url().isFileURL())
        return false;
    // "desktop" must match in lower case, while "appimage" matches in any case. An AppImage
    // without its extension is still found through its content type; with no known type the
    // extension alone decides.
    const QString extension = displayString(entry.url().pathExtension());
    const std::optional<QMimeType> type = entry.contentType();
    return extension == u"desktop" || extension.compare(u"appimage", Qt::CaseInsensitive) == 0
        || (type && (type->inherits(QStringLiteral("application/vnd.appimage"))
                     || type->inherits(QStringLiteral("application/x-iso9660-appimage"))));
}

std::vector<URL> PaneContextMenu::selectedApps() const
{
    const std::optional<URL> target = m_host.targetDirectory();
    // Nothing is offered in the trash or in a read-only copy. Results have no target folder, so
    // the loop also checks each entry for being in the trash.
    if ((target && Trash::isTrash(*target)) || isInContainerCopy())
        return {};
    std::vector<URL> apps;
    // The order matters for cost: isApplication() runs last, for entries that passed the two tests
    // before it.
    for (const FileEntry& entry : m_host.selectionFacts().entries())
        if (mayBeApplication(entry) && !Trash::isInTrash(entry.url()) && AppUpdateCheck::isApplication(entry.url()))
            apps.push_back(entry.url());
    return apps;
}

QString PaneContextMenu::appUpdatesTitle() const
{
    const std::size_t apps = selectedApps().size();
    // When everything selected is an application the title needs no number. With three items of
    // which two are applications it becomes "Check 2 Apps for Updates…". An empty selection also
    // gets the plain title, so hasApps has to be consulted as well.
    if (apps == m_host.selectionFacts().entries().size())
        return localized("Check for Updates…");
    return plural(std::int64_t(apps), localized("Check %1 App for Updates…", "the selection also holds things that aren't apps"),
                  localized("Check %1 Apps for Updates…", "plural; the selection also holds things that aren't apps"))
        .arg(apps);
}

bool PaneContextMenu::browsableByDefault(const std::string& name)
{
    const QString lower = displayString(name).toLower();
    // The length check demands something before the extension: "Backup.TAR.GZ" has 13 characters
    // against 7 and passes, while a file named just ".tar.gz" has 7 and doesn't. A lone ".gz"
    // isn't listed, so "notes.txt.gz" is no browsable archive.
    for (const char* extension : {".zip", ".tar", ".tgz", ".tbz", ".tbz2", ".txz", ".tzst", ".tlz", ".7z", ".rar", ".tar.gz",
                                  ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz", ".tar.lzma", ".tar.z"})
        if (lower.endsWith(QLatin1String(extension)) && lower.size() > qsizetype(std::strlen(extension)))
            return true;
    return false;
}

bool PaneContextMenu::canTagSelection() const
{
    const std::vector<FileEntry> selection = m_host.selectionFacts().entries();
    // One volume or one untaggable item turns tagging off for the whole selection. The empty case
    // is excluded explicitly because all_of would accept it.
    return !selection.empty() && std::all_of(selection.begin(), selection.end(), [this](const FileEntry& entry) {
        return !entry.isVolume() && TagStore::canTag(entry, m_services.copies());
    });
}

bool PaneContextMenu::isInContainerCopy() const
{
    // Archives opened as folders are read-only copies too.
    const CopyProviders& copies = m_services.copies();
    const ArchiveCache& archives = m_services.archiveCache();
    const auto readOnly = [&copies, &archives](const URL& url) { return copies.contains(url) || archives.contains(url); };
    const std::optional<URL> target = m_host.targetDirectory();
    if (target && readOnly(*target))
        return true;
    // The selection is checked too, as results have no target folder and may include items from a
    // copy. A single such item is enough for true.
    const std::vector<URL> selection = urlsOf(m_host.selectionFacts().entries());
    return std::any_of(selection.begin(), selection.end(), readOnly);
}

std::map<QString, bool> PaneContextMenu::appliedStandardTags(const std::vector<URL>& urls)
{
    std::map<QString, bool> applied;
    // Above 300 items no tags are read and the map stays empty: a missing entry means "not
    // determined", unlike false.
    if (urls.size() > 300)
        return applied;
    TagStore& store = m_services.tags();
    // Each item's tags are read once up front, so the loops below compare in memory instead of
    // asking the store again for every standard tag.
    std::vector<TagStore::Tags> tags;
    tags.reserve(urls.size());
    for (const URL& url : urls)
        tags.push_back(store.tags(url));
    for (const FinderTag& tag : FinderTag::standard()) {
        // Keys are lower-case names, so lookups must use lower case. A tag is true when every item
        // carries it; if one of two files lacks it, the entry is false.
        applied[tag.name.toLower()] = std::all_of(tags.begin(), tags.end(), [&tag](const TagStore::Tags& own) {
            return std::any_of(own.begin(), own.end(),
                               [&tag](const FinderTag& one) { return one.name.compare(tag.name, Qt::CaseInsensitive) == 0; });
        });
    }
    return applied;
}

void PaneContextMenu::toggle(const FinderTag& tag, std::vector<URL> urls)
{
    if (urls.empty())
        return;
    // The change is given the services' undo manager, and its failures are reported by perform().
    performAsync(m_services.tags().toggle(tag, std::move(urls), m_services.undoManager()));
}

void PaneContextMenu::performAsync(QCoro::Task<void> work)
{
    spawn(perform(QPointer<PaneContextMenu>(this), std::move(work)), "PaneContextMenu.performAsync");
}

// The pane comes in as a weak pointer parameter, kept in the coroutine's frame, because the work
// may finish after the pane is destroyed.
QCoro::Task<void> PaneContextMenu::perform(QPointer<PaneContextMenu> self, QCoro::Task<void> work)
{
    QString failure;
    try {
        co_await std::move(work);
        // Success ends here, without an alert or a refresh; everything after the handlers is the
        // failure path.
        co_return;
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        // what() returns plain bytes, read here in the local encoding. Exceptions of other types
        // aren't caught and leave the coroutine.
        failure = QString::fromLocal8Bit(error.what());
    }
    // A pane that is gone, or not in a window, drops the failure.
    const std::shared_ptr<AlertWindow> window = self ? self->m_host.shownAlertWindow() : nullptr;
    if (!window)
        co_return;
    window->showSheet(Alert {failure, {}, {}}, [](int) {});
    // The pane is tested again, since showing the sheet comes between the first test and this use.
    // The refresh makes the pane read its state again after the failed work.
    if (self)
        self->m_host.reads().refresh(false);
}

std::function<void(const FinderTag&)> PaneContextMenu::tagToggle(std::vector<URL> urls)
{
    // The URLs are fixed when the function is made, so a later change of selection doesn't
    // redirect the toggle. Each call passes on a copy, so the function can be called repeatedly.
    return [self = QPointer<PaneContextMenu>(this), urls = std::move(urls)](const FinderTag& tag) {
        if (self)
            self->toggle(tag, urls);
    };
}

BrowserContextMenuFacts PaneContextMenu::facts()
{
    BrowserContextMenuFacts facts;
    facts.selection = m_host.selectionFacts().entries();
    // None while results show; the folder facts below then come out false, and the selection facts
    // still hold.
    const std::optional<URL> target = m_host.targetDirectory();
    facts.showsHiddenFiles = m_services.preferences().showHidden();
    // Archives opened as folders, containers, cloud items and applications' updates come with
    // their own subsystems: until then none of them is ever shown. A server's copy takes
    // changes through its server; every other copy is read-only.
    facts.isInContainerCopy = isInContainerCopy();
    const RemoteCopyStore& servers = m_services.remote().copies();
    std::vector<URL> selected;
    for (const FileEntry& entry : facts.selection)
        selected.push_back(entry.url());
    facts.isOnServer = ServerCommands::isOnServer(target, selected, servers);
    // The shell depends on the folder's server, not on the selection, and is offered for SFTP
    // alone.
    facts.serverHasShell = ServerCommands::serverKind(target, servers) == RemoteServer::Kind::sftp;
    facts.isInsideArchive = facts.isInContainerCopy;
    const ContainerCopyStore& containers = m_services.copies().containerCopies();
    facts.folderIsStack = target && containers.isStack(*target);
    facts.folderIsEngine = target && containers.engineFolder(*target).has_value();
    // An empty selection is ruled out first, because all_of would call it a selection of stacks.
    facts.selectionIsStacks = !facts.selection.empty()
                              && std::all_of(facts.selection.begin(), facts.selection.end(),
                                             [&containers](const FileEntry& entry) { return containers.isStack(entry.url()); });
    // The container store's list is in memory: nothing here waits on the engine or the disk.
    if (facts.selection.empty() ? facts.folderIsStack : facts.selectionIsStacks) {
        // Without a selection this branch is reached only if folderIsStack is true, which implies
        // a target, so *target may be read. The rule is the one of stackCandidates() in
        // PaneContainers: the selection, else the folder.
        const std::vector<URL> candidates = facts.selection.empty() ? std::vector<URL> {*target} : selected;
        facts.hasStackProjects =
            !PaneContainers::stackProjectDirectories(candidates, containers, m_services.containerStore().containers()).empty();
    }
    // No target while results show.
    facts.isShowingTrash = target && Trash::isTrash(*target);
    facts.clipboardHasFiles = m_services.clipboard().hasFiles();
    facts.canTag = canTagSelection();
    facts.canDownload = m_cloud.canDownloadSelection();
    facts.canRemoveDownload = m_cloud.canRemoveDownloadOfSelection();
    facts.renameTitle = renameTitle();
    facts.compressTitle = compressTitle();
    facts.extractTitle = extractTitle();
    facts.hasArchives = !selectedArchives().empty();
    // Needs exactly one selected item that isn't already a folder, the preference turned on, and a
    // name that browsableByDefault() accepts.
    facts.opensAsFolder = facts.selection.size() == 1 && !facts.selection.front().isFolder()
                          && m_services.preferences().openArchivesAsFolders()
                          && browsableByDefault(facts.selection.front().name());
    facts.folderIsArchiveCopy = target && m_services.archiveCache().archive(*target).has_value();
    facts.hasApps = !selectedApps().empty();
    facts.appUpdatesTitle = appUpdatesTitle();
    // Handed over as a function so that the tags are read when the menu asks for them, not while
    // the facts are gathered. It uses the URLs selected now, and yields an empty map once the pane
    // is gone.
    facts.appliedTags = [self = QPointer<PaneContextMenu>(this), urls = urlsOf(facts.selection)] {
        return self ? self->appliedStandardTags(urls) : std::map<QString, bool> {};
    };
    return facts;
}

} // namespace vf
