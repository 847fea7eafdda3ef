/*
 * Feeds a tree view with folders that are read lazily on a thread pool and changed only on the
 * main thread. Top rows come from currentRoots; a folder's children arrive through load and
 * loaded, and later changes on disk through refresh, refreshed and replaceChildren. The model and
 * the asynchronous work share m_generation: rebuild and deactivation raise it, and answers stamped
 * with an older number are dropped. reveal walks down to the current location, loading folder by
 * folder. Indexes carry raw node pointers, so each node's parent and row must match its place in
 * the tree whenever an index is made.
 */
#include "Sidebar/FolderTreeController.h"

#include "Containers/ContainerStore.h"
#include "History/OperationLog.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/CpuPool.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Platform/SerialQueue.h"
#include "Platform/Spawn.h"
#include "Platform/ThreadNames.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/FolderTreeView.h"
#include "Sidebar/FolderWatchers.h"
#include "Support/MountPoints.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"
#include "Views/SpringLoader.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace vf {
namespace {

constexpr char kReadsLabel[] = "dev.vellfiles.folder-tree";
constexpr char kLookAheadLabel[] = "dev.vellfiles.folder-tree.ahead";

// Folder reads may hang on a dead network mount: the pool is far wider than the machine so a
// few stuck reads never starve the others.
QThreadPool& reads()
{
    // Allocated once and not deleted: QThreadPool's destructor waits for running tasks, so a read
    // stuck on a dead mount would otherwise hold up process exit.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(64);
        return made;
    }();
    return *pool;
}

const SerialQueue& lookAheads()
{
    // A serial queue runs the probes one after another, apart from the pool that serves loads and
    // refreshes, so guessing at expandability takes no threads from folders the user has opened.
    static const SerialQueue* const queue = new SerialQueue(kLookAheadLabel);
    return *queue;
}

// Paths compared as the tree compares them: one trailing "/" dropped.
std::string pathOf(const URL& url)
{
    return url.path();
}

// True when path is strictly inside below. The separator test keeps siblings with a common prefix
// apart: "/a/bc" starts with "/a/b", but its character at position 4 is "c", so it is not inside,
// while "/a/b/c" has "/" there and is.
bool lies(const std::string& path, const std::string& below)
{
    // The root needs its own case because it already ends in the separator: for "/a" the general
    // test would look at position 1 and find "a". Here "/" also counts as inside itself, so
    // callers test for equality first where that matters.
    if (below == "/")
        return path.starts_with('/');
    return path.size() > below.size() && path.starts_with(below) && path[below.size()] == '/';
}

std::shared_ptr<FolderNode> makeFolder(const URL& url, const QString& title, const QString& symbol)
{
    return std::make_shared<FolderNode>(url, title, symbol, FolderNode::Kind::folder);
}

// The tree's registrations in the sidebar's bounded folder watchers.
class BudgetedWatching final : public FolderTreeController::Watching {
public:
    BudgetedWatching(InotifyHub& hub, WatchBudget& budget, const ApplicationsFolders& applications)
        : m_watchers(budget, FolderWatchers::treeLimit, applications, FolderWatchers::through(hub))
    {
    }
    void watch(const URL& folder, std::function<void()> onChange) override { m_watchers.watch(folder, std::move(onChange)); }
    void remove(const URL& under) override { m_watchers.remove(under); }
    void removeAll() override { m_watchers.removeAll(); }

private:
    FolderWatchers m_watchers;
};

} // namespace

FolderNode::FolderNode(URL url, QString title, QString symbol, Kind kind)
    : url(std::move(url)), title(std::move(title)), symbol(std::move(symbol)), kind(kind)
{
    // Kinds other than folder start with an empty, already loaded list, so load returns at once
    // for them and rowCount gives 0. For a folder, an absent list means "not read yet", which is
    // different from an empty one.
    if (kind != Kind::folder)
        children.emplace();
}

// Callers see only the Watching interface, since the budgeted implementation is local to the code
// here. The controller takes the interface, so any other implementation can be passed to its
// constructor.
std::unique_ptr<FolderTreeController::Watching> FolderTreeController::folderWatching(InotifyHub& hub, WatchBudget& budget,
                                                                                    const ApplicationsFolders& applications)
{
    return std::make_unique<BudgetedWatching>(hub, budget, applications);
}

FolderTreeController::FolderTreeController(Services services, std::unique_ptr<Watching> watchers,
                                           const ApplicationsFolders& applications, QObject* parent)
    : QAbstractItemModel(parent), m_services(std::move(services)), m_watchers(std::move(watchers)),
      m_applications(applications)
{
    beep = [] { Sounds::beep(); };
    // A copy: a read may still run on the pool after the controller, or the process's folders, are gone.
    readSubfolders = [applications = m_applications](const URL& url, bool includeHidden) {
        return subfolders(url, includeHidden, applications);
    };
    // The baseline for prefsChanged, which ignores notifications that leave this setting as it
    // was.
    m_showedHidden = m_services.preferences.showHidden();
}

