/*
 * Walks the root folders for readable documents, turns each changed one into passages with term
 * counts and optional vectors, and keeps the result in memory and in a sealed store. An update
 * pass loads the store once, scans, removes vanished documents, then processes new or changed ones
 * newest first, saving as it goes. Public calls go through one queue, while disk and text work
 * runs on separate threads that get copies and hand results back. The index state is changed after
 * those results return, not on the worker threads. A document's size and modification time form
 * its stamp, which decides whether it is read again.
 */
#include "Index/SemanticIndex.h"

#include "AI/Half.h"
#include "AI/Terms.h"
#include "AI/TextChunker.h"
#include "AI/TextWorkerClient.h"
#include "Index/SemanticStore.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Platform/UserFolders.h"
#include "Storage/SecureStorageContext.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"
#include "Support/Saturating.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {

Q_LOGGING_CATEGORY(lcContentIndex, "vellfiles.content-index")

namespace {

constexpr double kUnixToReference = 978'307'200.0;   // seconds from 1970 to 2001-01-01 UTC

// Seconds and nanoseconds become one double counted from 2001, so times before that date are
// negative: tv_sec 978307200 with tv_nsec 500000000 gives 0.5. The walk and stamp() both convert
// here, which matters because changedDocuments compares the results for exact equality.
double referenceSeconds(const struct statx_timestamp& time)
{
    return double(time.tv_sec) - kUnixToReference + double(time.tv_nsec) / 1e9;
}

// Background work gives way to what the user does: lower CPU priority and idle I/O for this
// thread only (Linux applies both per thread).
void lowerThreadPriority()
{
    // Both calls below need the kernel's thread id, not the process id, to reach this one thread.
    // Their results are ignored: if either is refused, the work goes on at the priority it had.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, 10);
    constexpr int kClassIdle = 3;
    // The priority class sits above 13 bits of class data, so idle is 3 << 13 = 24576 with the
    // data bits left zero. The C library has no wrapper for this call, hence the raw syscall and
    // these constants.
    constexpr int kClassShift = 13;
    constexpr int kWhoProcess = 1;
    ::syscall(SYS_ioprio_set, kWhoProcess, int(thread), kClassIdle << kClassShift);
}

// A text worker started ahead, off the index's thread: starting one may start the service, which
// must not take the lowered priorities of the thread that reads (it serves the user too), so it
// is started here at the program's own.
QCoro::Task<TextWorkerClient::Ahead> startReaderAhead()
{
    auto start = [] { return TextWorkerClient::Ahead::start(TextWorkerClient::standardRoute()); };
    co_return co_await OwnThread::run(std::move(start));
}

// Tests the name alone, ignoring case, so "Notes.RTFD" matches. Callers combine it with a
// directory check where it matters that the item really is a package.
bool isRtfd(const std::string& name)
{
    const URL url = URL::fileURL(name);
    return QString::fromStdString(url.pathExtension()).toLower() == QLatin1String("rtfd");
}

bool isValidUTF8(const std::string& text)
{
    // Stateless makes a sequence cut off at the end of the text count as an error, instead of
    // being held back for input that never comes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() converts lazily: the bytes are examined when its result is turned into a QString.
    // The otherwise unused variable is therefore needed, and hasError() has to be asked after it.
    const QString decoded = decoder.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    return !decoder.hasError();
}

// Describes the item itself, never a link's target, and does not trigger an automount. A symbolic
// link thus shows up as neither a directory nor a regular file, and item() drops it. Just the
// type, size and modification time are requested, so other fields of the result must not be relied
// on.
std::optional<struct statx> statAt(int folder, const char* name)
{
    struct statx status {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &status) != 0)
        return std::nullopt;
    return status;
}

// A recursive walk that adds to a scan owned by the caller; its three references must outlive it.
// It works from open folder descriptors and names relative to them, so a path renamed midway
// cannot lead it elsewhere.
struct Walk {
    const SemanticIndex::Configuration& configuration;
    const CancelToken& token;
    SemanticIndex::Scan& scan;
    // Set once on cancellation or at the file limit, and tested at each level, so that the whole
    // recursion unwinds. The scan functions read it too, to skip the remaining roots or places.
    bool stopped = false;

    // The limit counts documents found over the whole scan, not per root. A negative maxFiles is
    // treated as 0, which makes the walk full at once.
    bool full() const { return scan.found.size() >= std::size_t(std::max(configuration.maxFiles, 0)); }

