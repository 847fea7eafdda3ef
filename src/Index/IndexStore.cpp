/*
 * Guards the index's columns with one read-write lock and answers read-only questions about them:
 * names, full paths, children and the entry at a path. The rows form a tree: parent leads up to a
 * root, firstChild and nextSibling lead down and across, and a negative id ends each chain. path()
 * climbs that tree, while lookup() picks a root and descends one component at a time through
 * child(). The queries take no lock themselves, so they belong inside a body run by read(),
 * tryRead() or write(). Ids index the columns without a bounds check, so a caller must pass
 * existing rows.
 */
#include "Index/IndexStore.h"

#include "Files/CaseRule.h"
#include "Index/FoldedNames.h"
#include "Index/NameHash.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vf {

namespace {

#ifndef NDEBUG
// The stores this thread holds for reading: with writers preferred, a second read of the same
// store on one thread waits behind a waiting writer for ever.
thread_local std::vector<const IndexStore*> t_reading;
#endif

// For comparing only: decoding replaces invalid UTF-8, so the result cannot be turned back into
// the stored bytes.
QString composed(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .normalized(QString::NormalizationForm_C);
}

} // namespace

// --- The lock ---------------------------------------------------------------------------------

IndexStore::IndexStore()
    : m_lock(std::make_unique<pthread_rwlock_t>())
    , m_foldedNames(std::make_unique<FoldedNames>())
{
    pthread_rwlockattr_t attributes;
    ::pthread_rwlockattr_init(&attributes);
    // glibc prefers readers by default: back-to-back searches would starve the index's writer.
    ::pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    const int failed = ::pthread_rwlock_init(m_lock.get(), &attributes);
    ::pthread_rwlockattr_destroy(&attributes);
    // Checked after the attributes are destroyed, so they are released on both paths. The
    // destructor does not run when a constructor throws, so a lock that was never made is not
    // destroyed either.
    if (failed != 0)
        throw std::runtime_error("cannot create the index lock");
}

IndexStore::~IndexStore()
{
    ::pthread_rwlock_destroy(m_lock.get());
}

IndexStore::ReadGuard::ReadGuard(const IndexStore& store, bool tryOnly)
    : m_store(store)
{
#ifndef NDEBUG
    // Must come before the lock call: a nested read could block there and never reach a later
    // check.
    assert(std::find(t_reading.begin(), t_reading.end(), &store) == t_reading.end()
           && "nested read of one index store on one thread");
#endif
    if (tryOnly)
        m_held = ::pthread_rwlock_tryrdlock(store.m_lock.get()) == 0;
    else
        m_held = ::pthread_rwlock_rdlock(store.m_lock.get()) == 0;
#ifndef NDEBUG
    if (m_held)
        t_reading.push_back(&store);
#endif
}

IndexStore::ReadGuard::~ReadGuard()
{
    // After a failed try the lock is not ours and the store was never noted, so there is nothing
    // to undo.
    if (!m_held)
        return;
#ifndef NDEBUG
    t_reading.erase(std::find(t_reading.begin(), t_reading.end(), &m_store));
#endif
    ::pthread_rwlock_unlock(m_store.m_lock.get());
}

IndexStore::WriteGuard::WriteGuard(IndexStore& store)
    : m_store(store)
{
#ifndef NDEBUG
    // The write lock waits for all readers to leave, and this thread would be one of them.
    assert(std::find(t_reading.begin(), t_reading.end(), &store) == t_reading.end()
           && "write inside a read of one index store");
#endif
    ::pthread_rwlock_wrlock(store.m_lock.get());
}

IndexStore::WriteGuard::~WriteGuard()
{
    ::pthread_rwlock_unlock(m_store.m_lock.get());
}

void IndexStore::publishFilled()
{
#ifndef NDEBUG
    assert(std::find(t_reading.begin(), t_reading.end(), this) == t_reading.end()
           && "write inside a read of one index store");
#endif
    if (::pthread_rwlock_trywrlock(m_lock.get()) != 0)
        return;
    // Takes what is filled already and does not wait for the rest, unlike settle().
    m_storage.publish();
    ::pthread_rwlock_unlock(m_lock.get());
}