FolderTreeController::~FolderTreeController()
{
    // A view with a parent is deleted by that parent under Qt's ownership rules; without one it
    // belongs to the controller. Deleting it here, before the base class is destroyed, means the
    // view goes while its model still exists.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

// --- roots

std::vector<std::shared_ptr<FolderNode>> FolderTreeController::currentRoots() const
{
    std::vector<std::shared_ptr<FolderNode>> out;
    std::set<std::string> added;
    // Kind is part of the match, so a folder row and, say, a server row with the same path are not
    // mistaken for each other.
    auto reuse = [&](FolderNode::Kind kind, const URL& url) -> std::shared_ptr<FolderNode> {
        const std::string path = pathOf(url);
        for (const auto& root : m_roots) {
            if (root->kind == kind && pathOf(root->url) == path)
                return root;
        }
        return nullptr;
    };
    auto addFolder = [&](const URL& url, const QString& title, const QString& symbol) {
        auto node = reuse(FolderNode::Kind::folder, url);
        out.push_back(node ? node : makeFolder(url, title, symbol));
        added.insert(pathOf(url));
    };

    const URL home = Places::home().lexicallyStandardized();
    addFolder(home, m_services.places.name(home), QStringLiteral("house"));
    for (const Place& volume : m_services.places.snapshot().volumes)
        addFolder(volume.url.lexicallyStandardized(), volume.title, volume.symbol);
    for (const CloudFolder& cloud : m_cloudFolders) {
        // A cloud folder whose path is already listed as home, a volume or an earlier cloud folder
        // gets no second row.
        if (!added.contains(pathOf(cloud.url)))
            addFolder(cloud.url.lexicallyStandardized(), cloud.title, QStringLiteral("icloud"));
    }
    for (const RemoteServer& server : m_services.remote.savedServers()) {
        const URL top = m_services.remote.copies().top(server.id);
        const QString symbol = server.kind == RemoteServer::Kind::s3
                                   ? QStringLiteral("externaldrive.connected.to.line.below")
                                   : QStringLiteral("server.rack");
        auto node = reuse(FolderNode::Kind::server, top);
        // A renamed server, or one of another kind, gets a new row.
        if (!node || node->title != server.name || node->symbol != symbol)
            node = std::make_shared<FolderNode>(top, server.name, symbol, FolderNode::Kind::server);
        out.push_back(node);
    }
    const std::optional<URL> containersRoot = m_services.copies.containerCopies().root();
    // The containers row needs both an engine and a root folder for the copies; when either
    // disappears, the next volumesChanged takes the row out.
    if (m_services.containerStore.engine() && containersRoot) {
        const URL& root = *containersRoot;
        auto node = reuse(FolderNode::Kind::containers, root);
        out.push_back(node ? node
                           : std::make_shared<FolderNode>(
                                 root, tr("Containers", "Sidebar section title: Docker containers"),
                                 QStringLiteral("shippingbox"), FolderNode::Kind::containers));
    }
    const URL trash = Trash::home().lexicallyStandardized();
    auto node = reuse(FolderNode::Kind::trash, trash);
    out.push_back(node ? node
                       : std::make_shared<FolderNode>(trash, tr("Trash", "Sidebar item: the Trash"), m_trashSymbol,
                                                      FolderNode::Kind::trash));
    return out;
}

void FolderTreeController::setRoots(std::vector<std::shared_ptr<FolderNode>> roots)
{
    // Rows are numbered afresh on each change of the list, because indexOf trusts node->row and
    // isAttached checks it. Taking row 1 out of four, for instance, turns rows 2 and 3 into 1 and
    // 2; with the old numbers their indexes would point at the wrong place.
    m_roots = std::move(roots);
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
        m_roots[i]->parent.reset();
        m_roots[i]->row = static_cast<int>(i);
    }
}

void FolderTreeController::setActive(bool active)
{
    if (active == m_isActive)
        return;
    m_isActive = active;
    if (!m_view)
        return;
    if (active) {
        rebuild();
        return;
    }
    // Going inactive leaves the rows in place but makes reads in flight stale, so their results
    // are dropped on arrival. Coming back goes through rebuild, which starts from new nodes.
    ++m_generation;
    m_watchers->removeAll();
}

void FolderTreeController::rebuild()
{
    ++m_generation;
    m_watchers->removeAll();
    beginResetModel();
    // Emptied before currentRoots runs, so that it finds nothing to reuse. The new nodes have no
    // loaded children and no pending reads from the former generation, which matters because
    // loaded discards the waiters of a stale read.
    m_roots.clear();
    setRoots(currentRoots());
    endResetModel();
    if (!m_roots.empty() && m_roots.front()->kind == FolderNode::Kind::folder)
        expand(m_roots.front());
    if (m_current)
        reveal(m_current);
}

