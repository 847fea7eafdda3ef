#include "Previewing/PreviewSession.h"

#include "Archives/ArchiveKind.h"
#include "Files/FileReadSource.h"
#include "Platform/CpuPool.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/RunElsewhere.h"
#include "Platform/Spawn.h"
#include "Previewing/PreviewListing.h"
#include "Support/Collation.h"
#include "Support/OwnThread.h"

#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace vf {
namespace {

// A folder's path without a trailing slash ("/" stays "/").
std::string folderPath(const URL& url)
{
    std::string path = url.path();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

PreviewSession::PreviewSession(ListingFunction reader, IsPlaceholder isPlaceholder, QObject* parent)
    : QObject(parent)
    , m_reader(std::move(reader))
    , m_isPlaceholder(isPlaceholder ? std::move(isPlaceholder) : IsPlaceholder([](const URL&) { return false; }))
{
}

PreviewSession::PreviewSession(ListingFunction reader, IsPlaceholder isPlaceholder,
                               std::shared_ptr<PreviewArchiveAccess> access)
    : PreviewSession(std::move(reader), std::move(isPlaceholder))
{
    m_archiveAccess = std::move(access);
}

PreviewSession::~PreviewSession()
{
    close();
}

void PreviewSession::report(Change::Kind kind, PreviewItem* item)
{
    if (onChange)
        onChange(Change {kind, item});
}

void PreviewSession::show(const FileEntry& entry, bool showHidden, const ApplicationsFolders& applications)
{
    close();
    m_isClosed = false;
    m_root = entry;
    m_rootIdentity = FileIdentity::read(entry.url().path());
    m_showHidden = showHidden;
    m_applications = applications;
    m_error = nullptr;
    if (entry.isFolder() && !entry.isSymlink())
        showFolder();
    else if (!entry.isDirectory() && !entry.isSymlink() && !m_isPlaceholder(entry.url())
             && archiveKind(entry.name()))
        showArchive();
    report(Change::Kind::root);
}

bool PreviewSession::isContainer() const
{
    if (!m_root || m_root->isSymlink())
        return false;
    if (!m_root->isDirectory())
        return archiveKind(m_root->name()).has_value();
    return m_root->isFolder();
}

void PreviewSession::showArchive()
{
    m_isLoading = true;
    m_archiveTask = std::make_unique<CancelSource>();
    spawn(readArchive(this, m_revision, m_archiveTask->token(), m_archiveAccess, m_root->url()), "PreviewSession.archive");
}

QCoro::Task<void> PreviewSession::readArchive(QPointer<PreviewSession> self, std::int64_t revision, CancelToken token,
                                              std::shared_ptr<PreviewArchiveAccess> access, URL archive)
{
    std::optional<ArchiveListing> listing;
    std::exception_ptr failure;
    try {
        // The read source stamps the file: it is made away from the main thread.
        auto opening = [archive] {
            std::pair<std::shared_ptr<const FileReadSource>, std::exception_ptr> made;
            try {
                made.first = std::make_shared<const FileReadSource>(archive);
            } catch (...) {
                made.second = std::current_exception();
            }
            return made;
        };
        auto [source, error] = co_await OwnThread::run(std::move(opening));
        if (!self || !self->isCurrent(revision) || token.isCancelled())
            co_return;
        if (error)
            std::rethrow_exception(error);
        access->reset(source);
        PreviewArchiveAccess::Records records = co_await access->read(std::nullopt, false, true, token);
        if (!self || !self->isCurrent(revision) || token.isCancelled())
            co_return;
        const QString name = QString::fromStdString(archive.lastPathComponent());
        auto tree = [records = std::make_shared<PreviewArchiveAccess::Records>(std::move(records)), name, token] {
            std::pair<std::optional<ArchiveListing>, std::exception_ptr> made;
            try {
                made.first = ArchiveLister::tree(ArchiveReadListing{std::move(*records), ArchiveReadListing::Complete{}},
                                                 std::nullopt, name, token);
            } catch (...) {
                made.second = std::current_exception();
            }
            return made;
        };
        auto dispatch = [](std::function<void()> job) { startOnPool(cpuPool(), std::move(job)); };
        auto [made, treeError] = co_await runElsewhere(std::move(dispatch), std::move(tree));
        if (treeError)
            std::rethrow_exception(treeError);
        listing = std::move(made);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->isCurrent(revision) || token.isCancelled())
        co_return;
    self->m_archiveTask.reset();
    self->m_isLoading = false;
    if (failure && !isCancellation(failure))
        self->m_error = failure;
    else if (listing)
        self->showListing(std::move(*listing));
    self->report(Change::Kind::root);
}

void PreviewSession::showListing(ArchiveListing listing)
{
    m_archive = std::move(listing);
    const std::shared_ptr<const ArchiveNode> root = m_archive->root;
    for (const std::unique_ptr<ArchiveNode>& child : root->children) {
        auto item = std::make_shared<PreviewItem>(PreviewItem::Member {root, child.get(), {child->name}}, nullptr);
        m_items.insert(item.get());
        m_roots.push_back(std::move(item));
    }
}

void PreviewSession::showFolder()
{
    m_isLoading = true;
    m_rootRead = std::make_unique<CancelSource>();
    spawn(readRoot(this, m_revision, m_rootRead->token(), m_reader, m_root->url(), m_showHidden, m_applications),
          "PreviewSession.root");
}

QCoro::Task<void> PreviewSession::readRoot(QPointer<PreviewSession> self, std::int64_t revision, CancelToken token,
                                           ListingFunction reader, URL folder, bool showHidden,
                                           ApplicationsFolders applications)
{
    std::optional<Checked> listing;
    std::exception_ptr failure;
    try {
        Listing read = co_await reader(folder, showHidden, applications, token);
        if (!self || !self->isCurrent(revision) || token.isCancelled())
            co_return;
        listing = co_await check(std::move(read), applications, self->m_items.size());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->isCurrent(revision) || token.isCancelled())
        co_return;
    self->m_isLoading = false;
    if (listing) {
        try {
            const bool hasNotebook = listing->hasNotebook;
            self->m_roots = self->makeItems(std::move(*listing), nullptr);
            if (hasNotebook)
                self->orderNotebook(self->rootEntries());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure && !isCancellation(failure))
        self->m_error = failure;
    self->report(Change::Kind::root);
}

void PreviewSession::checkBudget(std::size_t known, std::size_t count)
{
    if (known > itemLimit || itemLimit - known < count)
        throw FileError(FileError::Code::tooLarge);
}

QCoro::Task<PreviewSession::Checked> PreviewSession::check(Listing listing, ApplicationsFolders applications,
                                                           std::size_t known)
{
    checkBudget(known, listing.entries.size());
    auto dispatch = [](std::function<void()> job) { startOnPool(cpuPool(), std::move(job)); };
    auto work = [listing = std::make_shared<Listing>(std::move(listing)),
                 applications = std::move(applications)] { return checked(std::move(*listing), applications); };
    co_return co_await runElsewhere(std::move(dispatch), std::move(work));
}

PreviewSession::Checked PreviewSession::checked(Listing listing, const ApplicationsFolders& applications)
{
    std::vector<std::string> allowed;
    for (const URL& directory : applications.directories(listing.folder))
        allowed.push_back(folderPath(directory.lexicallyStandardized()));
    std::unordered_set<std::string> seen;
    seen.reserve(listing.entries.size());
    for (const FileEntry& entry : listing.entries) {
        const URL url = entry.url().lexicallyStandardized();
        const std::string& name = entry.name();
        const bool goodName = !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
            && name.find('\0') == std::string::npos;
        if (!url.isFileURL() || !goodName || url.lastPathComponent() != name
            || std::find(allowed.begin(), allowed.end(), folderPath(url.deletingLastPathComponent())) == allowed.end()
            || !seen.insert(url.path()).second)
            throw FileError(FileError::Code::corrupt);
    }

    std::vector<std::string> keys;
    keys.reserve(listing.entries.size());
    for (const FileEntry& entry : listing.entries)
        keys.emplace_back(Collation::sortKeyBytes(entry.displayName()));
    std::vector<std::size_t> order(listing.entries.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool folderA = listing.entries[a].isFolder();
        if (folderA != listing.entries[b].isFolder())
            return folderA;
        return keys[a] < keys[b];
    });
    Checked result;
    QStringList names;
    names.reserve(static_cast<qsizetype>(listing.entries.size()));
    for (const FileEntry& entry : listing.entries)
        names.push_back(QString::fromStdString(entry.name()));
    result.hasNotebook = OneNoteContents::pick(names).has_value();
    result.entries.reserve(order.size());
    result.keys.reserve(order.size());
    result.filterNames.reserve(order.size());
    for (const std::size_t index : order) {
        result.filterNames.push_back(PreviewListing::folded(listing.entries[index].displayName()));
        result.entries.push_back(std::move(listing.entries[index]));
        result.keys.push_back(std::move(keys[index]));
    }
    return result;
}

PreviewItem::List PreviewSession::makeItems(Checked listing, const std::shared_ptr<PreviewItem>& parent)
{
    // Child reads may have added items while this listing was checked.
    checkBudget(m_items.size(), listing.entries.size());
    PreviewItem::List items;
    items.reserve(listing.entries.size());
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        auto item = std::make_shared<PreviewItem>(std::move(listing.entries[i]), parent);
        item->setNameKey(std::move(listing.keys[i]));
        item->setFilterName(std::move(listing.filterNames[i]));
        m_items.insert(item.get());
        items.push_back(std::move(item));
    }
    return items;
}

void PreviewSession::select(const std::shared_ptr<PreviewItem>& item)
{
    if (m_isClosed)
        return;
    if (item ? (!isKnown(item.get()) || item == m_selected) : !m_selected)
        return;
    m_selected = item;
    report(Change::Kind::selection);
}

SharedTask<void> PreviewSession::expand(const std::shared_ptr<PreviewItem>& item)
{
    if (m_isClosed || !item || !isKnown(item.get()) || !item->isFolder() || item->children)
        return {};
    if (std::optional<PreviewItem::List> members = item->archiveChildren(item)) {
        for (const std::shared_ptr<PreviewItem>& child : *members)
            m_items.insert(child.get());
        item->children = std::move(*members);
        return {};
    }
    if (const auto running = m_childReads.find(item.get()); running != m_childReads.end())
        return running->second.task;

    // Registered before it starts: a read that ends at once must find itself.
    const std::uint64_t id = ++m_reads;
    m_childReads[item.get()] = ChildRead {id, {}};
    QPointer<PreviewSession> self(this);
    std::weak_ptr<PreviewItem> weakItem = item;
    SharedTask<void> task = SharedTask<void>::start([=, this](CancelToken token) {
        return readChildren(self, weakItem, m_revision, id, std::move(token), m_reader, item->entry()->url(),
                            m_showHidden, m_applications);
    });
    if (const auto entry = m_childReads.find(item.get()); entry != m_childReads.end() && entry->second.id == id)
        entry->second.task = task;
    return task;
}

QCoro::Task<void> PreviewSession::readChildren(QPointer<PreviewSession> self, std::weak_ptr<PreviewItem> weakItem,
                                               std::int64_t revision, std::uint64_t read, CancelToken token,
                                               ListingFunction reader, URL folder, bool showHidden,
                                               ApplicationsFolders applications)
{
    std::optional<Checked> listing;
    std::exception_ptr failure;
    try {
        Listing entries = co_await reader(folder, showHidden, applications, token);
        if (!self || !self->isCurrent(revision) || token.isCancelled())
            co_return;
        listing = co_await check(std::move(entries), applications, self->m_items.size());
    } catch (...) {
        failure = std::current_exception();
    }
    const std::shared_ptr<PreviewItem> item = weakItem.lock();
    if (!self || !item || !self->isCurrent(revision) || token.isCancelled())
        co_return;
    const auto running = self->m_childReads.find(item.get());
    if (running == self->m_childReads.end() || running->second.id != read)
        co_return;
    self->m_childReads.erase(running);
    if (listing) {
        try {
            item->children = self->makeItems(std::move(*listing), item);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure && !isCancellation(failure))
        self->m_error = failure;
    self->report(Change::Kind::children, item.get());
}

void PreviewSession::collapse(const PreviewItem& item)
{
    const auto running = m_childReads.find(&item);
    if (running == m_childReads.end())
        return;
    if (running->second.task.isValid())
        running->second.task.cancel();
    m_childReads.erase(running);
}

std::vector<FileEntry> PreviewSession::rootEntries() const
{
    std::vector<FileEntry> entries;
    entries.reserve(m_roots.size());
    for (const std::shared_ptr<PreviewItem>& item : m_roots)
        if (const FileEntry* file = item->entry())
            entries.push_back(*file);
    return entries;
}

void PreviewSession::orderNotebook(std::vector<FileEntry> entries)
{
    if (m_notebookTask)
        m_notebookTask->cancel();
    m_notebookTask = std::make_unique<CancelSource>();
    NotebookRead read = [entries = std::move(entries), isPlaceholder = m_isPlaceholder](CancelToken token) {
        return notebook(entries, isPlaceholder, std::move(token));
    };
    spawn(readNotebook(this, m_revision, ++m_notebookGeneration, m_roots, std::move(read), m_notebookTask->token()),
          "PreviewSession.notebook");
}

QCoro::Task<std::optional<OneNoteContents>> PreviewSession::notebook(std::vector<FileEntry> entries,
                                                                     IsPlaceholder isPlaceholder, CancelToken token)
{
    std::vector<const FileEntry*> files;
    QStringList names;
    for (const FileEntry& entry : entries)
        if (!entry.isDirectory()) {
            files.push_back(&entry);
            names.push_back(QString::fromStdString(entry.name()));
        }
    const std::optional<std::size_t> picked = OneNoteContents::pick(names);
    if (!picked)
        co_return std::nullopt;
    const FileEntry& table = *files[*picked];
    const std::optional<std::int64_t> size = table.size();
    if (!size || *size > OneNoteContents::byteLimit || isPlaceholder(table.url()))
        co_return std::nullopt;
    // Pinning walks the path from the root: away from the main thread.
    auto pin = [url = table.url()] { return std::make_shared<const FileReadSource>(url); };
    std::shared_ptr<const FileReadSource> source = co_await OwnThread::run(std::move(pin));
    co_return co_await OneNoteContents::open(std::move(source), std::move(token));
}

QCoro::Task<void> PreviewSession::readNotebook(QPointer<PreviewSession> self, std::int64_t revision,
                                               std::uint64_t generation, PreviewItem::List roots, NotebookRead read,
                                               CancelToken token)
{
    std::optional<OneNoteContents> contents;
    bool failed = false;
    try {
        contents = co_await read(token);
    } catch (...) {
        failed = true;
    }
    if (!self || !self->isCurrent(revision) || token.isCancelled() || self->m_notebookGeneration != generation)
        co_return;
    self->m_notebookTask.reset();
    // A missing, unreadable or malformed table leaves the folder's order.
    if (failed || !contents)
        co_return;
    QStringList names;
    for (const std::shared_ptr<PreviewItem>& item : roots) {
        if (const FileEntry* file = item->entry())
            names.push_back(QString::fromStdString(file->name()));
        else
            names.push_back(item->name());
    }
    const std::vector<std::optional<std::size_t>> positions = contents->positions(names);
    for (std::size_t i = 0; i < positions.size() && i < roots.size(); ++i) {
        if (positions[i])
            roots[i]->notebookPosition = static_cast<std::int64_t>(*positions[i]);
        else
            roots[i]->notebookPosition.reset();
    }
    self->report(Change::Kind::order);
}

void PreviewSession::fetched(const FileEntry& entry)
{
    if (m_isClosed)
        return;
    const URL url = entry.url();
    if (!m_selected && m_root && m_root->url() == url) {
        show(entry, m_showHidden, m_applications);
    } else if (m_selected && m_selected->entry() && m_selected->entry()->url() == url) {
        m_selected->fetched(entry);
        report(Change::Kind::content);
    }
    const QString name = QString::fromStdString(entry.name());
    if (entry.isDirectory() || QFileInfo(name).suffix().compare(OneNoteContents::fileExtension, Qt::CaseInsensitive) != 0)
        return;
    std::vector<FileEntry> files = rootEntries();
    const auto fetchedTable = std::ranges::find(files, url, &FileEntry::url);
    if (fetchedTable == files.end())
        return;
    *fetchedTable = entry;
    orderNotebook(std::move(files));
}

void PreviewSession::cancelLoading()
{
    const bool wasLoading = m_isLoading;
    if (m_notebookTask) {
        m_notebookTask->cancel();
        m_notebookTask.reset();
    }
    if (m_rootRead) {
        m_rootRead->cancel();
        m_rootRead.reset();
    }
    if (m_archiveTask) {
        m_archiveTask->cancel();
        m_archiveTask.reset();
    }
    if (m_archiveAccess->cancelPassword)
        m_archiveAccess->cancelPassword();
    m_isLoading = false;
    if (wasLoading)
        report(Change::Kind::root);
}

void PreviewSession::close()
{
    ++m_revision;
    m_isClosed = true;
    if (m_rootRead) {
        m_rootRead->cancel();
        m_rootRead.reset();
    }
    for (auto& [item, read] : m_childReads)
        if (read.task.isValid())
            read.task.cancel();
    m_childReads.clear();
    m_archiveAccess->reset(nullptr);
    if (m_archiveTask) {
        m_archiveTask->cancel();
        m_archiveTask.reset();
    }
    m_archive.reset();
    m_roots.clear();
    m_items.clear();
    m_selected.reset();
    if (m_notebookTask) {
        m_notebookTask->cancel();
        m_notebookTask.reset();
    }
    m_root.reset();
    m_rootIdentity.reset();
    m_error = nullptr;
    m_isLoading = false;
}

} // namespace vf
