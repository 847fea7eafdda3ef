/*
 * Routes work on local copies of remote folders to the provider whose tree holds the item, and
 * answers for the set as a whole. Providers are asked in list order and the first that contains a
 * URL handles it; with no holder, each call falls back to a neutral answer such as none, false or
 * the item's own path. The asynchronous calls take the set by value, so their coroutine frames
 * keep it, and through it the providers, alive across suspension. Beside the routing sit a walk
 * that looks for placeholders through a replaceable directory reader, and the removal of the
 * staging folders.
 */
#include "Copies/CopyProviders.h"

#include "Copies/LazyCopies.h"

#include "Support/OwnThread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vf {

namespace {

std::vector<std::string> diskNames(const URL& folder)
{
    const int fd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw PosixError(errno);
    // On success the stream owns the descriptor and closedir closes it; on failure it is still
    // ours to close, and errno is saved first because close may change it.
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int code = errno;
        ::close(fd);
        throw PosixError(code);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared again before each further read, since storing a name may have changed it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
        errno = 0;
    }
    const int code = errno;
    ::closedir(listing);
    if (code != 0)
        throw PosixError(code);
    return names;
}

// At or below `root`, both standardized.
bool within(const std::string& path, const std::string& root)
{
    // The general test below would look for a second slash after "/", so the root directory needs
    // its own case.
    if (root == "/")
        return path.starts_with('/');
    // The slash test keeps siblings out: for the root "/a/b", "/a/b/c" has a slash at index 4 and
    // is inside, while "/a/bc" has a "c" there and is not.
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// Removes the entry `name` of the open folder and everything below it, never through a link.
void removeBelow(int folder, const std::string& name)
{
    // This removes files and symbolic links, the link itself and not its target. It fails for a
    // directory, which is then opened without following links and emptied first.
    if (::unlinkat(folder, name.c_str(), 0) == 0)
        return;
    const int inside = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inside < 0)
        return;
    // The stream gets a duplicate because closedir closes its descriptor, while the recursion and
    // the later close still need this one.
    if (DIR* listing = ::fdopendir(::dup(inside))) {
        // The names are gathered before anything is deleted, so the folder doesn't change while it
        // is being read.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view entryName(entry->d_name);
            if (entryName != "." && entryName != "..")
                names.emplace_back(entryName);
        }
        ::closedir(listing);
        for (const std::string& entryName : names)
            removeBelow(inside, entryName);
    }
    ::close(inside);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

} // namespace

CopyProviders::CopyProviders()
    : m_containerCopies(std::make_shared<ContainerCopyStore>())
    , m_readDirectory(diskNames)
{
}

CopyProviders::CopyProviders(Providers providers, std::shared_ptr<const ContainerCopyStore> containerCopies,
                             std::optional<URL> clipboardRoot, ReadDirectory readDirectory)
    : m_providers(std::move(providers))
    , m_containerCopies(containerCopies ? std::move(containerCopies) : std::make_shared<ContainerCopyStore>())
    , m_readDirectory(readDirectory ? std::move(readDirectory) : ReadDirectory(diskNames))
{
    // Kept in standardized form because the staging test compares plain path text against it.
    if (clipboardRoot)
        m_clipboardRoot = clipboardRoot->lexicallyStandardized();
}

std::optional<URL> CopyProviders::previewRoot() const
{
    if (!m_clipboardRoot)
        return std::nullopt;
    // A sibling of the clipboard folder, not a child, so the clipboard staging test doesn't cover
    // it.
    return m_clipboardRoot->deletingLastPathComponent().appendingPathComponent(previewName, true);
}

std::shared_ptr<CopyProvider> CopyProviders::provider(const URL& url) const
{
    for (const auto& candidate : m_providers) {
        if (candidate->contains(url))
            return candidate;
    }
    return nullptr;
}

bool CopyProviders::isPlaceholder(const URL& url) const
{
    const auto holder = provider(url);
    return holder && holder->isPlaceholder(url);
}