void FolderTreeController::setCloudFolders(std::vector<CloudFolder> folders)
{
    // Compares address and title in order, so an identical list causes no row changes and a
    // reordered one counts as new.
    const bool same = std::ranges::equal(folders, m_cloudFolders, [](const CloudFolder& a, const CloudFolder& b) {
        return a.url == b.url && a.title == b.title;
    });
    if (same)
        return;
    m_cloudFolders = std::move(folders);
    volumesChanged();
}

void FolderTreeController::prefsChanged()
{
    const bool showHidden = m_services.preferences.showHidden();
    if (showHidden == m_showedHidden)
        return;
    m_showedHidden = showHidden;
    if (m_isActive) {
        rebuild();
        return;
    }
    // While inactive, the rows were read under the other hidden-files setting, so they are dropped
    // rather than read again. setActive(true) fills the tree later, and volumesChanged does
    // nothing while the list is empty.
    beginResetModel();
    m_roots.clear();
    endResetModel();
}

// Brings the top rows in line with currentRoots using as few row changes as it can. With rows
// home, A, B, trash and a wanted list of home, B, C, trash, row 1 is removed and C is then
// inserted at row 2. The generation stays the same, so reads under the remaining rows still count.
void FolderTreeController::volumesChanged()
{
    if (!m_isActive || m_roots.empty())
        return;
    const std::vector<std::shared_ptr<FolderNode>> next = currentRoots();
    auto within = [](const std::vector<std::shared_ptr<FolderNode>>& list, const FolderNode* node) {
        return std::ranges::any_of(list, [node](const auto& n) { return n.get() == node; });
    };
    std::vector<std::shared_ptr<FolderNode>> kept;
    std::vector<int> removed;
    for (std::size_t i = 0; i < m_roots.size(); ++i) {
        if (within(next, m_roots[i].get()))
            kept.push_back(m_roots[i]);
        else
            removed.push_back(static_cast<int>(i));
    }
    // The kept rows again, this time in the order of the new list. If both orders agree, removals
    // and insertions are enough; if not, single steps cannot express the move and the model is
    // reset.
    std::vector<std::shared_ptr<FolderNode>> survivors;
    for (const auto& node : next) {
        if (within(kept, node.get()))
            survivors.push_back(node);
    }
    // Done before any row goes, while the positions still refer to the present m_roots.
    for (int position : removed)
        m_watchers->remove(m_roots[static_cast<std::size_t>(position)]->url);

    if (kept == survivors) {
        // Only the rows that came or went change; home keeps its expansion and its watchers.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
            // Going from the last position to the first keeps the smaller ones valid. Qt requires
            // the list to change between the begin and end calls, not before or after.
            beginRemoveRows({}, *it, *it);
            auto old = m_roots;
            old.erase(old.begin() + *it);
            // Alive until the view has let go of its row.
            const auto gone = m_roots[static_cast<std::size_t>(*it)];
            setRoots(std::move(old));
            endRemoveRows();
        }
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (within(kept, next[i].get()))
                continue;
            // Since next is walked from the front, all the entries before this one are already in
            // place, and the index in next is also the row to insert at.
            const int position = static_cast<int>(i);
            beginInsertRows({}, position, position);
            auto grown = m_roots;
            grown.insert(grown.begin() + position, next[i]);
            setRoots(std::move(grown));
            endInsertRows();
        }
    } else {
        beginResetModel();
        setRoots(next);
        endResetModel();
    }
    if (m_current)
        reveal(m_current);
}

void FolderTreeController::trashMayHaveChanged()
{
    // Each call takes a new number, so when several symbol reads overlap only the one started last
    // may write its answer.
    spawn(readTrashSymbol(QPointer<FolderTreeController>(this), ++m_trashReads), "FolderTree.trashSymbol");
}

// The controller comes in as a guarded pointer taken by value: it is kept in the coroutine's frame
// and reads as null if the controller is destroyed during the wait. The number check must follow
// the null check, as it reads through that pointer.
QCoro::Task<void> FolderTreeController::readTrashSymbol(QPointer<FolderTreeController> self, int token)
{
    const QString symbol = co_await Trash::homeSymbol();
    if (!self || token != self->m_trashReads)
        co_return;
    // Stored even when there is no trash row at the moment, because currentRoots uses it for the
    // next trash node it makes.
    self->m_trashSymbol = symbol;
    for (const auto& root : self->m_roots) {
        if (root->kind != FolderNode::Kind::trash)
            continue;
        if (root->symbol != symbol) {
            root->symbol = symbol;
            self->reloadRow(root.get());
        }
        break;
    }
}