    // Takes ownership of fd: fdopendir hands it to the directory stream and closedir closes it, so
    // callers must not close it themselves. When fdopendir fails, the descriptor is still ours and
    // is closed by hand.
    void folder(int fd, const std::string& path)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Names are collected before any is visited, so the directory stream is read to its end
        // before the walk descends. The stream stays open meanwhile because its descriptor anchors
        // the children's lookups, which costs one open descriptor per level of depth.
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Hidden items are never indexed.
            if (name.empty() || name[0] == '.')
                continue;
            names.push_back(name);
        }
        for (const std::string& name : names) {
            if (stopped)
                break;
            if (token.isCancelled() || full()) {
                stopped = true;
                break;
            }
            item(::dirfd(dir), path, name);
        }
        ::closedir(dir);
    }

    void item(int parent, const std::string& folderPath, const std::string& name)
    {
        // An item that vanished since the folder was listed, or that can't be examined, is passed
        // over without stopping the walk.
        const std::optional<struct statx> status = statAt(parent, name.c_str());
        if (!status)
            return;
        const std::string path = joined(folderPath, name);
        const URL url = URL::fileURL(path);
        const bool isDirectory = S_ISDIR(status->stx_mode);
        // An rtfd directory is one document made of several files. It skips the folder branch
        // below and continues with the regular files.
        const bool isDocumentPackage = isDirectory && isRtfd(name);
        if (isDirectory && !isDocumentPackage) {
            // This test comes before the repository test, which would open the folder. A dataless
            // folder is noted by path and not entered; an update then keeps the records of
            // documents below it, because their absence from the scan proves nothing.
            if (configuration.isDataless && configuration.isDataless(url)) {
                scan.dataless.insert(URL::lexicalPath(path));
                return;
            }
            if (configuration.excludedFolderNames.contains(name))
                return;
            if (configuration.skipsRepositories && hasGit(parent, name))
                return;
            // O_NOFOLLOW repeats the link check at the moment of opening: if the folder was
            // replaced by a link after it was examined, the open fails and the item is skipped. On
            // success folder() owns the descriptor.
            const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0)
                folder(fd, path);
            return;
        }
        if (!S_ISREG(status->stx_mode) && !isDocumentPackage)
            return;
        if (!TextExtractor::canExtract(url, std::nullopt, configuration.extraction))
            return;
        // The stored key is a text: a name that is not UTF-8 would come back as another name and
        // be indexed again at every launch. The file-name index still finds it.
        if (!isValidUTF8(path)) {
            qCDebug(lcContentIndex) << "Passed over a document whose path is not UTF-8:" << url.displayPath();
            return;
        }
        const std::string key = URL::lexicalPath(path);
        // A package is a placeholder when something inside it is, so its contents are looked
        // through; a plain file is asked about directly. Without an isDataless predicate a plain
        // file never counts as one.
        const bool placeholder = isDocumentPackage ? DatalessFile::containsDataless(url, configuration.isDataless)
                                                   : (configuration.isDataless && configuration.isDataless(url));
        if (placeholder) {
            scan.dataless.insert(key);
            return;
        }
        // A plain file's stamp comes from the status already at hand. A package needs stamp(),
        // which looks at its contents, since the directory's own size and time say little about
        // the files in it.
        std::optional<FileStamp> stamp;
        if (isDocumentPackage)
            stamp = SemanticIndex::stamp(url);
        else
            stamp = FileStamp {std::int64_t(status->stx_size), referenceSeconds(status->stx_mtime)};
        // emplace keeps the first entry for a path, so a document reached twice, as through
        // overlapping roots, counts once towards the limit.
        if (stamp)
            scan.found.emplace(key, *stamp);
    }

    // The place as the walk from the root would meet it: through the folders it enters, never
    // through a link, hidden item or excluded folder; then the place itself as any item.
    void below(const std::string& top, const std::string& place)
    {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        // The root itself was named, so it is walked whole, and folder() takes the descriptor
        // over; hence the return without a close.
        if (place == top) {
            folder(fd, top);
            return;
        }
        std::string path = top;
        // Start of the first name after the root. For "/home/a" and "/home/a/x/y.txt" it is 8,
        // giving "x" and then "y.txt". A root such as "/" already ends in a slash, so nothing is
        // added for one.
        std::size_t begin = top.size() + (top.ends_with('/') ? 0 : 1);
        for (;;) {
            const std::size_t end = place.find('/', begin);
            const std::string name = place.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (name.empty() || name[0] == '.')
                break;
            // The last name, or a document package the place lies in: the walk's own item.
            if (end == std::string::npos || isRtfd(name)) {
                item(fd, path, name);
                break;
            }
            const std::optional<struct statx> status = statAt(fd, name.c_str());
            if (!status || !S_ISDIR(status->stx_mode))
                break;
            const std::string next = joined(path, name);
            // These tests repeat the ones item() makes for folders, in the same order, because the
            // intermediate folders are opened here and do not pass through item(). A rule changed
            // in one place has to change in the other, or a partial scan would disagree with a
            // full one.
            if (configuration.isDataless && configuration.isDataless(URL::fileURL(next))) {
                scan.dataless.insert(URL::lexicalPath(next));
                break;
            }
            if (configuration.excludedFolderNames.contains(name) || (configuration.skipsRepositories && hasGit(fd, name)))
                break;
            // The child is opened relative to fd before fd is closed, so one descriptor is held at
            // a time. If the open failed there is nothing left to close, which is why this leaves
            // with return, while the breaks go to the close after the loop.
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            if (child < 0)
                return;
            fd = child;
            path = next;
            begin = end + 1;
        }
        ::close(fd);
    }

    // Looks for the mere existence of ".git", which may be a directory or, as in linked worktrees,
    // a file. A folder that can't be opened counts as having none.
    static bool hasGit(int parent, const std::string& name)
    {
        const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat status {};
        const bool found = ::fstatat(fd, ".git", &status, AT_SYMLINK_NOFOLLOW) == 0;
        ::close(fd);
        return found;
    }
};

} // namespace

// Tests the path and then each parent folder: "/a/b/c.txt" is followed by "/a/b" and "/a". The
// loop ends when the last slash is the first character, so the file system root is not tested.
bool SemanticIndex::keptAsPlaceholder(const std::string& path, const std::unordered_set<std::string>& dataless)
{
    if (dataless.contains(path))
        return true;
    std::string ancestor = path;
    for (std::size_t cut = ancestor.rfind('/'); cut != std::string::npos && cut > 0; cut = ancestor.rfind('/')) {
        ancestor.resize(cut);
        if (dataless.contains(ancestor))
            return true;
    }
    return false;
}