bool IndexStore::hasNonASCII(std::string_view bytes) noexcept
{
    // Where char is signed, the byte 0xC3 reads as -61 and would pass for ASCII without the cast.
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IndexStore::foldsNames(const std::string& path)
{
    return CaseRule::foldsNames(path);
}

// --- Reading ----------------------------------------------------------------------------------

std::string_view IndexStore::Storage::Columns::name(std::size_t row) const noexcept
{
    if (names.empty())
        return {};
    return {names.data() + nameStart[row], nameLength[row]};
}

IndexStore::Storage::Columns IndexStore::Storage::columns() const noexcept
{
    // Only published rows: placed ones may still be being filled.
    const auto rows = static_cast<std::size_t>(count());
    // All row spans get the same length: 1,000 placed rows with 40 unpublished give 960. Names are
    // counted in bytes, so their tail is cut by a counter of its own.
    return Columns{std::span(parent).first(rows),    std::span(nameStart).first(rows),
                   std::span(nameLength).first(rows), std::span(size).first(rows),
                   std::span(mtime).first(rows),      std::span(flags).first(rows),
                   {names.data(), names.size() - m_unpublishedNameBytes}};
}

std::string_view IndexStore::Storage::nameBytes(std::int32_t id) const noexcept
{
    // The view points into the shared buffer: it must not outlive the lock or an append that moves
    // the buffer.
    return std::string_view(names).substr(nameStart[id], nameLength[id]);
}

QString IndexStore::Storage::name(std::int32_t id) const
{
    const std::string_view bytes = nameBytes(id);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool IndexStore::Storage::nameEquals(std::int32_t id, std::string_view bytes) const noexcept
{
    const std::string_view stored = nameBytes(id);
    const std::size_t n = stored.size();
    if (n != bytes.size())
        return false;
    // Nearly every name is short: compared a word or two at a time, from both ends, where a call
    // to memcmp for each was most of pairing a listing with its stored children.
    const char* a = stored.data();
    const char* b = bytes.data();
    // The two loads overlap and so cover every length in the range: for 11 bytes they read 0 to 7
    // and 3 to 10. A shorter name would be read past its end, hence the smaller loads below.
    if (n >= 8 && n <= 16)
        return NameHash::load64(a) == NameHash::load64(b) && NameHash::load64(a + n - 8) == NameHash::load64(b + n - 8);
    if (n >= 4 && n < 8)
        return NameHash::load32(a) == NameHash::load32(b) && NameHash::load32(a + n - 4) == NameHash::load32(b + n - 4);
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

bool IndexStore::Storage::isOpaquePackage(std::int32_t id) const
{
    // The size must match the list: a larger one would leave empty entries at the end, and a
    // package whose name ends in a dot would match them.
    static constexpr std::array<std::string_view, 25> opaque = {
        "app", "framework", "plugin", "kext", "appex", "xpc", "qlgenerator", "mdimporter", "prefpane",
        "saver", "photoslibrary", "musiclibrary", "tvlibrary", "imovielibrary", "fcpbundle", "logicx",
        "band", "pages", "numbers", "key", "dsym", "xcarchive", "wdgt", "systemextension", "driver",
    };
    if (!(flags[id] & Flag::package))
        return false;
    const std::string_view bytes = nameBytes(id);
    // The last dot counts: in "Photos.PhotosLibrary" it is at 6, and the rest is lowered to
    // "photoslibrary", which is listed.
    const auto dot = bytes.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(bytes.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return std::find(opaque.begin(), opaque.end(), extension) != opaque.end();
}

std::optional<std::int64_t> IndexStore::Storage::allocatedSize(std::int32_t id) const
{
    // No value means the size is not known; a known size of 0 is returned as 0.
    if (flags[id] & Flag::unknownAllocation)
        return std::nullopt;
    return allocated[id];
}

std::string IndexStore::Storage::path(std::int32_t id) const
{
    if (id < 0)
        return {};
    std::vector<std::int32_t> chain;
    // Collects ids from the entry up to its root, so the text is built from the back of the chain.
    // It ends only because parent links never form a circle.
    for (std::int32_t at = id; at >= 0; at = parent[at])
        chain.push_back(at);
    std::string text(nameBytes(chain.back()));
    for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
        // A root named "/" brings its own slash: "/", "usr", "lib" become "/usr/lib", not
        // "//usr/lib".
        if (text.empty() || text.back() != '/')
            text += '/';
        text += nameBytes(*it);
    }
    return text;
}

std::vector<std::int32_t> IndexStore::Storage::children(std::int32_t id) const
{
    std::vector<std::int32_t> list;
    // The ids are copied out, so a caller may unlink entries while going through the result
    // without losing its place in the chain.
    for (std::int32_t child = firstChild[id]; child >= 0; child = nextSibling[child])
        list.push_back(child);
    return list;
}

bool IndexStore::Storage::foldsNamesAt(std::int32_t id) const
{
    // Most stores have no root that folds names: no walk up to the root (a cache miss a level).
    if (std::none_of(roots.begin(), roots.end(), [](const Root& r) { return r.foldsNames; }))
        return false;
    std::int32_t top = id;
    while (parent[top] >= 0)
        top = parent[top];
    const auto root = std::find_if(roots.begin(), roots.end(), [top](const Root& r) { return r.id == top; });
    return root != roots.end() && root->foldsNames;
}

std::int32_t IndexStore::Storage::child(std::int32_t folder, std::string_view wanted, bool folds) const
{
    const std::int32_t first = firstChild[folder];
    if (first < 0)
        return -1;
    // Exact bytes go first over the whole chain: where both "Readme" and "README" exist, each is
    // found by its own name, whichever is linked first.
    for (std::int32_t at = first; at >= 0; at = nextSibling[at])
        if (nameBytes(at) == wanted)
            return at;
    // Elsewhere than on a folding file system, names differing in any byte are different files.
    if (!folds)
        return -1;
    const QString wantedText = composed(wanted);
    // Matches the same text in another Unicode form, such as "é" stored as one code point and
    // asked for as "e" plus an accent, before case is ignored. A plain ASCII name is already
    // composed and goes straight to the last pass.
    if (IndexStore::hasNonASCII(wanted)) {
        for (std::int32_t at = first; at >= 0; at = nextSibling[at])
            if (composed(nameBytes(at)) == wantedText)
                return at;
    }
    for (std::int32_t at = first; at >= 0; at = nextSibling[at])
        if (composed(nameBytes(at)).compare(wantedText, Qt::CaseInsensitive) == 0)
            return at;
    return -1;
}

std::optional<std::int32_t> IndexStore::Storage::lookup(std::string_view wanted) const
{
    const Root* covering = nullptr;
    // The first covering root in the list wins; if the entry is not below it, later roots are not
    // tried.
    for (const Root& root : roots) {
        const std::string_view rootPath = root.path;
        // The byte after the root's path must be a slash, so "/home/data" does not cover
        // "/home/database", where it is "b". The root "/" needs its own case because its slash is
        // already part of its path.
        const bool covers = wanted == rootPath
            || (rootPath == "/" && wanted.size() > 1 && wanted.front() == '/')
            || (rootPath.size() < wanted.size() && wanted[rootPath.size()] == '/' && wanted.starts_with(rootPath));
        if (covers) {
            covering = &root;
            break;
        }
    }
    // A root row that is deleted or not yet published counts as not found.
    if (!covering || covering->id < 0 || covering->id >= count() || !isLive(covering->id))
        return std::nullopt;
    std::int32_t current = covering->id;
    // For the root "/home/data" and "/home/data/src/a.c" this leaves "/src/a.c". The empty
    // component before the first slash is skipped below, as are doubled and trailing slashes; when
    // nothing is left, the root itself is the answer.
    std::string_view rest = wanted.substr(std::min(covering->path.size(), wanted.size()));
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty())
            continue;
        current = child(current, component, covering->foldsNames);
        if (current < 0)
            return std::nullopt;
    }
    return current;
}

bool IndexStore::Storage::hasDirectoryChild(std::int32_t folder, const std::set<std::string>& wanted) const
{
    if (wanted.empty())
        return false;
    const bool folds = foldsNamesAt(folder);
    // Composed once before the loop, so that each child costs one conversion, and none where names
    // do not fold.
    std::vector<QString> composedWanted;
    if (folds)
        for (const std::string& name : wanted)
            composedWanted.push_back(composed(name));
    for (std::int32_t at = firstChild[folder]; at >= 0; at = nextSibling[at]) {
        if (!(flags[at] & Flag::directory))
            continue;
        if (wanted.contains(std::string(nameBytes(at))))
            return true;
        if (folds) {
            const QString text = composed(nameBytes(at));
            if (std::find(composedWanted.begin(), composedWanted.end(), text) != composedWanted.end())
                return true;
        }
    }
    return false;
}

} // namespace vf