void FolderTreeController::subscribe()
{
    auto& center = m_services.notifications;
    center.observe(QLatin1String(PlaceChecks::placesChecked), this, [this](const Notification&) { volumesChanged(); },
                   &m_services.places);
    center.observe(QLatin1String(ContainerStore::containersChanged), this, [this](const Notification&) { volumesChanged(); });
    m_services.remote.notifications().observe(QLatin1String(RemoteServices::serversChanged), this,
                                              [this](const Notification&) { volumesChanged(); });
    m_services.preferences.notifications().observe(QLatin1String(NotificationName::prefsChanged), this,
                                                   [this](const Notification&) { prefsChanged(); });
    for (const char* name : {Trash::kTrashChanged, kOperationLogChanged})
        center.observe(QLatin1String(name), this, [this](const Notification&) { trashMayHaveChanged(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Re-reads the trash symbol when the application comes to the front, which catches changes
        // other programs made to the Trash in the meantime.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                trashMayHaveChanged();
        });
    }
}

// --- loading

void FolderTreeController::load(const std::shared_ptr<FolderNode>& node, std::function<void()> then)
{
    if (node->kind != FolderNode::Kind::folder || node->children) {
        if (then)
            then();
        return;
    }
    // Queued before the isLoading test, so a second request during a read joins that read instead
    // of starting another. Three calls in a row cause one read and three callbacks.
    if (then)
        node->waiters.push_back(std::move(then));
    if (node->isLoading)
        return;
    node->isLoading = true;
    // The setting, the generation and the read function are copied on the main thread; the pool
    // thread then works without touching the controller's fields.
    const bool showHidden = m_services.preferences.showHidden();
    const int generation = m_generation;
    QPointer<FolderTreeController> self(this);
    startOnPool(reads(), [self, node, url = node->url, showHidden, generation, read = readSubfolders]() mutable {
        nameCurrentThread(kReadsLabel);
        auto result = read(url, showHidden);
        // The node and the controller are released on the main thread.
        onMain([self = std::move(self), node = std::move(node), result = std::move(result), generation]() mutable {
            if (self)
                self->loaded(node, std::move(result), generation);
        });
    });
}

void FolderTreeController::loaded(const std::shared_ptr<FolderNode>& node,
                                  std::optional<std::vector<Subfolder>> result, int generation)
{
    node->isLoading = false;
    // Taken out of the node first, so a callback that calls load again cannot alter the list being
    // walked, and a stale result leaves no old callbacks behind.
    std::vector<std::function<void()>> waiters = std::exchange(node->waiters, {});
    if (generation != m_generation)
        return;
    std::vector<std::shared_ptr<FolderNode>> made;
    // A failed read gives no result and ends as an empty, loaded list, so waiting callbacks still
    // run and load does not read this folder again.
    if (result) {
        made.reserve(result->size());
        for (auto& [url, title] : *result)
            made.push_back(makeFolder(url, title, QStringLiteral("folder")));
    }
    const bool attached = isAttached(node.get());
    const QModelIndex parent = attached ? indexOf(node.get()) : QModelIndex();
    // A node outside the tree has no row to announce, so its children are set silently. In the
    // tree, three subfolders are announced as rows 0 to 2 before node->children is filled, since
    // rowCount must still give the old number at that point.
    if (attached && !made.empty())
        beginInsertRows(parent, 0, static_cast<int>(made.size()) - 1);
    for (std::size_t i = 0; i < made.size(); ++i) {
        made[i]->parent = node;
        made[i]->row = static_cast<int>(i);
    }
    node->hasSubfolders = !made.empty();
    node->children = std::move(made);
    if (attached && !node->children->empty())
        endInsertRows();
    // Tells the view to ask again about the row itself, whose expandability has gone from unknown
    // to known.
    if (attached)
        reloadRow(node.get());
    for (auto& waiter : waiters)
        waiter();
    // Comes after the callbacks because the one from expand may have just opened this folder; only
    // open folders have child rows whose arrows matter.
    if (isExpanded(node.get()))
        lookAhead(node);
}

void FolderTreeController::expand(const std::shared_ptr<FolderNode>& node)
{
    // The callback sits in the node's own waiters list, so a strong pointer here would make the
    // node keep itself alive until the read ends.
    std::weak_ptr<FolderNode> weak = node;
    QPointer<FolderTreeController> self(this);
    load(node, [self, weak] {
        auto node = weak.lock();
        if (!self || !node)
            return;
        // The list can be dereferenced without a test: load runs its callback only once children
        // is set, or for kinds that have had an empty list since construction. An empty folder
        // cannot be opened and beeps instead.
        if (!node->children->empty()) {
            if (self->m_view && self->isAttached(node.get()))
                self->m_view->expandWithoutLoading(self->indexOf(node.get()));
        } else if (self->beep) {
            self->beep();
        }
    });
}