std::vector<std::pair<std::string, FileStamp>> SemanticIndex::changedDocuments(const Scan& scan) const
{
    std::vector<std::pair<std::string, FileStamp>> pending;
    for (const auto& [path, stamp] : scan.found) {
        const auto found = m_state.files.find(path);
        // Inequality is enough, in either direction: a file restored with an older time is read
        // again just like a newer one. A path not yet in the index is pending as well.
        if (found == m_state.files.end() || found->second.size != stamp.size || found->second.modified != stamp.modified)
            pending.emplace_back(path, stamp);
    }
    // Newest first, so an interrupted pass has covered the most recent documents. Equal times keep
    // the order in which the scan listed them.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a.second.modified > b.second.modified; });
    return pending;
}

QCoro::Task<bool> SemanticIndex::pauseFor(std::chrono::milliseconds delay, CancelToken token)
{
    // Timer and cancellation race to answer the same shot: true after the full delay, false when
    // cancelled first. Both callbacks share its ownership, so the timer may still fire after this
    // coroutine has finished. The registration is a local so that it lasts as long as the wait.
    auto shot = std::make_shared<OneShot<bool>>();
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(false); });
    auto begin = [shot, delay] { ResumeContext::current().postAfter(delay, [shot] { shot->answer(true); }); };
    co_return co_await OneShot<bool>::wait(shot, std::move(begin));
}

SemanticIndex::Configuration::Configuration(std::vector<URL> roots, std::shared_ptr<const SecureStorage::Context> storage)
    : roots(std::move(roots))
    , storage(std::move(storage))
    , storeDirectory(this->storage ? this->storage->directory().appendingPathComponent("semantic", true) : URL())
    , excludedFolderNames {"node_modules", ".git", "build", ".build", "DerivedData", "Pods", "Carthage",
                           "vendor", "__pycache__", ".venv", "venv", "target", "dist", "Library"}
{
    extraction.maxCharacters = 40'000;
    extraction.maxPDFPages = 20;
    extraction.ocr = false;
    extraction.maxOCRPages = 3;
    extraction.maxFileBytes = 83'886'080;
    isDataless = [](const URL& url) { return DatalessFile::isDataless(url.path()); };
}

SemanticIndex::SemanticIndex(Configuration configuration, Now now, std::function<bool()> isPowerSaving,
                             EmbeddingModels models)
    : m_configuration(std::move(configuration))
    , m_models(models)
    , m_indexEmbedder(std::make_shared<Embedder>(Embedder::indexQueueLabel, Embedder::QualityOfService::utility,
                                                 m_configuration.sentenceEmbeddings, Embedder::Calculate(), models))
    , m_queryEmbedder(std::make_shared<Embedder>(Embedder::queryQueueLabel, Embedder::QualityOfService::userInitiated,
                                                 m_configuration.sentenceEmbeddings, Embedder::Calculate(), models))
    , m_now(now ? std::move(now) : Now(&Clock::now))
    , m_isPowerSaving(std::move(isPowerSaving))
    , m_queue("vf-semantic")
{
    // The sentence model's own length (the stored index records it).
    m_state.sentenceRows.dimension = m_configuration.sentenceEmbeddings ? m_models.sentenceDimension() : 0;
    // Counts the first periodic save from construction, not from some zero time that would make it
    // due at once.
    m_state.lastSave = m_now();
}

SemanticIndex::~SemanticIndex() = default;

URL SemanticIndex::storeURL() const
{
    return m_configuration.storeDirectory.appendingPathComponent("index.sealed");
}

// A row number addresses the same passage in both vector tables. Freed rows are reused first;
// otherwise both tables grow together. With 3 rows and a dimension of 100, a table must hold 300
// values. The new row's content is up to the caller, who fills it in both tables.
int SemanticIndex::allocateRow()
{
    if (!m_state.freeRows.empty()) {
        const int row = m_state.freeRows.back();
        m_state.freeRows.pop_back();
        return row;
    }
    ++m_state.rowCount;
    for (VectorRows* rows : {&m_state.wordRows, &m_state.sentenceRows}) {
        const std::size_t wanted = std::size_t(m_state.rowCount) * std::size_t(rows->dimension);
        if (rows->halves.size() < wanted)
            rows->halves.resize(wanted, 0);
    }
    return m_state.rowCount - 1;
}

void SemanticIndex::store(const IndexedFile::Pending& pending, const std::string& path)
{
    // Removing the old record first returns its rows to the free list, so the new passages can
    // take them, and keeps the document count right when a path is replaced.
    remove(path);
    IndexedFile file {pending.stamp.size, pending.stamp.modified, pending.title, {}, nameTerms(path, pending.title)};
    file.chunks.reserve(pending.chunks.size());
    for (const IndexedFile::Pending::Chunk& chunk : pending.chunks) {
        const int row = allocateRow();
        // A null pointer stands for a passage without that vector. The row is filled even then,
        // because a reused row must not keep another passage's values.
        m_state.wordRows.fillRow(row, chunk.word ? &*chunk.word : nullptr);
        m_state.sentenceRows.fillRow(row, chunk.sentence ? &*chunk.sentence : nullptr);
        file.chunks.push_back(IndexedFile::Chunk {chunk.text, chunk.start, chunk.pages, chunk.terms, chunk.counts,
                                                  chunk.length, row});
    }
    // A document without passages keeps a record, so its stamp marks it as seen, but is not
    // counted as indexed. remove() and adopt() apply the same test; the count would drift if one
    // of them differed.
    if (!file.chunks.empty())
        ++m_state.indexedFileCount;
    m_state.files.insert_or_assign(path, std::move(file));
    ++m_state.unsavedChanges;
}

