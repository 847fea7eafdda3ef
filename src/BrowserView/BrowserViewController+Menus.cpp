#include "BrowserView/BrowserViewController.h"

#include "Cloud/CloudStore.h"

#include "Browser/BrowserServices.h"
#include "Desktop/Clipboard.h"
#include "Platform/AlertWindow.h"
#include "Prefs/Prefs.h"
#include "Tags/TagStore.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QMenu>

#include <algorithm>

namespace vf {

namespace {

BrowserViewController::ContextMenuMaker& contextMenuMaker()
{
    static BrowserViewController::ContextMenuMaker maker;
    return maker;
}

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("BrowserViewController", text, comment);
}

} // namespace

void BrowserViewController::useContextMenus(ContextMenuMaker maker)
{
    contextMenuMaker() = std::move(maker);
}

bool BrowserViewController::clipboardHasFiles() const
{
    return m_clipboard->hasFiles();
}

QString BrowserViewController::renameTitle() const
{
    const std::size_t count = selectedURLs().size();
    if (count < 2)
        return localized("Rename", "Menu command: rename the selected item");
    return localized("Rename %1 Items…", "plural").arg(count);
}

QString BrowserViewController::compressTitle() const
{
    const std::vector<FileEntry> selection = selectedEntries();
    if (selection.empty())
        return localized("Compress", "Menu command: zip the selected items");
    if (selection.size() == 1)
        return localized("Compress “%1”").arg(displayString(selection.front().name()));
    return localized("Compress %1 Items", "plural").arg(selection.size());
}

bool BrowserViewController::canTagSelection() const
{
    const std::vector<FileEntry> selection = selectedEntries();
    return !selection.empty() && std::all_of(selection.begin(), selection.end(), [this](const FileEntry& entry) {
        return !entry.isVolume() && TagStore::canTag(entry, m_services.copies());
    });
}

bool BrowserViewController::isInContainerCopy() const
{
    const CopyProviders& copies = m_services.copies();
    const std::optional<URL> target = m_ordering.isShowingResults() ? std::nullopt : m_loading.directory;
    if (target && copies.contains(*target))
        return true;
    const std::vector<URL> selection = selectedURLs();
    return std::any_of(selection.begin(), selection.end(), [&copies](const URL& url) { return copies.contains(url); });
}

std::map<QString, bool> BrowserViewController::appliedStandardTags(const std::vector<URL>& urls)
{
    std::map<QString, bool> applied;
    if (urls.size() > 300)
        return applied;
    TagStore& store = m_services.tags();
    std::vector<TagStore::Tags> tags;
    tags.reserve(urls.size());
    for (const URL& url : urls)
        tags.push_back(store.tags(url));
    for (const FinderTag& tag : FinderTag::standard()) {
        applied[tag.name.toLower()] = std::all_of(tags.begin(), tags.end(), [&tag](const TagStore::Tags& own) {
            return std::any_of(own.begin(), own.end(),
                               [&tag](const FinderTag& one) { return one.name.compare(tag.name, Qt::CaseInsensitive) == 0; });
        });
    }
    return applied;
}

void BrowserViewController::toggle(const FinderTag& tag, std::vector<URL> urls)
{
    if (urls.empty())
        return;
    performAsync(m_services.tags().toggle(tag, std::move(urls), m_services.undoManager()));
}

BrowserContextMenuFacts BrowserViewController::contextMenuFacts()
{
    BrowserContextMenuFacts facts;
    facts.selection = selectedEntries();
    const bool results = m_ordering.isShowingResults();
    const std::optional<URL> target = results ? std::nullopt : m_loading.directory;
    facts.showsHiddenFiles = m_prefs.showHidden();
    // Servers, archives opened as folders, containers, cloud items and applications' updates
    // come with their own subsystems: until then none of them is ever shown. Every copy the
    // copy providers keep is read-only.
    facts.isInContainerCopy = isInContainerCopy();
    facts.isInsideArchive = facts.isInContainerCopy;
    const ContainerCopyStore& containers = m_services.copies().containerCopies();
    facts.folderIsStack = target && containers.isStack(*target);
    facts.folderIsEngine = target && containers.engineFolder(*target).has_value();
    facts.selectionIsStacks = !facts.selection.empty()
                              && std::all_of(facts.selection.begin(), facts.selection.end(),
                                             [&containers](const FileEntry& entry) { return containers.isStack(entry.url()); });
    facts.isShowingTrash = !results && target && Trash::isTrash(*target);
    facts.clipboardHasFiles = clipboardHasFiles();
    facts.canTag = canTagSelection();
    const CloudStore& cloud = m_services.cloud();
    facts.canDownload = !downloadable(facts.selection, [&cloud](const URL& url) { return cloud.status(url); }).empty();
    const std::vector<CloudStatus> statuses = selectedCloudStatuses();
    facts.canRemoveDownload = std::ranges::find(statuses, CloudStatus::downloaded) != statuses.end();
    facts.renameTitle = renameTitle();
    facts.compressTitle = compressTitle();
    facts.extractTitle = localized("Extract", "Menu command: unpack the selected archive");
    facts.appUpdatesTitle = localized("Check for Updates…");
    std::vector<URL> urls;
    for (const FileEntry& entry : facts.selection)
        urls.push_back(entry.url());
    facts.appliedTags = [self = QPointer<BrowserViewController>(this), urls] {
        return self ? self->appliedStandardTags(urls) : std::map<QString, bool> {};
    };
    return facts;
}

QMenu* BrowserViewController::makeContextMenu()
{
    const ContextMenuMaker& maker = contextMenuMaker();
    if (!maker)
        return nullptr;
    BrowserContextMenuFacts facts = contextMenuFacts();
    std::vector<URL> urls;
    for (const FileEntry& entry : facts.selection)
        urls.push_back(entry.url());
    QPointer<BrowserViewController> self(this);
    auto toggleTag = [self, urls](const FinderTag& tag) {
        if (self)
            self->toggle(tag, urls);
    };
    return maker(std::move(facts), *this, std::move(toggleTag));
}

} // namespace vf