// Finds out in the background which children have subfolders of their own, so that rows without
// any can lose their expansion arrow. It runs once per list of children; refreshed clears
// lookedAhead when the list has changed.
void FolderTreeController::lookAhead(const std::shared_ptr<FolderNode>& node)
{
    if (node->kind != FolderNode::Kind::folder || node->lookedAhead || !node->children
        || node->children->size() > lookAheadLimit)
        return;
    node->lookedAhead = true;
    // Linux asks no privacy questions and has no Library folder to keep out of.
    std::vector<std::shared_ptr<FolderNode>> candidates;
    for (const auto& child : *node->children) {
        // hasSubfolders is an optional, so this asks whether the answer is still unknown, not
        // whether it is false. Children already read or probed are left out.
        if (!child->children && !child->hasSubfolders)
            candidates.push_back(child);
    }
    if (candidates.empty())
        return;
    std::vector<URL> urls;
    urls.reserve(candidates.size());
    for (const auto& child : candidates)
        urls.push_back(child->url);
    const bool showHidden = m_services.preferences.showHidden();
    const int generation = m_generation;
    QPointer<FolderTreeController> self(this);
    const ApplicationsFolders* applications = &m_applications;
    lookAheads().async([self, candidates = std::move(candidates), urls = std::move(urls), folder = node->url, showHidden,
                        generation, applications]() mutable {
        std::vector<std::optional<bool>> answers;
        // A network volume is never probed: every answer stays unknown.
        if (MountPoints::isLocal(folder.path())) {
            answers.reserve(urls.size());
            for (const URL& url : urls)
                answers.push_back(hasSubfolder(url, showHidden, *applications));
        } else {
            answers.assign(urls.size(), std::nullopt);
        }
        onMain([self = std::move(self), candidates = std::move(candidates), answers = std::move(answers),
                generation]() mutable {
            // The rows may have been rebuilt during the probe, and answers from an older
            // generation are of no use to them.
            if (!self || generation != self->m_generation)
                return;
            for (std::size_t i = 0; i < candidates.size() && i < answers.size(); ++i) {
                if (!answers[i])
                    continue;
                // An answer may arrive after the child itself has been read. That does no harm,
                // because hasChildren goes by the loaded list once there is one.
                candidates[i]->hasSubfolders = answers[i];
                if (self->isAttached(candidates[i].get()))
                    self->reloadRow(candidates[i].get());
            }
        });
    });
}

void FolderTreeController::watch(const std::shared_ptr<FolderNode>& node)
{
    if (node->kind != FolderNode::Kind::folder)
        return;
    QPointer<FolderTreeController> self(this);
    // The watcher holds the node weakly, so a registration does not keep a removed folder in
    // memory, and a late change notice for one is ignored.
    std::weak_ptr<FolderNode> weak = node;
    m_watchers->watch(node->url, [self, weak] {
        if (auto node = weak.lock(); self && node)
            self->refresh(node);
    });
}

void FolderTreeController::refresh(const std::shared_ptr<FolderNode>& node)
{
    // A folder not read yet has nothing to bring up to date; its first load will see the current
    // state.
    if (!node->children)
        return;
    // Changes that arrive during a read are merged into one more read. If five come in while one
    // is running, refreshAgain is set five times, but refreshed starts a single follow-up, which
    // sees the result of them all.
    if (node->isRefreshing) {
        node->refreshAgain = true;
        return;
    }
    node->isRefreshing = true;
    const int token = ++node->refreshes;
    const bool showHidden = m_services.preferences.showHidden();
    const int generation = m_generation;
    QPointer<FolderTreeController> self(this);
    startOnPool(reads(), [self, node, url = node->url, showHidden, generation, token, read = readSubfolders]() mutable {
        nameCurrentThread(kReadsLabel);
        auto result = read(url, showHidden);
        onMain([self = std::move(self), node = std::move(node), result = std::move(result), token,
                generation]() mutable {
            if (self)
                self->refreshed(node, std::move(result), token, generation);
        });
    });
}