void SemanticIndex::remove(const std::string& path)
{
    const auto found = m_state.files.find(path);
    if (found == m_state.files.end())
        return;
    // The record is moved out before the erase, since its chunks are still needed to give back
    // their rows.
    IndexedFile file = std::move(found->second);
    m_state.files.erase(found);
    if (!file.chunks.empty())
        --m_state.indexedFileCount;
    for (const IndexedFile::Chunk& chunk : file.chunks) {
        m_state.wordRows.fillRow(chunk.row, nullptr);
        m_state.sentenceRows.fillRow(chunk.row, nullptr);
        m_state.freeRows.push_back(chunk.row);
    }
    ++m_state.unsavedChanges;
}

std::int64_t SemanticIndex::embedderRevision() const
{
    return Embedder::revision(m_models);
}

std::pair<std::int64_t, std::int64_t> SemanticIndex::vectorStorageBytes() const noexcept
{
    // Each stored value is a 16-bit half, hence the factor of 2. Capacity is reported instead of
    // size, so memory that is reserved but unused counts too.
    return {std::int64_t(m_state.wordRows.halves.capacity()) * 2, std::int64_t(m_state.sentenceRows.halves.capacity()) * 2};
}

// Loading and saving

QCoro::Task<void> SemanticIndex::loadIfNeeded()
{
    if (m_state.loaded)
        co_return;
    // A second caller during a load waits for the first one's release instead of reading the store
    // again and adopting it twice.
    if (m_state.loading) {
        co_await m_loadWaiters.waitForRelease();
        co_return;
    }
    m_state.loading = true;
    const URL directory = m_configuration.storeDirectory;
    const std::shared_ptr<const SecureStorage::Context> storage = m_configuration.storage;
    auto read = [directory, storage]() -> std::optional<StoredIndex> {
        // The older, unsealed format is deleted unread.
        SecureStorage::removeLegacy(directory.appendingPathComponent("index.plist"));
        if (!storage)
            return std::nullopt;
        return StoredIndex::read(directory.appendingPathComponent("index.sealed"), *storage);
    };
    const std::optional<StoredIndex> stored = co_await OwnThread::run(std::move(read));
    // The stored vectors are usable only if they come from the same format, embedder revision and
    // settings, with matching lengths, since rows are laid out by dimension. On a mismatch nothing
    // is adopted, and the next update finds every document it scans changed.
    if (stored && stored->version == StoredIndex::currentVersion && stored->revision == embedderRevision()
        && stored->sentences == m_configuration.sentenceEmbeddings
        && stored->wordDimension == m_state.wordRows.dimension
        && (!m_configuration.sentenceEmbeddings || stored->sentenceDimension == m_state.sentenceRows.dimension))
        adopt(*stored);
    m_state.loading = false;
    // Set even when nothing was read or adopted: the index then starts empty, and the load is not
    // tried again. It comes before the release so that waiters resume to a finished load.
    m_state.loaded = true;
    m_loadWaiters.release();
}

void SemanticIndex::adopt(const StoredIndex& stored)
{
    for (const StoredIndex::File& file : stored.files) {
        // A malformed record is dropped on its own. Its path is then unknown to the index, so an
        // update reads that document again.
        if (!file.isValid(stored.wordDimension, stored.sentenceDimension))
            continue;
        const std::string path = file.path.toStdString();
        // Has an effect when the store lists a path twice: the later record wins and the earlier
        // one's rows are freed.
        remove(path);
        // The name terms are not in the store; they are worked out again from path and title, as
        // store() does.
        IndexedFile indexed {file.size, file.modified, file.title, {}, nameTerms(path, file.title)};
        indexed.chunks.reserve(file.chunks.size());
        for (const StoredIndex::Chunk& chunk : file.chunks) {
            const int row = allocateRow();
            const auto word = SemanticPacking::halves(chunk.word);
            const auto sentence = SemanticPacking::halves(chunk.sentence);
            m_state.wordRows.fillRow(row, word ? &*word : nullptr);
            m_state.sentenceRows.fillRow(row, sentence ? &*sentence : nullptr);
            std::vector<std::uint8_t> counts(chunk.counts.begin(), chunk.counts.end());
            indexed.chunks.push_back(IndexedFile::Chunk {chunk.text, chunk.start, PageMark::unpack(chunk.pages),
                                                         SemanticPacking::unpacked(chunk.terms), std::move(counts),
                                                         chunk.length, row});
        }
        if (!indexed.chunks.empty())
            ++m_state.indexedFileCount;
        m_state.files.insert_or_assign(path, std::move(indexed));
    }
}

QCoro::Task<void> SemanticIndex::save()
{
    return m_queue.within<void>([this] { return saveOnQueue(); });
}

