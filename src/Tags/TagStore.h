#pragma once

#include "Copies/CopyProviders.h"
#include "Files/FileIdentity.h"
#include "Platform/Error.h"
#include "Platform/URL.h"
#include "Support/BatchedReads.h"
#include "Support/Waiters.h"
#include "Tags/FinderTag.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vf {

class FileEntry;
class NotificationCenter;
class Prefs;
class UndoManager;

// The tags of files: read in per-disk batches off the main thread into a cache with stale marks,
// and changed one job after another with undo. On disk the tags are the binary property list of
// the desktop's tag attribute, mirrored as the comma-separated names that other programs of the
// free desktops read. Instance operations run on the main thread; the static ones anywhere.
class TagStore final : public QObject {
    Q_OBJECT
public:
    using Tags = std::vector<FinderTag>;
    using Results = std::unordered_map<std::string, Tags>;
    // Reads the tags of a batch of paths; runs on a reading thread.
    using Reader = std::function<Results(const std::vector<std::string>& paths, const QStringList& labels)>;
    // The value of "urls" in "VellFilesTagsChanged".
    using URLList = std::vector<URL>;

    static constexpr char tagsLoaded[] = "VellFilesTagsLoaded";
    static constexpr char tagsChanged[] = "VellFilesTagsChanged";
    static constexpr char attribute[] = "user.com.apple.metadata:_kMDItemUserTags";
    static constexpr char mirrorAttribute[] = "user.xdg.tags";
    // Set for the time of a write whose names change: the mirror's bytes from before it. While the
    // mirror still holds them, the attribute is the newer of the two.
    static constexpr char staleMirrorAttribute[] = "user.dev.vellfiles.staleTagMirror";
    static constexpr char recentTagsKey[] = "recentTags";
    static constexpr std::int64_t maxAttributeBytes = 65'536;
    static constexpr std::size_t maxTags = 100;
    static constexpr std::size_t maxCachedPaths = 20'000;
    static constexpr qsizetype maxRecentTags = 30;

    // The files whose change failed, in the caller's order.
    class Failure final : public Error {
    public:
        explicit Failure(std::vector<URL> failed) : failed(std::move(failed)) {}
        std::vector<URL> failed;
        QString message() const override;
        QString failureReason() const;
    };

    // Loads and changes are posted on `notifications`.
    TagStore(Prefs& preferences, CopyProviders copies, NotificationCenter& notifications,
             Reader reader = &TagStore::readAll, QObject* parent = nullptr);
    ~TagStore() override;

    // Where the store posts its loads and changes.
    NotificationCenter& notifications() const noexcept { return m_notifications; }

    // The key of a location: its lexically standardized path (a FileEntry's locationKey).
    static std::string key(const URL& url);

    // --- Reading -------------------------------------------------------------------------------

    // The cached tags; never reads, ignores stale marks.
    Tags cachedTags(const URL& url) const { return cachedTags(key(url)); }
    Tags cachedTags(const std::string& path) const;
    // The cached tags when fresh; otherwise asks for a read and answers what is cached meanwhile.
    Tags tags(const URL& url) { return tags(key(url)); }
    Tags tags(const std::string& path);
    // Asks for a read of every entry without one outstanding; settled() tells when they landed.
    void load(const std::vector<FileEntry>& entries);
    // Asks for a read unless fresh tags are cached, as a shown item's cell would.
    void prefetch(const std::string& path);
    // A shown folder's tags are read with its listing up to this many items; the items of a
    // bigger one ask for theirs as they are drawn (the cache keeps no more than a few such folders).
    static constexpr std::size_t maxReadWithListing = 5'000;
    // Marks what lies below the folder (everything without one) as needing a fresh read.
    void invalidate(const std::optional<URL>& folder);
    // Reads the items' tags again now (keys as key() gives them), as when another program
    // changed them; a read already under way for one is followed by another.
    void reread(const std::vector<std::string>& paths);
    // Ends when no read of the store waits or runs.
    QCoro::Task<void> settled();