bool CopyProviders::containsPlaceholder(const std::vector<URL>& items, const CancelToken& token) const
{
    return containsPlaceholder(items, m_providers, m_readDirectory, token);
}

// Walks depth first with an explicit stack and stops at the first placeholder. Cancellation is
// tested once per entry, and a failed lstat or directory read ends the walk with an exception
// instead of an answer.
bool CopyProviders::containsPlaceholder(const std::vector<URL>& items, const Providers& providers,
                                        const ReadDirectory& readDirectory, const CancelToken& token)
{
    const auto owner = [&](const URL& url) -> CopyProvider* {
        for (const auto& candidate : providers) {
            if (candidate->contains(url))
                return candidate.get();
        }
        return nullptr;
    };
    std::vector<URL> stack(items);
    while (!stack.empty()) {
        const URL url = std::move(stack.back());
        stack.pop_back();
        token.throwIfCancelled();
        CopyProvider* holder = owner(url);
        // Items outside the providers' trees are skipped before any disk access, folders included,
        // so nothing below them is looked at.
        if (!holder)
            continue;
        if (holder->isPlaceholder(url))
            return true;
        // lstat reports a symbolic link as a link, so the walk never descends through one and
        // can't be led into a loop by it.
        struct stat facts {};
        if (::lstat(url.path().c_str(), &facts) != 0)
            throw PosixError(errno != 0 ? errno : EIO);
        if (!S_ISDIR(facts.st_mode))
            continue;
        for (const std::string& name : readDirectory(url))
            stack.push_back(url.appendingPathComponent(name));
    }
    return false;
}

QCoro::Task<bool> CopyProviders::containsPlaceholderOffMain(CopyProviders copies, std::vector<URL> items,
                                                            CancelToken token)
{
    // The walk's failure comes back to the caller: thrown on the thread, it would end the program.
    using Outcome = std::variant<bool, std::exception_ptr>;
    auto walk = [copies = std::move(copies), items = std::move(items), token]() -> Outcome {
        try {
            return copies.containsPlaceholder(items, token);
        } catch (...) {
            return std::current_exception();
        }
    };
    const Outcome outcome = co_await OwnThread::run(std::move(walk));
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    co_return std::get<bool>(outcome);
}

bool ReadOnlyCopies::contains(const URL& url, const CopyProviders& copies)
{
    return copies.isClipboardStaging(url) || copies.provider(url) || copies.containerCopies().contains(url);
}

bool CopyProviders::isClipboardStaging(const URL& url) const
{
    return m_clipboardRoot && within(url.lexicallyStandardized().path(), m_clipboardRoot->path());
}