QCoro::Task<void> SemanticIndex::saveOnQueue()
{
    // The counter tells whether there is anything to save, not how many documents changed:
    // replacing one document raises it twice, in remove() and in store().
    if (m_state.unsavedChanges < 1)
        co_return;
    const std::shared_ptr<const SecureStorage::Context> storage = m_configuration.storage;
    // The index never makes the storage key (nor tells the user it can't be kept): it seals once
    // a key exists. Without one (no Secret Service) nothing is saved in this run, and never
    // unsealed: the index is built again at the next launch.
    auto hasKey = [storage] { return storage && storage->key(SecureStorage::KeyUse::open).has_value(); };
    if (!co_await OwnThread::run(std::move(hasKey))) {
        // The flag makes this message appear once per index, though each later save comes through
        // here. The unsaved count is left alone, so a save after a key appears still writes.
        if (!std::exchange(m_toldSavingIsOff, true))
            qCInfo(lcContentIndex) << "Saving is off: the content index is kept in memory only";
        co_return;
    }
    // From here to the start of the write nothing is awaited, so the copy is one consistent state.
    // The other thread gets this copy and never touches m_state.
    StoredIndex stored;
    stored.revision = embedderRevision();
    stored.sentences = m_configuration.sentenceEmbeddings;
    stored.wordDimension = m_state.wordRows.dimension;
    if (m_configuration.sentenceEmbeddings)
        stored.sentenceDimension = m_state.sentenceRows.dimension;
    stored.files.reserve(m_state.files.size());
    for (const auto& [path, file] : m_state.files) {
        StoredIndex::File out {QString::fromStdString(path), file.size, file.modified, file.title, {}};
        out.chunks.reserve(file.chunks.size());
        for (const IndexedFile::Chunk& chunk : file.chunks) {
            QByteArray counts(reinterpret_cast<const char*>(chunk.counts.data()), qsizetype(chunk.counts.size()));
            StoredIndex::Chunk packed {chunk.text, chunk.start, PageMark::pack(chunk.pages),
                                       SemanticPacking::packed(chunk.terms), std::move(counts), chunk.length, {}, {}};
            for (auto [rows, into] : {std::pair(&m_state.wordRows, &packed.word),
                                      std::pair(&m_state.sentenceRows, &packed.sentence)}) {
                // A row of zeros is saved as an empty array, and loading passes a null vector for
                // whatever can't be unpacked. Absent vectors therefore take no space in the store.
                if (!rows->rowIsZero(chunk.row))
                    *into = SemanticPacking::packedHalves(rows->halves.data() + std::size_t(chunk.row) * rows->dimension,
                                                          std::size_t(rows->dimension));
            }
            out.chunks.push_back(std::move(packed));
        }
        stored.files.push_back(std::move(out));
    }
    // Cleared before the wait, so changes made during the write are counted afresh. A failure adds
    // the old number back, and a later save tries again.
    const int saved = std::exchange(m_state.unsavedChanges, 0);
    const URL url = storeURL();
    auto write = [stored = std::move(stored), url, storage]() -> QString {
        try {
            stored.write(url, *storage);
            return {};
        } catch (const Error& error) {
            return error.message();
        } catch (const std::exception& error) {
            return QString::fromLocal8Bit(error.what());
        }
    };
    const QString failure = co_await OwnThread::run(std::move(write));
    // A null string, not merely an empty one, stands for success. Exceptions are turned into text
    // inside the thread, so a failed write is logged and does not end an update.
    if (!failure.isNull()) {
        m_state.unsavedChanges += saved;
        qCCritical(lcContentIndex, "Could not save content index: %s", qUtf8Printable(failure));
    }
    // Also moved on after a failure, so an update waits out the interval before retrying instead
    // of trying after each document.
    m_state.lastSave = m_now();
}

QCoro::Task<std::int64_t> SemanticIndex::storeSize()
{
    auto where = [](SemanticIndex& index) { return index.storeURL(); };
    // The address is read on the index's queue, the file's size on another thread. A store that
    // does not exist yet has size 0.
    const URL url = co_await perform(std::move(where));
    auto size = [url]() -> std::int64_t {
        struct stat status {};
        if (::stat(url.path().c_str(), &status) != 0)
            return 0;
        return std::int64_t(status.st_size);
    };
    co_return co_await OwnThread::run(std::move(size));
}

// Single documents

QCoro::Task<void> SemanticIndex::setRoots(std::vector<URL> roots)
{
    // Leaves the records alone: documents outside the new roots go at the next update, when its
    // scan no longer finds them. A pass that is already scanning works on its own copy of the
    // configuration.
    return perform([roots = std::move(roots)](SemanticIndex& index) { index.m_configuration.roots = roots; });
}

QCoro::Task<void> SemanticIndex::forget(URL url)
{
    return perform([url = std::move(url)](SemanticIndex& index) { index.remove(url.lexicallyStandardized().path()); });
}

QCoro::Task<void> SemanticIndex::reset()
{
    return perform([](SemanticIndex& index) { index.resetOnQueue(); });
}

void SemanticIndex::resetOnQueue()
{
    m_state.files.clear();
    m_state.indexedFileCount = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not. Tables, row
    // count and free list must be reset together, or a leftover free row would point past the end
    // of a table.
    std::vector<std::uint16_t>().swap(m_state.wordRows.halves);
    std::vector<std::uint16_t>().swap(m_state.sentenceRows.halves);
    m_state.rowCount = 0;
    m_state.freeRows.clear();
    m_state.unsavedChanges = 0;
    // Nothing is left to load, so a later refresh or update must not read the store into the
    // emptied index.
    m_state.loaded = true;
    ::unlink(storeURL().path().c_str());
}

QCoro::Task<void> SemanticIndex::refresh(URL url, CancelToken token)
{
    return m_queue.within<void>([this, url = std::move(url), token = std::move(token)] {
        return refreshOnQueue(url, token);
    });
}

