/*
 * Turns the archive of a container folder into a local copy as it streams in, updating what is
 * already there. writeTree keeps a fixed order: feed() places folders, files and symbolic links
 * and sets hard links aside, finishedRoot() confirms that the archive is complete, the hard links
 * are made, names the archive did not bring are swept, and folder dates are set last. The map
 * m_seen ties these phases together: it turns away names that collide once folded and tells the
 * sweep what to keep. A failure before the sweep leaves entries the stream had not reached in
 * place.
 */
#include "Containers/CopyWriter.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/TarReader.h"
#include "Containers/ContainerCopies.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"

#include <cerrno>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::CopyWriter {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL | O_CLOEXEC;

std::optional<struct stat> statAt(int dir, const std::string& name)
{
    struct stat status {};
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

// Any read or write bit marks real contents. A placeholder has execute bits at most, so 0111 fails
// here and 0400 passes.
bool isFetchedFile(const std::optional<struct stat>& status)
{
    return status && S_ISREG(status->st_mode) && (status->st_mode & 0666) != 0;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". Without a further slash the end of the
// text stands in for it, and the next start lies past the end and stops the loop.
std::vector<std::string> pieces(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Folds each part by itself, so that the slashes between them stay as separators in the keys.
std::string joined(std::span<const std::string> parts, const Folding* fold = nullptr)
{
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += '/';
        text += fold ? (*fold)(parts[i]) : parts[i];
    }
    return text;
}

// Writes one archive of a container folder into its copy, entry by entry as the stream comes.
// One per call, used by one thread; the copy folder's descriptor stays its caller's.
class TreeWriter {
public:
    // The parts lie below the copy's root, while the target is kept as the archive gives it and is
    // resolved in linkHardlink().
    struct Hardlink {
        std::vector<std::string> parts;
        std::string target;
    };

    // For "/" the base is empty, so that m_base + "/" + path starts with a single slash.
    TreeWriter(int rootFD, const std::string& containerPath, std::int64_t entryLimit)
        : m_entryLimit(entryLimit)
        , m_rootFD(rootFD)
        , m_containerPath(containerPath)
        , m_base(containerPath == "/" ? std::string() : containerPath)
        , m_folded(folding(rootFD))
    {
    }
    // Running abandon() again, or after success, does no harm: by then no file is open and the
    // stack is empty.
    ~TreeWriter() { abandon(); }
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    // Takes one piece of the stream; false once the archive has ended.
    bool feed(QByteArrayView piece)
    {
        m_reader.feed(piece, [this](const TarReader::Event& event) {
            switch (event.kind) {
            case TarReader::Event::Kind::begin:
                // Counted before the entry is looked at, so the top folder and skipped entries
                // count as well. With a limit of 3 the fourth entry throws.
                if (++m_entries > m_entryLimit)
                    throw ContainerAPIError::beyond(ContainerAPIError::Code::tooManyEntries, m_entryLimit);
                begin(event.entry);
                break;
            case TarReader::Event::Kind::data:
                // No file is open for an entry that was skipped, is already up to date or has no
                // contents, and its bytes are dropped.
                if (m_file)
                    m_file->writer.write(event.data);
                break;
            case TarReader::Event::Kind::end:
                endFile();
                break;
            }
        });
        return !m_reader.isFinished();
    }

    // The archive's top name, once the whole archive has arrived and its first entry was a folder.
    std::string finishedRoot()
    {
        if (!m_root || !m_topIsFolder)
            throw ContainerAPIError(ContainerAPIError::Code::notFound);
        // A stream cut short must not get as far as the sweep, which would remove the names that
        // never arrived.
        if (!m_reader.isFinished())
            throw ContainerAPIError::transport(UnixHTTP::Failure(UnixHTTP::Failure::Code::closed));
        closeFolders();
        return *m_root;
    }

    const std::vector<Hardlink>& hardlinks() const noexcept { return m_hardlinks; }
    void linkHardlink(const Hardlink& link, const std::string& root, const ContainerEngine& engine, const QString& id,
                      const StopFlag& stop);
    void closeFolders() { m_stack.clear(); }
    void removeWhatsGoneAndDateFolders();

    // After a failure: the open file's temporary name goes, the folders close, nothing is swept.
    void abandon()
    {
        // The file goes before the folders, because its parent descriptor is borrowed from the
        // stack that closeFolders() empties.
        if (m_file) {
            m_file->fd.reset();
            ::unlinkat(m_file->parent, m_file->temporary.c_str(), 0);
            m_file.reset();
        }
        closeFolders();
    }

private:
    // One accepted entry: the parts for opening folders, the path as the archive spells it, and
    // the folded key for lookups.
    struct Placed {
        std::vector<std::string> parts;
        std::string path;
        std::string key;
    };
    struct OpenFile {
        FileDescriptor fd;
        // Borrowed from m_stack or the root, not owned. The file must be ended or abandoned before
        // the stack changes.
        int parent = -1;
        std::string temporary;
        std::string name;
        TarEntry entry;
        std::string key;
        SparseWriter writer;
    };

    std::optional<Placed> place(const TarEntry& entry);
    void begin(const TarEntry& entry);
    int folderFD(std::span<const std::string> parts);
    void beginFile(const TarEntry& entry, const std::string& name, int parent, const std::string& key);
    void endFile();
    void fallback(const Placed& link, int parent, const ContainerEngine& engine, const QString& id,
                  const StopFlag& stop);

    std::int64_t m_entryLimit;
    std::int64_t m_entries = 0;
    int m_rootFD;
    std::string m_containerPath;
    std::string m_base;
    Folding m_folded;
    // The open folders from below the root down to the one last used, each opened relative to the
    // one before it.
    std::vector<std::pair<std::string, FileDescriptor>> m_stack;
    // From folded path to the path as spelled. It serves both the collision checks and the sweep.
    std::map<std::string, std::string> m_seen;
    // Keys of files whose contents are in the copy and current; a hard link is made locally only
    // to one of these.
    std::set<std::string> m_materialized;
    std::vector<Hardlink> m_hardlinks;
    // Held back until the end, since writing into a folder changes its date.
    std::vector<std::pair<std::vector<std::string>, std::optional<QDateTime>>> m_folderDates;
    TarReader m_reader;
    // Both engines name the top of an archive of "/" "/" itself, whose stream name is empty: whether
    // the first entry was a folder is therefore kept apart from its name.
    std::optional<std::string> m_root;
    bool m_topIsFolder = false;
    std::optional<OpenFile> m_file;
};

// Decides where an entry goes below the copy's root; an empty result means it is skipped. The
// first entry is never placed: it settles m_root and m_topIsFolder for the rest.
std::optional<TreeWriter::Placed> TreeWriter::place(const TarEntry& entry)
{
    const std::string name = streamName(entry.path);
    if (!m_root) {
        m_topIsFolder = entry.kind == TarEntry::Kind::directory;
        m_root = m_topIsFolder ? name : std::string();
        return std::nullopt;
    }
    std::string_view rest = name;
    if (!m_root->empty()) {
        // With the root "data", "data/a/b" leaves "a/b", while "database/x" is not below it and is
        // skipped.
        const std::optional<std::string_view> below = relative(name, *m_root);
        if (!below)
            return std::nullopt;
        rest = *below;
    }
    Placed placed {pieces(rest), {}, {}};
    if (placed.parts.empty() || entry.kind == TarEntry::Kind::other)
        return std::nullopt;
    for (const std::string& part : placed.parts) {
        if (!isAcceptable(part))
            return std::nullopt;
    }
    placed.path = joined(placed.parts);
    placed.key = joined(placed.parts, &m_folded);
    // Where names fold, "Readme" and "README" share a key: the first one keeps it and the second
    // is skipped. The same spelling again is let through, so a repeated entry updates the earlier
    // one.
    if (const auto known = m_seen.find(placed.key); known != m_seen.end() && known->second != placed.path)
        return std::nullopt;
    const std::span<const std::string> all(placed.parts);
    // The same test for each folder above the entry: after "Docs/a", the entry "docs/b" is skipped
    // instead of landing in "Docs".
    for (std::size_t count = 1; count < placed.parts.size(); ++count) {
        const auto known = m_seen.find(joined(all.first(count), &m_folded));
        if (known != m_seen.end() && known->second != joined(all.first(count)))
            return std::nullopt;
    }
    // Noted only after all checks, so a refused entry leaves no trace. Parents are noted even if
    // they have no entry of their own, or the sweep would remove them. The entry's own key is left
    // to begin(), which may still refuse a link.
    for (std::size_t count = 1; count < placed.parts.size(); ++count)
        m_seen[joined(all.first(count), &m_folded)] = joined(all.first(count));
    return placed;
}

void TreeWriter::begin(const TarEntry& entry)
{
    const std::optional<Placed> placed = place(entry);
    if (!placed)
        return;
    const std::span<const std::string> parts(placed->parts);
    // This also makes missing parents, so an entry may come before the entry of its folder.
    const int parent = folderFD(parts.first(parts.size() - 1));
    const std::string& name = placed->parts.back();
    switch (entry.kind) {
    case TarEntry::Kind::file:
        m_seen[placed->key] = placed->path;
        beginFile(entry, name, parent, placed->key);
        break;
    case TarEntry::Kind::directory:
        m_seen[placed->key] = placed->path;
        folderFD(parts);
        m_folderDates.emplace_back(placed->parts, entry.modified);
        break;
    case TarEntry::Kind::symlink: {
        const std::optional<std::string> target =
            ContainerCopies::copyLinkTarget(entry.linkTarget, m_base + "/" + placed->path);
        // Returning before m_seen is set lets the sweep remove whatever an earlier run left under
        // this name, unless another entry claims it.
        if (!target)
            return;
        m_seen[placed->key] = placed->path;
        // An unchanged link is neither replaced nor dated again.
        if (linkTarget(name, parent) == *target)
            return;
        removeAt(parent, name);
        ::symlinkat(target->c_str(), parent, name.c_str());
        setLinkTimes(parent, name, entry.modified);
        break;
    }
    case TarEntry::Kind::hardlink:
        m_seen[placed->key] = placed->path;
        // Made after the stream has ended, when it is known which targets have their contents.
        m_hardlinks.push_back({placed->parts, entry.linkTarget});
        break;
    case TarEntry::Kind::other:
        break;
    }
}

// Returns the descriptor of a folder below the root, making what is missing and reusing the open
// part of the stack. After a/b/c, asking for a/d keeps a, closes b and c and opens d. The result
// belongs to the stack and may be closed by the next call; no parts at all gives the root.
int TreeWriter::folderFD(std::span<const std::string> parts)
{
    std::size_t common = 0;
    while (common < m_stack.size() && common < parts.size() && m_stack[common].first == parts[common])
        ++common;
    m_stack.resize(common);
    for (std::size_t i = common; i < parts.size(); ++i) {
        const int at = m_stack.empty() ? m_rootFD : m_stack.back().second.get();
        const std::optional<struct stat> found = statAt(at, parts[i]);
        // statAt does not follow links, so a symbolic link in the way is removed like a file and
        // never walked through.
        if (found && !S_ISDIR(found->st_mode))
            removeAt(at, parts[i]);
        ::mkdirat(at, parts[i].c_str(), 0755);
        // The result of mkdirat is not needed: it fails for a folder that already exists, and this
        // open decides.
        FileDescriptor folder(::openat(at, parts[i].c_str(), kFolderFlags));
        if (!folder)
            throw FileError(FileError::Code::writeNoPermission, errno);
        m_stack.emplace_back(parts[i], std::move(folder));
        markDownloaded(m_stack.back().second.get());
    }
    return m_stack.empty() ? m_rootFD : m_stack.back().second.get();
}

void TreeWriter::beginFile(const TarEntry& entry, const std::string& name, int parent, const std::string& key)
{
    const std::optional<struct stat> found = statAt(parent, name);
    // Same size and same whole second count as unchanged. m_file stays empty, so the entry's bytes
    // are dropped, but the key is still noted as a target for hard links.
    if (isFetchedFile(found) && found->st_size == entry.size
        && static_cast<std::int64_t>(found->st_mtim.tv_sec) == ContainerTime::seconds(entry.modified)) {
        m_materialized.insert(key);
        return;
    }
    checkRoom(parent, entry.size);
    const std::string temporary = temporaryName();
    FileDescriptor fd(::openat(parent, temporary.c_str(), kNewFileFlags, 0600));
    if (!fd)
        throw FileError(FileError::Code::writeNoPermission, errno);
    // Taken before the move, which empties fd. The writer works with the plain number while
    // OpenFile owns the descriptor.
    const int file = fd.get();
    m_file = OpenFile {std::move(fd), parent, temporary, name, entry, key, SparseWriter(file)};
    markDownloaded(m_file->fd.get());
}

void TreeWriter::endFile()
{
    if (!m_file)
        return;
    // Taken out of m_file first, so that abandon() finds nothing to clean up if finish() throws;
    // the handler below does it here.
    OpenFile file = std::move(*m_file);
    m_file.reset();
    try {
        file.writer.finish();
    } catch (...) {
        file.fd.reset();
        ::unlinkat(file.parent, file.temporary.c_str(), 0);
        throw;
    }
    ::fchmod(file.fd.get(), readable(file.entry.mode));
    setTimes(file.fd.get(), timeOf(file.entry.modified));
    file.fd.reset();
    // A rename can't put a file over a folder, so the folder is removed first. Anything else is
    // replaced by the rename itself, without a moment in which the name is missing.
    if (const std::optional<struct stat> found = statAt(file.parent, file.name); found && S_ISDIR(found->st_mode))
        removeAt(file.parent, file.name);
    // After a failed rename the key is not noted, so a hard link to this file is fetched on its
    // own.
    if (::renameat(file.parent, file.temporary.c_str(), file.parent, file.name.c_str()) == 0)
        m_materialized.insert(file.key);
    else
        ::unlinkat(file.parent, file.temporary.c_str(), 0);
}

// Links to a file already in the copy where it can, and otherwise fetches the contents under the
// link's own name. An absolute target is not looked up in the copy and goes straight to the fetch.
void TreeWriter::linkHardlink(const Hardlink& link, const std::string& root, const ContainerEngine& engine,
                              const QString& id, const StopFlag& stop)
{
    // In an archive of "/" the leading slashes are dropped from targets as they are from entry
    // names, so such a target is looked up in the copy.
    const std::string target = m_containerPath == "/" ? streamName(link.target) : link.target;
    std::vector<std::string> targetParts;
    const bool absolute = target.starts_with('/');
    if (!absolute) {
        const std::optional<std::string_view> rest = root.empty() ? std::optional<std::string_view>(target)
                                                                  : relative(target, root);
        if (!rest)
            return;
        targetParts = pieces(*rest);
        if (targetParts.empty())
            return;
        for (const std::string& part : targetParts) {
            if (!isAcceptable(part))
                return;
        }
    }
    const Placed placed {link.parts, joined(link.parts), joined(link.parts, &m_folded)};
    m_seen[placed.key] = placed.path;
    const std::span<const std::string> parts(link.parts);
    const int parent = folderFD(parts.first(parts.size() - 1));
    const std::string& name = link.parts.back();
    if (!absolute && m_materialized.contains(joined(targetParts, &m_folded))) {
        const std::span<const std::string> all(targetParts);
        bool linked = false;
        // openPath opens folders of its own, so the stack, and with it `parent`, stays as it is.
        if (const std::optional<int> folder = openPath(m_rootFD, all.first(all.size() - 1))) {
            // Looked at on disk again, because a later entry may have replaced the file while its
            // key stayed in m_materialized.
            if (isFetchedFile(statAt(*folder, targetParts.back()))) {
                removeAt(parent, name);
                linked = ::linkat(*folder, targetParts.back().c_str(), parent, name.c_str(), 0) == 0;
            }
            if (*folder != m_rootFD)
                ::close(*folder);
        }
        if (linked) {
            // The new link has the contents as well, so a later hard link may name it as its
            // target.
            m_materialized.insert(placed.key);
            return;
        }
    }
    fallback(placed, parent, engine, id, stop);
}

// A hard link whose target is not in this copy is fetched on its own, through a placeholder.
void TreeWriter::fallback(const Placed& link, int parent, const ContainerEngine& engine, const QString& id,
                          const StopFlag& stop)
{
    const std::string& name = link.parts.back();
    removeAt(parent, name);
    {
        // fetchFile replaces a name only if it finds a placeholder there, so one is made first: a
        // new regular file whose mode then goes to 0.
        const FileDescriptor placeholder(::openat(parent, name.c_str(), kNewFileFlags, 0600));
        if (!placeholder)
            throw FileError(FileError::Code::writeNoPermission, errno);
        ::fchmod(placeholder.get(), 0);
    }
    // The link's own path is asked for, not its target, so this also works for a target outside
    // the copied folder.
    fetchFile(engine, id, m_base + "/" + link.path, parent, name, stop);
    m_materialized.insert(link.key);
}

void TreeWriter::removeWhatsGoneAndDateFolders()
{
    // Swept before any date is set, since removing a name changes the modification time of its
    // folder.
    sweep(m_rootFD, std::string(), m_seen, m_folded);
    for (auto folder = m_folderDates.rbegin(); folder != m_folderDates.rend(); ++folder) {
        const std::optional<int> fd = openPath(m_rootFD, folder->first);
        // A folder that a later entry replaced, or that is gone, has no date to set.
        if (!fd)
            continue;
        remember(timeOf(folder->second), *fd);
        if (*fd != m_rootFD)
            ::close(*fd);
    }
    // The top folder is not among m_folderDates, because place() uses up its entry. It gets back
    // the time remembered on it earlier, if there is one.
    restoreTimes(m_rootFD);
}

} // namespace

// "/etc/hosts" becomes "etc/hosts", and "/" becomes empty.
std::string streamName(std::string_view path)
{
    const std::size_t start = path.find_first_not_of('/');
    return std::string(start == std::string_view::npos ? std::string_view() : path.substr(start));
}

std::optional<std::string_view> relative(std::string_view path, std::string_view base)
{
    if (base.empty())
        return path;
    // Only what lies strictly below the base passes: for "a/b", the path "a/b/c" gives "c", while
    // "a/b" itself and "a/bc" give nothing. The result points into `path` and must not outlive it.
    if (path.size() <= base.size() || !path.starts_with(base) || path[base.size()] != '/')
        return std::nullopt;
    return path.substr(base.size() + 1);
}

// Walks down one part at a time and follows no symbolic link. The caller closes the result, except
// when there are no parts: then it is `base` itself, which callers check for before closing.
std::optional<int> openPath(int base, std::span<const std::string> parts)
{
    int current = base;
    for (const std::string& part : parts) {
        const int next = ::openat(current, part.c_str(), kFolderFlags);
        // Closed before the result is checked, so a failure part way leaves no descriptor open.
        if (current != base)
            ::close(current);
        if (next < 0)
            return std::nullopt;
        current = next;
    }
    return current;
}

void sweep(int fd, const std::string& prefix, const std::map<std::string, std::string>& keeping, const Folding& folded)
{
    // A folder that can't be listed counts as empty, so nothing in it is removed.
    for (const std::string& name : DirectoryEntryName::names(fd).value_or(std::vector<std::string>())) {
        // Temporary files carry this prefix and may belong to a fetch that is still running.
        if (name.starts_with(fetchPrefix))
            continue;
        // Built like the keys of m_seen: the prefix "a/" and the folded name "b" give "a/b".
        const std::string key = prefix + folded(name);
        if (!keeping.contains(key)) {
            removeAt(fd, name);
            continue;
        }
        const std::optional<struct stat> found = statAt(fd, name);
        // Only real folders are entered; a symbolic link to a folder is kept without looking
        // behind it.
        if (!found || !S_ISDIR(found->st_mode))
            continue;
        const FileDescriptor folder(::openat(fd, name.c_str(), kFolderFlags));
        if (folder)
            sweep(folder.get(), key + "/", keeping, folded);
    }
}

void writeTree(const ContainerEngine& engine, const QString& id, const std::string& containerPath, const URL& folder,
               const StopFlag& stop, std::int64_t entryLimit)
{
    const FileDescriptor root(::open(folder.path().c_str(), kFolderFlags));
    if (!root)
        throw FileError(FileError::Code::noPermission, errno);
    // Declared after `root`, so it is destroyed first and its clean-up still finds the root open.
    TreeWriter writer(root.get(), containerPath, entryLimit);
    try {
        ContainerAPI::archive(engine, id, containerPath, ContainerAPI::archiveIdle, std::nullopt,
                              [&] { return stop.isSet(); }, [&](QByteArrayView piece) { return writer.feed(piece); });
        const std::string top = writer.finishedRoot();
        for (const TreeWriter::Hardlink& link : writer.hardlinks())
            writer.linkHardlink(link, top, engine, id, stop);
    } catch (...) {
        writer.abandon();
        throw;
    }
    // linkHardlink() may have opened folders again since finishedRoot() closed them.
    writer.closeFolders();
    writer.removeWhatsGoneAndDateFolders();
}

} // namespace vf::CopyWriter