void FolderTreeController::refreshed(const std::shared_ptr<FolderNode>& node,
                                     std::optional<std::vector<Subfolder>> result, int token, int generation)
{
    node->isRefreshing = false;
    // The flag is cleared as it is read, and this happens before the early returns below, so a
    // failed or outdated read does not lose the request for another one.
    if (std::exchange(node->refreshAgain, false)) {
        QPointer<FolderTreeController> self(this);
        std::weak_ptr<FolderNode> weak = node;
        onMain([self, weak] {
            if (auto node = weak.lock(); self && node)
                self->refresh(node);
        });
    }
    // Unlike in loaded, a failed read leaves the present children alone, so a folder that is
    // briefly unreadable does not collapse.
    if (generation != m_generation || token != node->refreshes || !result)
        return;
    // Both outcomes of this conditional give a temporary vector, so present is a copy with its own
    // hold on the nodes and stays valid when replaceChildren swaps the real list.
    const auto& present = node->children ? *node->children : std::vector<std::shared_ptr<FolderNode>> {};
    const bool same = std::ranges::equal(*result, present, [](const Subfolder& folder, const auto& child) {
        return pathOf(folder.first) == pathOf(child->url);
    });
    if (same)
        return;
    std::unordered_map<std::string, std::shared_ptr<FolderNode>> byPath;
    for (const auto& child : present)
        byPath.try_emplace(pathOf(child->url), child);
    std::set<std::string> listed;
    for (const auto& folder : *result)
        listed.insert(pathOf(folder.first));
    for (const auto& child : present) {
        // Stops the watching for folders that are gone. Those still listed keep their
        // registrations, as their nodes are used again below.
        if (!listed.contains(pathOf(child->url)))
            m_watchers->remove(child->url);
    }
    std::vector<std::shared_ptr<FolderNode>> next;
    next.reserve(result->size());
    // Nodes are matched by path, so a folder that stays keeps its loaded children and its place in
    // the view. Only new paths get new nodes.
    for (auto& [url, title] : *result) {
        auto found = byPath.find(pathOf(url));
        if (found != byPath.end() && found->second) {
            next.push_back(found->second);
            found->second = nullptr;   // a second entry of the same path gets its own node
        } else {
            next.push_back(makeFolder(url, title, QStringLiteral("folder")));
        }
    }
    replaceChildren(node, std::move(next));
    node->lookedAhead = false;
    lookAhead(node);
}

// Swaps a folder's children for next with row-by-row notices, so the view keeps its state for rows
// that stay. From a, b, c to a, c, d, row 1 is removed and d is inserted at row 2. The caller
// passes kept folders as the same node objects, because the comparison is by pointer.
void FolderTreeController::replaceChildren(const std::shared_ptr<FolderNode>& node,
                                           std::vector<std::shared_ptr<FolderNode>> next)
{
    const bool attached = isAttached(node.get());
    // Noted before any row moves, since the view forgets the expansion of a row that is removed,
    // even if the same node is inserted again.
    std::vector<std::shared_ptr<FolderNode>> expanded;
    if (attached) {
        for (const auto& child : *node->children) {
            if (isExpanded(child.get()))
                expanded.push_back(child);
        }
    }
    // Sets children, parent and row together, so the tree is consistent after each single step and
    // not only at the end.
    auto place = [&node](std::vector<std::shared_ptr<FolderNode>> list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i]->parent = node;
            list[i]->row = static_cast<int>(i);
        }
        node->children = std::move(list);
    };
    if (!attached) {
        place(std::move(next));
        node->hasSubfolders = !node->children->empty();
        return;
    }
    const QModelIndex parent = indexOf(node.get());
    std::set<const FolderNode*> incoming;
    for (const auto& child : next)
        incoming.insert(child.get());
    std::vector<std::shared_ptr<FolderNode>> staying;
    for (const auto& child : *node->children) {
        if (incoming.contains(child.get()))
            staying.push_back(child);
    }
    std::vector<std::shared_ptr<FolderNode>> staysInNext;
    for (const auto& child : next) {
        if (std::ranges::any_of(staying, [&](const auto& s) { return s == child; }))
            staysInNext.push_back(child);
    }
    // Stays raised while rows come and go, because a Qt view may move its selection by itself when
    // the selected row is removed, and that is not a choice made by the user.
    suppressSelection = true;
    // From a, b to b, a the two lists differ. With staying emptied, rows 1 and 0 are both removed
    // and b and a are inserted at 0 and 1; the loop over expanded then opens again what was open.
    if (staying != staysInNext) {
        // Kept folders changed order (a title that sorts differently now): show the list anew.
        staying.clear();
    }
    // Rows that go, last first, so that each row number still holds when it is removed.
    for (int row = static_cast<int>(node->children->size()) - 1; row >= 0; --row) {
        // A copy, not a reference: it keeps the removed node alive until endRemoveRows, while the
        // view may still hold an index with its raw pointer.
        const auto child = (*node->children)[static_cast<std::size_t>(row)];
        if (std::ranges::any_of(staying, [&](const auto& s) { return s == child; }))
            continue;
        beginRemoveRows(parent, row, row);
        auto shrunk = *node->children;
        shrunk.erase(shrunk.begin() + row);
        place(std::move(shrunk));
        endRemoveRows();
    }
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (std::ranges::any_of(staying, [&](const auto& s) { return s == next[i]; }))
            continue;
        const int row = static_cast<int>(i);
        beginInsertRows(parent, row, row);
        auto grown = *node->children;
        grown.insert(grown.begin() + row, next[i]);
        place(std::move(grown));
        endInsertRows();
    }
    node->hasSubfolders = !node->children->empty();
    reloadRow(node.get());
    if (m_view) {
        for (const auto& child : expanded) {
            if (child->parent.lock() == node && isAttached(child.get()))
                m_view->expandWithoutLoading(indexOf(child.get()));
        }
        if (m_current) {
            // Written with this-> because the parameter node hides the method of that name. The
            // lookup covers loaded folders only and does not scroll, so a change on disk does not
            // move what the user is looking at.
            if (auto shown = this->node(*m_current))
                select(shown, false);
        }
    }
    suppressSelection = false;
}