QCoro::Task<void> SemanticIndex::refreshOnQueue(URL url, CancelToken token)
{
    if (token.isCancelled())
        co_return;
    co_await loadIfNeeded();
    if (token.isCancelled())
        co_return;
    const URL standard = url.lexicallyStandardized();
    const std::string path = standard.path();
    if (!isValidUTF8(path))
        co_return;
    // A copy for the worker thread, so a change of roots in the meantime cannot reach it.
    const Configuration configuration = m_configuration;
    auto look = [standard, configuration]() -> std::pair<bool, std::optional<FileStamp>> {
        struct stat status {};
        const bool package = ::stat(standard.path().c_str(), &status) == 0 && S_ISDIR(status.st_mode)
            && isRtfd(standard.lastPathComponent());
        const bool placeholder = package ? DatalessFile::containsDataless(standard, configuration.isDataless)
                                         : (configuration.isDataless && configuration.isDataless(standard));
        if (placeholder)
            return {true, std::nullopt};
        return {false, SemanticIndex::stamp(standard)};
    };
    const auto [placeholder, stamp] = co_await OwnThread::run(std::move(look));
    // A placeholder's existing record stays as it is, since its content can't be read here to make
    // a better one.
    if (placeholder)
        co_return;
    // No stamp means that the item could not be examined, which is taken as gone: its record is
    // dropped.
    if (!stamp) {
        remove(path);
        co_return;
    }
    // Its worker is asked for here, so that the service is started at the program's priorities.
    TextWorkerClient::Ahead worker;
    if (TextWorkerClient::standardRoute().kind == ReadWorker::Route::Kind::service
        && TextExtractor::readsWithWorker(standard, configuration.extraction))
        worker = co_await startReaderAhead();
    std::optional<IndexedFile::Pending> pending
        = co_await process(standard, *stamp, configuration, m_indexEmbedder, token);
    if (token.isCancelled())
        co_return;
    // No result leaves the earlier record in place. This differs from a result without passages,
    // which replaces it.
    if (pending)
        store(*pending, path);
}

// Processing

namespace {

// What one reading thread makes of a document: its text, its passages and, when no vectors are
// wanted, its record.
struct Reading {
    std::optional<ExtractedText> extracted;
    std::vector<TextChunker::Chunk> chunks;
    QString name;
    std::optional<IndexedFile::Pending> pending;
};

IndexedFile::Pending tally(const ExtractedText& extracted, const std::vector<TextChunker::Chunk>& chunks,
                           const std::vector<PassageEmbedding>& embeddings, const QString& name, FileStamp stamp)
{
    IndexedFile::Pending pending {stamp, extracted.title, {}};
    // Passages and vectors belong together by position; a passage beyond the end of the shorter
    // list is left out.
    const std::size_t paired = std::min(chunks.size(), embeddings.size());
    pending.chunks.reserve(paired);
    for (std::size_t i = 0; i < paired; ++i) {
        const TextChunker::Chunk& chunk = chunks[i];
        IndexedFile::Pending::Chunk out;
        out.text = chunk.text;
        out.start = chunk.start;
        // The map orders terms by hash, so each chunk's terms come out ascending, with counts at
        // the same positions. Two terms with equal hashes are counted as one.
        std::map<std::uint32_t, std::int64_t> tally;
        // The document's name is counted in each passage, so a search for it can match passages
        // that never mention it.
        for (const QString& term : Terms::normalize(name + QLatin1Char(' ') + chunk.text))
            ++tally[Terms::hash(term)];
        for (const auto& [hash, occurrences] : tally) {
            out.terms.push_back(hash);
            // Counts are capped at 255 to fit a byte, while the length keeps the true sum: a term
            // found 300 times is stored as 255 but adds 300 to the length.
            out.counts.push_back(std::uint8_t(std::min<std::int64_t>(occurrences, 255)));
            out.length += occurrences;
        }
        if (!extracted.pageStarts.empty()) {
            for (const TextChunker::Offset& offset : chunk.offsets) {
                const auto page = std::uint32_t(extracted.page(offset.inSource).value_or(1));
                // A mark is made only where the page changes: offsets on pages 3, 3 and 4 give two
                // marks, the first at the start of page 3's text.
                if (out.pages.empty() || out.pages.back().page != page)
                    out.pages.push_back(PageMark {std::uint32_t(offset.inChunk), page});
            }
        }
        if (embeddings[i].word)
            out.word = Half::encode(*embeddings[i].word);
        if (embeddings[i].sentence)
            out.sentence = Half::encode(*embeddings[i].sentence);
        pending.chunks.push_back(std::move(out));
    }
    return pending;
}

} // namespace