    // The tags of each path, an empty list for a path without any.
    static Results readAll(const std::vector<std::string>& paths, const QStringList& labels);
    // The tags of the item at the path, a final symbolic link not followed.
    static Tags read(const std::string& path, const QStringList& labels);
    // The tags of an item open as a descriptor (an O_PATH one will do).
    static Tags readDescriptor(int descriptor, const QStringList& labels);
    // The tags the attribute's bytes hold.
    static Tags parse(QByteArrayView bytes, const QStringList& labels);
    // The tags from the attribute and its mirror, when the mirror is there: another program that
    // changed the mirror without the attribute has the last word on the names, and a name keeps
    // the attribute's colour where it has one. A mirror that still holds the stale mark's bytes
    // was not written yet by the write that wrote the attribute: the attribute holds.
    static Tags merge(const std::optional<QByteArray>& attributeBytes, const std::optional<QByteArray>& mirrorBytes,
                      const QStringList& labels, const std::optional<QByteArray>& staleMirror = std::nullopt);
    // The attribute's bytes for the tags.
    static QByteArray encode(const Tags& tags);
    // The mirror's bytes: the names joined by ",", names that hold a "," left out.
    static QByteArray mirror(const Tags& tags);
    // Writes the tags to an item open as a descriptor (an O_PATH one will do): the attribute, then
    // the mirror when its names change (marked stale meanwhile); when the mirror cannot be written
    // the attribute is put back as it was. Throws PosixError.
    static void write(const Tags& tags, int descriptor);

    // --- Editing -------------------------------------------------------------------------------

    // Removes the tag from every taggable file when all have it, else adds it to all. Throws
    // Failure naming the files whose change failed, after recording the others.
    QCoro::Task<void> toggle(FinderTag tag, std::vector<URL> urls, UndoManager* undo);
    // Removes the tags whose lowercased names are in `removing` and adds the cleaned names.
    QCoro::Task<void> update(std::vector<URL> urls, QStringList adding, QSet<QString> removing, UndoManager* undo);
    // Links, items inside read-only copies and anything but files and folders (FIFOs, sockets,
    // devices, which a tag write must never open) cannot be tagged.
    static bool canTag(const FileEntry& entry, const CopyProviders& copies);
    static bool canTag(const URL& onDisk, const CopyProviders& copies);
    // Recent names first (colour 0), then the standard tags.
    Tags suggestions() const;
    void forget(const QString& name);
    // The name as stored: line breaks become single spaces, blanks at the ends go.
    static QString clean(const QString& name);

private:
    struct Change {
        URL url;
        std::string path;
        std::optional<FileIdentity> identity;
        Tags before;
        Tags after;
    };
    struct Applied {
        std::vector<Change> changes;
        std::vector<URL> failed;
        QStringList added;
    };
    // One queued change: later changes wait until it is done.
    struct Link {
        bool done = false;
        Waiters waiters;
    };
    struct Labels {
        mutable std::mutex lock;
        QStringList names;
    };

    void request(const std::string& path);
    void refreshLabels();
    BatchedReads<Tags>& reads();
    void arrived(Results results);
    bool keep(const Results& results, const std::unordered_map<std::string, std::int64_t>& requestCounts);

    QCoro::Task<Applied> afterPrevious(std::function<Applied()> job);
    static QCoro::Task<Applied> chained(std::shared_ptr<Link> previous, std::shared_ptr<Link> mine,
                                        std::function<Applied()> job);
    static QCoro::Task<void> finish(QPointer<TagStore> self, QCoro::Task<Applied> job, UndoManager* undo);
    static QCoro::Task<void> restore(QPointer<TagStore> self, std::vector<Change> changes);
    void took(const std::vector<Change>& changes);
    void registerUndo(std::vector<Change> changes, UndoManager* undo);
    void remember(const QStringList& added);
    QStringList recentNames() const;

    static Applied toggling(const FinderTag& tag, const std::vector<URL>& urls, const CopyProviders& copies,
                            const QStringList& labels);
    static Applied updating(const std::vector<URL>& urls, const QStringList& adding, const QSet<QString>& removing,
                            const CopyProviders& copies, const QStringList& labels);
    static Applied writeAll(const std::vector<std::pair<URL, Tags>>& pairs, const CopyProviders& copies,
                            const QStringList& labels);
    static Applied restoring(const std::vector<Change>& changes, const CopyProviders& copies, const QStringList& labels);
    static std::int64_t colorForNew(const QString& name, const QStringList& labels);

    Prefs& m_preferences;
    NotificationCenter& m_notifications;
    CopyProviders m_copies;
    Reader m_reader;
    std::shared_ptr<Link> m_lastChange;
    std::unordered_map<std::string, Tags> m_cache;
    std::unordered_set<std::string> m_stale;
    std::unordered_map<std::string, std::int64_t> m_tagChanges;
    std::unordered_map<std::string, std::int64_t> m_requestedSince;
    std::unordered_set<std::string> m_readAgain;
    std::shared_ptr<Labels> m_labels;
    std::unique_ptr<BatchedReads<Tags>> m_reads;
};

} // namespace vf