// --- reveal

void FolderTreeController::reveal(const std::optional<URL>& url)
{
    if (!url) {
        m_current.reset();
        if (m_view)
            deselectAll();
        return;
    }
    // Remembered even when there is no view or the tree is inactive, so that rebuild can show the
    // location later.
    m_current = url->lexicallyStandardized();
    if (!m_view || !m_isActive || m_roots.empty())
        return;
    const URL& target = *m_current;
    auto firstOf = [this](FolderNode::Kind kind) -> std::shared_ptr<FolderNode> {
        for (const auto& root : m_roots) {
            if (root->kind == kind)
                return root;
        }
        return nullptr;
    };
    // Tested ahead of the folder roots because the Trash may lie below home, and the walk would
    // otherwise go down through home's folders to reach it.
    if (Trash::isTrash(target) || Trash::isInTrash(target)) {
        if (auto trash = firstOf(FolderNode::Kind::trash)) {
            select(trash, true);
            return;
        }
    }
    if (m_services.copies.containerCopies().contains(target)) {
        if (auto containers = firstOf(FolderNode::Kind::containers))
            select(containers, true);
        else
            deselectAll();
        return;
    }
    if (const auto server = m_services.remote.copies().serverID(target)) {
        for (const auto& root : m_roots) {
            if (root->kind == FolderNode::Kind::server && root->url.lastPathComponent() == bytesOf(*server)) {
                select(root, true);
                return;
            }
        }
        deselectAll();
        return;
    }
    const std::string path = pathOf(target);
    std::shared_ptr<FolderNode> best;
    for (const auto& root : m_roots) {
        if (root->kind != FolderNode::Kind::folder)
            continue;
        const std::string rootPath = pathOf(root->url);
        if (rootPath != path && !lies(path, rootPath))
            continue;
        // The deepest root wins. For "/home/u/docs", both "/" and "/home/u" match with lengths 1
        // and 7, so the walk starts at "/home/u" and has fewer folders to read.
        if (!best || rootPath.size() > pathOf(best->url).size())
            best = root;
    }
    if (!best) {
        deselectAll();
        return;
    }
    descend(best, path, m_generation);
}

// A walk can pause for a folder read at each level. It goes on only while its target is still the
// current location and the tree has not been rebuilt; otherwise an older, slower walk could take
// the selection from a newer one.
bool FolderTreeController::walkIsCurrent(const std::string& toward, int generation) const
{
    return m_current && pathOf(*m_current) == toward && generation == m_generation;
}

// Moves one level towards the target and calls itself for the child that is or holds it. Loaded
// levels are passed within the same call; others continue when their read ends. For "/home/u/a/b"
// from "/home/u" it opens "/home/u", then "/home/u/a", and selects "b".
void FolderTreeController::descend(const std::shared_ptr<FolderNode>& from, const std::string& toward, int generation)
{
    if (!walkIsCurrent(toward, generation))
        return;
    if (pathOf(from->url) == toward) {
        select(from, true);
        return;
    }
    QPointer<FolderTreeController> self(this);
    std::weak_ptr<FolderNode> weak = from;
    load(from, [self, weak, toward, generation] {
        auto node = weak.lock();
        if (!self || !node || !self->walkIsCurrent(toward, generation))
            return;
        // Opened before going deeper, because select does nothing for a row with a collapsed
        // ancestor.
        if (!node->children->empty() && self->m_view && self->isAttached(node.get()))
            self->m_view->expandWithoutLoading(self->indexOf(node.get()));
        for (const auto& child : *node->children) {
            const std::string childPath = pathOf(child->url);
            if (childPath == toward || lies(toward, childPath)) {
                self->descend(child, toward, generation);
                return;
            }
        }
        // Hidden, a link or gone: the deepest shown folder stands for it.
        self->select(node, true);
    });
}

// Finds the node of an address without starting any read; the result is null if a folder on the
// way has not been loaded. Server, containers and trash rows are passed over.
std::shared_ptr<FolderNode> FolderTreeController::node(const URL& url) const
{
    const std::string path = pathOf(url.lexicallyStandardized());
    // Depth-first through loaded folders only; a holder that does not find it gives way to its
    // next sibling.
    std::function<std::shared_ptr<FolderNode>(const std::vector<std::shared_ptr<FolderNode>>&)> search =
        [&](const std::vector<std::shared_ptr<FolderNode>>& level) -> std::shared_ptr<FolderNode> {
        for (const auto& candidate : level) {
            if (candidate->kind != FolderNode::Kind::folder)
                continue;
            const std::string candidatePath = pathOf(candidate->url);
            if (candidatePath == path)
                return candidate;
            if (lies(path, candidatePath) && candidate->children) {
                if (auto found = search(*candidate->children))
                    return found;
            }
        }
        return nullptr;
    };
    return search(m_roots);
}