QCoro::Task<std::optional<IndexedFile::Pending>> SemanticIndex::process(URL url, FileStamp stamp,
                                                                        Configuration configuration,
                                                                        std::shared_ptr<Embedder> embedder,
                                                                        CancelToken token)
{
    const bool package = isRtfd(url.lastPathComponent());
    auto isPlaceholder = [url, package, predicate = configuration.isDataless] {
        return package ? DatalessFile::containsDataless(url, predicate) : (predicate && predicate(url));
    };
    // Checked before reading, because a placeholder's content is not on this machine. No result
    // tells the caller to leave the existing record alone.
    if (token.isCancelled() || isPlaceholder())
        co_return std::nullopt;
    // One background thread reads, cuts and (without vectors) counts: a hop between threads per
    // step cost more than the work of a small document. The worker a PDF needs inherits the
    // thread's lowered priorities.
    auto read = [url, stamp, configuration, token, counts = !embedder] {
        lowerThreadPriority();
        Reading reading;
        reading.extracted = TextExtractor::extractNow(url, configuration.extraction, token);
        if (!reading.extracted || token.isCancelled())
            return reading;
        reading.chunks = TextChunker::chunks(reading.extracted->text, configuration.chunkSize,
                                             configuration.chunkOverlap, configuration.maxChunksPerFile);
        reading.name = reading.extracted->title
            ? *reading.extracted->title
            : QString::fromStdString(url.deletingPathExtension().lastPathComponent());
        if (counts)
            reading.pending = tally(*reading.extracted, reading.chunks,
                                    std::vector<PassageEmbedding>(reading.chunks.size()), reading.name, stamp);
        return reading;
    };
    Reading reading = co_await OwnThread::run(std::move(read));
    if (!reading.extracted || token.isCancelled()) {
        // Asked again because the file may have become a placeholder during the read, in which
        // case the old record must survive.
        if (isPlaceholder())
            co_return std::nullopt;
        // An unreadable document gets an empty record with its current stamp, so it is not tried
        // again on each pass but only once its stamp changes. A cancelled read also ends here;
        // both callers check the token and discard the result.
        co_return IndexedFile::Pending {stamp, std::nullopt, {}};
    }
    if (reading.pending)
        co_return std::move(reading.pending);
    QStringList passages;
    // Each passage is embedded with the document's name in front, as in "Report. Sales rose", so
    // the vector carries the subject as well as the passage.
    for (const TextChunker::Chunk& chunk : reading.chunks)
        passages.push_back(reading.name + QStringLiteral(". ") + chunk.text);
    std::vector<PassageEmbedding> embeddings = co_await embedder->embed(passages, false, token);
    // Counting moves back to a lowered thread once the vectors are there. Reading and embeddings
    // are moved in, so neither may be used here afterwards.
    auto count = [reading = std::move(reading), embeddings = std::move(embeddings), stamp] {
        lowerThreadPriority();
        return tally(*reading.extracted, reading.chunks, embeddings, reading.name, stamp);
    };
    co_return co_await OwnThread::run(std::move(count));
}

// The update pass

std::chrono::milliseconds SemanticIndex::pause(std::chrono::milliseconds throttle, bool powerSaving) noexcept
{
    // No thermal state on Linux: only the power-saver profile slows the pace.
    return powerSaving ? throttle * 4 : throttle;
}

std::optional<FileStamp> SemanticIndex::stamp(const URL& url)
{
    const std::string path = url.path();
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                &status)
        != 0)
        return std::nullopt;
    const bool package = S_ISDIR(status.stx_mode) && isRtfd(url.lastPathComponent());
    if (!package)
        return FileStamp {std::int64_t(status.stx_size), referenceSeconds(status.stx_mtime)};
    // A package is stamped by its direct contents: sizes are summed, and the newest time wins.
    // Files of 100 and 250 bytes give 350. Editing a file in place leaves the directory's own time
    // unchanged, so that time alone would miss the edit; it serves when no child could be
    // examined.
    std::int64_t size = 0;
    std::optional<double> newest;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* dir = ::fdopendir(fd)) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::optional<struct statx> child = statAt(::dirfd(dir), name.c_str());
                if (!child)
                    continue;
                size = saturatingAdd(size, std::int64_t(child->stx_size));
                const double modified = referenceSeconds(child->stx_mtime);
                newest = newest ? std::max(*newest, modified) : modified;
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    return FileStamp {size, newest.value_or(referenceSeconds(status.stx_mtime))};
}

SemanticIndex::Scan SemanticIndex::scanSync(const Configuration& configuration, const CancelToken& token)
{
    Scan scan;
    Walk walk {configuration, token, scan};
    for (const URL& root : configuration.roots) {
        if (token.isCancelled() || walk.stopped)
            break;
        const std::string path = root.lexicallyStandardized().path();
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            walk.folder(fd, path);
    }
    return scan;
}

SemanticIndex::Scan SemanticIndex::scanPlacesSync(const Configuration& configuration,
                                                  const std::vector<std::string>& places, const CancelToken& token)
{
    Scan scan;
    Walk walk {configuration, token, scan};
    for (const std::string& place : places) {
        if (token.isCancelled() || walk.stopped)
            break;
        for (const URL& root : configuration.roots) {
            const std::string top = root.lexicallyStandardized().path();
            // The character after the root must be a slash, unless the root ends in one. Otherwise
            // "/home/a/Docs2" would pass as lying in "/home/a/Docs".
            const bool inside = place == top
                || (place.size() > top.size() && place.starts_with(top) && (top.ends_with('/') || place[top.size()] == '/'));
            if (!inside)
                continue;
            walk.below(top, place);
            // The first root that contains the place handles it, even if a later one does too. A
            // place outside the roots adds nothing to the scan.
            break;
        }
    }
    return scan;
}

std::vector<URL> SemanticIndex::standardRoots()
{
    return standardRoots(UserFolders::read());
}

std::vector<URL> SemanticIndex::standardRoots(const UserFolders& folders)
{
    const std::string home = URL::lexicalPath(folders.home());
    const auto inside = [](const std::string& path, const std::string& folder) {
        return path == folder || (path.size() > folder.size() && path.starts_with(folder)
                                  && (folder.ends_with('/') || path[folder.size()] == '/'));
    };
    std::vector<URL> roots;
    std::vector<std::string> kept;
    for (UserFolders::Kind kind : {UserFolders::Kind::documents, UserFolders::Kind::desktop, UserFolders::Kind::downloads}) {
        const std::string path = URL::lexicalPath(folders.path(kind));
        struct stat status {};
        if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        // A folder reset to the home folder would make the index read all of it.
        if (inside(home, path))
            continue;
        // A folder equal to or inside one already kept is covered by that root's walk.
        if (std::any_of(kept.begin(), kept.end(), [&](const std::string& root) { return inside(path, root); }))
            continue;
        kept.push_back(path);
        roots.push_back(URL::fileURL(path, true));
    }
    return roots;
}