void CopyProviders::removeClipboardStaging() const
{
    if (!m_clipboardRoot)
        return;
    // The preview root has a value whenever the clipboard root does, so the early return above
    // also covers this dereference. A folder that is missing or whose parent can't be opened is
    // passed over, and the other is still tried.
    for (const URL& folder : {*m_clipboardRoot, *previewRoot()}) {
        struct stat facts {};
        if (::lstat(folder.path().c_str(), &facts) != 0)
            continue;
        const int parent = ::open(folder.deletingLastPathComponent().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            continue;
        removeBelow(parent, folder.lastPathComponent());
        ::close(parent);
    }
}

std::optional<QString> CopyProviders::displayPath(const URL& url) const
{
    if (const auto holder = provider(url))
        return holder->displayPath(url);
    return std::nullopt;
}

std::optional<QString> CopyProviders::sourceName(const URL& url) const
{
    if (const auto holder = provider(url))
        return holder->sourceName(url);
    return std::nullopt;
}

std::optional<std::string> CopyProviders::clipboardPath(const URL& url) const
{
    // A holder's answer is final even when it is none; the plain file path is given only for items
    // that no provider holds.
    if (const auto holder = provider(url))
        return holder->clipboardPath(url);
    if (!url.isFileURL())
        return std::nullopt;
    return url.path();
}

std::vector<URL> CopyProviders::stageForClipboard(const std::vector<URL>& items) const
{
    return LazyCopies::stageForClipboard(items, *this);
}

// The copy shares the same providers and container store and differs only in its exporter; this
// object is left as it was.
CopyProviders CopyProviders::exporting(Export exporter) const
{
    CopyProviders copy = *this;
    copy.m_export = std::move(exporter);
    return copy;
}

// Items keep their order within a group, groups follow provider order, and items without a holder
// are dropped. With providers A and B and the items b1, a1, x, b2, where x belongs to neither, the
// result is A with a1, then B with b1 and b2.
std::vector<std::pair<std::shared_ptr<CopyProvider>, std::vector<URL>>> CopyProviders::groups(std::vector<URL> items) const
{
    std::vector<std::vector<URL>> buckets(m_providers.size());
    for (URL& item : items) {
        for (std::size_t index = 0; index < m_providers.size(); ++index) {
            if (m_providers[index]->contains(item)) {
                buckets[index].push_back(std::move(item));
                // The item has been moved from, so it must not be offered to a further provider.
                break;
            }
        }
    }
    std::vector<std::pair<std::shared_ptr<CopyProvider>, std::vector<URL>>> made;
    for (std::size_t index = 0; index < m_providers.size(); ++index) {
        if (!buckets[index].empty())
            made.emplace_back(m_providers[index], std::move(buckets[index]));
    }
    return made;
}

QCoro::Task<void> CopyProviders::previewFolder(CopyProviders copies, URL folder)
{
    if (const auto holder = copies.provider(folder))
        co_await holder->previewFolder(std::move(folder));
}

QCoro::Task<void> CopyProviders::refresh(CopyProviders copies, URL folder)
{
    if (const auto holder = copies.provider(folder))
        co_await holder->refresh(std::move(folder));
}

QCoro::Task<void> CopyProviders::invalidate(CopyProviders copies, URL folder)
{
    if (const auto holder = copies.provider(folder))
        co_await holder->invalidate(std::move(folder));
}

QCoro::Task<bool> CopyProviders::reveal(CopyProviders copies, URL url)
{
    const auto holder = copies.provider(url);
    // Nothing has to be brought in for an item outside the providers, so it counts as there
    // without a look at the disk.
    if (!holder)
        co_return true;
    co_return co_await holder->reveal(std::move(url));
}

namespace {

// Only placeholders have anything to fetch: each provider is asked about those alone.
std::vector<URL> placeholdersAmong(const CopyProviders& copies, std::vector<URL> items)
{
    std::erase_if(items, [&copies](const URL& item) { return !copies.isPlaceholder(item); });
    return items;
}

} // namespace

QCoro::Task<void> CopyProviders::fetch(CopyProviders copies, std::vector<URL> items)
{
    auto grouped = copies.groups(placeholdersAmong(copies, std::move(items)));
    // The groups run one after another, and a failure in one reaches the caller before later
    // groups are started.
    for (auto& [holder, urls] : grouped)
        co_await holder->fetch(std::move(urls));
}

QCoro::Task<void> CopyProviders::prepareForCopying(CopyProviders copies, std::vector<URL> items)
{
    // Unlike a fetch, this passes on items that aren't placeholders too, because a folder may have
    // unfetched content below it.
    auto grouped = copies.groups(std::move(items));
    for (auto& [holder, urls] : grouped)
        co_await holder->prepareForCopying(std::move(urls));
}

QCoro::Task<void> CopyProviders::fetchSelection(CopyProviders copies, std::vector<URL> items, std::int64_t limit)
{
    auto grouped = copies.groups(placeholdersAmong(copies, std::move(items)));
    // Calling front on an empty vector is undefined, and the list is empty when no item is a
    // placeholder.
    if (grouped.empty())
        co_return;
    try {
        co_await grouped.front().first->fetchSelection(std::move(grouped.front().second), limit);
    } catch (...) {
        // A prefetch reports nothing.
    }
}

QString CopyProviders::message(const Error& error, const URL& item) const
{
    if (const auto holder = provider(item))
        return holder->message(error, item);
    return error.message();
}

} // namespace vf