void FolderTreeController::select(const std::shared_ptr<FolderNode>& node, bool scroll)
{
    if (!m_view || !isAttached(node.get()))
        return;
    const QModelIndex index = indexOf(node.get());
    // A collapsed ancestor hides the row.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (!m_view->isExpanded(up))
            return;
    }
    suppressSelection = true;
    m_view->selectOnly(index);
    if (scroll)
        m_view->scrollTo(index);
    suppressSelection = false;
}

void FolderTreeController::deselectAll()
{
    if (!m_view)
        return;
    suppressSelection = true;
    m_view->clearSelection();
    suppressSelection = false;
}

// --- model plumbing

bool FolderTreeController::isAttached(const FolderNode* node) const
{
    while (node) {
        const auto parent = node->parent.lock();
        if (parent && !parent->children)
            return false;
        const auto& level = parent ? *parent->children : m_roots;
        if (node->row < 0 || static_cast<std::size_t>(node->row) >= level.size()
            || level[static_cast<std::size_t>(node->row)].get() != node)
            return false;
        if (!parent)
            return true;
        node = parent.get();
    }
    return false;
}

// Turns a raw pointer from an index back into an owning one. It checks only the node's own level,
// not its ancestors as isAttached does. The pointer is read before it is compared, so the node
// must still be alive.
std::shared_ptr<FolderNode> FolderTreeController::shared(const FolderNode* node) const
{
    if (!node)
        return nullptr;
    const auto parent = node->parent.lock();
    if (parent && !parent->children)
        return nullptr;
    const auto& level = parent ? *parent->children : m_roots;
    if (node->row < 0 || static_cast<std::size_t>(node->row) >= level.size())
        return nullptr;
    const auto& found = level[static_cast<std::size_t>(node->row)];
    return found.get() == node ? found : nullptr;
}

std::shared_ptr<FolderNode> FolderTreeController::nodeAt(const QModelIndex& index) const
{
    // Indexes of another model are refused, since their internal pointer would not be a
    // FolderNode.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return shared(static_cast<const FolderNode*>(index.internalPointer()));
}

QModelIndex FolderTreeController::indexOf(const FolderNode* node) const
{
    if (!node)
        return {};
    // Uses the stored row without checking it, so callers that may hold a removed node ask
    // isAttached first.
    return createIndex(node->row, 0, const_cast<FolderNode*>(node));
}

bool FolderTreeController::isExpanded(const FolderNode* node) const
{
    return m_view && isAttached(node) && m_view->isExpanded(indexOf(node));
}

void FolderTreeController::reloadRow(const FolderNode* node)
{
    const QModelIndex index = indexOf(node);
    Q_EMIT dataChanged(index, index);
}

QModelIndex FolderTreeController::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    // An invalid parent stands for the invisible root in Qt's models, so the rows are taken from
    // m_roots.
    if (!parent.isValid())
        return static_cast<std::size_t>(row) < m_roots.size() ? indexOf(m_roots[static_cast<std::size_t>(row)].get())
                                                              : QModelIndex();
    const auto* node = static_cast<const FolderNode*>(parent.internalPointer());
    if (!node || !node->children || static_cast<std::size_t>(row) >= node->children->size())
        return {};
    return indexOf((*node->children)[static_cast<std::size_t>(row)].get());
}

QModelIndex FolderTreeController::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // The parent is found through the node's weak link; for a top row that link is empty, which
    // gives the invalid index Qt expects there.
    const auto* node = static_cast<const FolderNode*>(child.internalPointer());
    const auto parent = node ? node->parent.lock() : nullptr;
    return parent ? indexOf(parent.get()) : QModelIndex();
}

int FolderTreeController::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_roots.size());
    if (parent.column() != 0)
        return 0;
    const auto* node = static_cast<const FolderNode*>(parent.internalPointer());
    // Gives 0 for a folder not read yet, although hasChildren may say true. The view can therefore
    // show an arrow before there are rows to show.
    return node && node->children ? static_cast<int>(node->children->size()) : 0;
}

int FolderTreeController::columnCount(const QModelIndex&) const
{
    return 1;
}

bool FolderTreeController::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_roots.empty();
    const auto* node = static_cast<const FolderNode*>(parent.internalPointer());
    if (!node || node->kind != FolderNode::Kind::folder)
        return false;
    // Unknown counts as expandable until the folder is read.
    return node->children ? !node->children->empty() : node->hasSubfolders != false;
}

} // namespace vf