QCoro::Task<void> SemanticIndex::update(Progress progress, CancelToken token)
{
    return m_queue.within<void>([this, progress = std::move(progress), token = std::move(token)] {
        return updateOnQueue(progress, token);
    });
}

QCoro::Task<void> SemanticIndex::updateOnQueue(Progress progress, CancelToken token)
{
    using Phase = SemanticIndexProgress::Phase;
    // Cancellation ends an update with an exception, whereas refreshOnQueue returns quietly.
    token.throwIfCancelled();
    co_await loadIfNeeded();
    token.throwIfCancelled();
    // A pass started while another is running returns at once, without reporting progress. The
    // flag therefore has to be cleared on the way out, before each throw below and at the end, or
    // later updates would do nothing.
    if (m_state.updating)
        co_return;
    m_state.updating = true;
    const auto report = [&](Phase phase, int processed, int total, std::optional<URL> current = std::nullopt) {
        if (progress)
            progress(SemanticIndexProgress {phase, processed, total, m_state.indexedFileCount, std::move(current)});
    };
    report(Phase::scanning, 0, 0);
    const Configuration scanned = m_configuration;
    auto walk = [scanned, token] {
        lowerThreadPriority();
        return DatalessFile::withoutMaterializing([&] { return scanSync(scanned, token); });
    };
    const Scan scan = co_await OwnThread::run(std::move(walk));
    // A cancelled scan is incomplete. It must not reach the removal step below, which would take
    // unvisited documents for deleted ones.
    if (token.isCancelled()) {
        m_state.updating = false;
        throw Cancelled();
    }
    // Paths are collected first, because remove() erases from the map being looped over.
    std::vector<std::string> gone;
    for (const auto& entry : m_state.files) {
        const std::string& path = entry.first;
        if (!scan.found.contains(path) && !keptAsPlaceholder(path, scan.dataless))
            gone.push_back(path);
    }
    for (const std::string& path : gone)
        remove(path);
    const std::vector<std::pair<std::string, FileStamp>> pending = changedDocuments(scan);
    const int n = int(pending.size());
    // Each document the text worker reads gets a worker of its own, started while the document
    // before it is read, so that its start overlaps that work: nextReader[i] is the first pending
    // document from i on that the worker reads (n for none).
    std::vector<int> nextReader(std::size_t(n) + 1, n);
    if (TextWorkerClient::standardRoute().kind == ReadWorker::Route::Kind::service) {
        // Filled from the back, so each entry can copy the one after it. With four documents of
        // which 1 and 3 need the worker, it becomes 1, 1, 3, 3, 4. On another route each entry
        // stays n and no worker is started ahead.
        for (int i = n - 1; i >= 0; --i)
            nextReader[std::size_t(i)] = TextExtractor::readsWithWorker(URL::fileURL(pending[std::size_t(i)].first),
                                                                        m_configuration.extraction)
                ? i
                : nextReader[std::size_t(i) + 1];
    }
    TextWorkerClient::Ahead ahead;
    bool cancelled = false;
    for (int i = 0; i < n && !cancelled; ++i) {
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        const URL url = URL::fileURL(pending[std::size_t(i)].first);
        report(Phase::indexing, i, n, url);
        // The service gives the oldest waiting worker to the next reading: this document's is
        // started before the next one's when none waits for it yet.
        TextWorkerClient::Ahead current;
        if (nextReader[std::size_t(i)] == i && ahead.waiting())
            current = std::move(ahead);
        else if (nextReader[std::size_t(i)] == i)
            current = co_await startReaderAhead();
        // At most one worker waits ahead, even if its document is several places away. In the
        // example above, the worker for document 1 starts at 0 and the one for 3 starts at 1; at 2
        // it is still waiting, so none is added.
        if (!ahead.waiting() && nextReader[std::size_t(i) + 1] < n)
            ahead = co_await startReaderAhead();
        std::optional<IndexedFile::Pending> record
            = co_await process(url, pending[std::size_t(i)].second, m_configuration, m_indexEmbedder, token);
        // Let go as soon as its document is done, so a worker that was not used, as for a document
        // that turned out to be a placeholder, is not left waiting for the next reading.
        current = {};
        if (token.isCancelled()) {
            cancelled = true;
            break;
        }
        if (record)
            store(*record, pending[std::size_t(i)].first);
        // Bounds what a crash can lose. Documents already saved keep their stamps, so the next
        // pass does not read them again.
        if (m_now() - m_state.lastSave >= std::chrono::seconds(30))
            co_await saveOnQueue();
        const bool powerSaving = m_isPowerSaving && m_isPowerSaving();
        // The pace is worked out anew after each document, so a change of power profile takes
        // effect at once. Cancelling cuts the pause short and ends the loop.
        if (!co_await pauseFor(pause(m_configuration.throttle, powerSaving), token))
            cancelled = true;
    }
    // A worker started for a document this pass does not reach is stopped.
    ahead = {};
    if (cancelled) {
        // What was finished before the cancellation is saved first, so the next pass goes on from
        // there.
        co_await saveOnQueue();
        m_state.updating = false;
        throw Cancelled();
    }
    if (m_state.unsavedChanges >= 1) {
        report(Phase::saving, n, n);
        co_await saveOnQueue();
    }
    report(Phase::done, n, n);
    m_state.updating = false;
}

} // namespace vf
