#pragma once

#include "Browser/FileNode.h"
#include "Browser/ListingUpdate.h"
#include "Media/MediaInfo.h"
#include "Model/FileEntry.h"
#include "Prefs/SortKey.h"

#include <QCollator>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vf {

// A pane's sort order: the choice for folder listings, a separate one for search results (none
// keeps the delivered order), and one comparison rule everywhere: folders first when asked, the
// chosen key in the chosen direction, then display name and path ascending. Main thread, except
// the static operations on snapshots, which read only their arguments.
class BrowserOrdering {
public:
    struct Choice {
        SortKey key = SortKey::name;
        bool ascending = true;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    // An order that can be applied from file entries alone.
    struct Snapshot {
        Choice choice;
        bool foldersFirst = true;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Facts that are not in the entries; all asked on the main thread.
    struct Metadata {
        std::function<std::optional<std::int64_t>(const URL& folder)> folderSize;
        // Sizes of the subfolders by full path (the folder's standardized path, "/", the name).
        std::function<std::unordered_map<std::string, std::int64_t>(const URL& folder)> childFolderSizes;
        std::function<std::optional<MediaInfo>(const FileEntry&)> media;
        std::function<void(const FileEntry&)> requestMedia;
        std::function<std::vector<QString>(const URL&)> tags;
    };

    // Collation keys of the few texts many entries share (kinds, extensions), each made once.
    class TextKeys {
    public:
        const QCollatorSortKey& of(const QString& text);

    private:
        std::unordered_map<QString, QCollatorSortKey> m_keys;
    };

    // One entry's place under a snapshot's order: two places compare like order() with the
    // snapshot's choice (sizes as listed). A view: its keys and path are those it was made from
    // (the name key given, the text keys', the entry's or bytes put in their stead), so it is
    // valid while they are.
    struct Place {
        const NameKey* name = nullptr;
        const QCollatorSortKey* text = nullptr;   // kind or extension
        std::int64_t integer = 0;                 // dates and sizes
        FileEntry::PathPieces path;
        bool folder = false;
    };

    // Providers of one comparison.
    using SizeOf = std::function<std::int64_t(const FileEntry&)>;
    using TagsOf = std::function<std::vector<QString>(const FileEntry&)>;
    using MediaOf = std::function<std::optional<MediaInfo>(const FileEntry&)>;

    BrowserOrdering(Choice choice, std::function<bool()> foldersFirst, Metadata metadata);

    // The choice in force: the result choice (maybe none) while results show, else the folder choice.
    std::optional<Choice> choice() const;
    void choose(Choice choice);
    // Results start with no choice; a second call keeps the result choice.
    void beginResults();
    void endResults();
    bool isShowingResults() const noexcept { return m_isShowingResults; }

    // None without a choice and for keys whose values are not in the entries (size, tags, media).
    std::optional<Snapshot> snapshot() const;

    // Sorts the nodes and their loaded children; gives the nodes whose children changed order,
    // inner ones before the parents that hold them.
    FileNodes sort(FileNodes& nodes);
    // A sort of top-level nodes readied on the main thread: every fact the rule compares is copied
    // out of the nodes and the providers, so that the order can be found on any thread. None
    // when the nodes keep their order (results without a chosen order).
    struct Prepared;
    std::shared_ptr<const Prepared> prepare(const FileNodes& nodes);
    // The prepared nodes' positions in their new order, as sort() orders them; any thread.
    static std::vector<std::size_t> orderOf(const Prepared& prepared);
    // What a prepare of an order with a snapshot holds: that snapshot, how many nodes, and each
    // node's place in the order the nodes were given (views into `prepared`).
    static Snapshot snapshotOf(const Prepared& prepared);
    static std::size_t countOf(const Prepared& prepared);
    static void forEachPlace(const Prepared& prepared, const std::function<void(const Place&)>& visit);
    // Above this many top-level nodes a pane finds a new order away from the main thread.
    static constexpr std::size_t kSynchronousSortLimit = 2000;
    // The comparison the other view modes use, without a pass.
    bool isOrderedBefore(const FileEntry& a, const FileEntry& b) const;

    // The sorted entries with a batch merged in; an entry equal to a listed one goes after it.
    static std::vector<FileEntry> merged(const std::vector<FileEntry>& existing, std::vector<FileEntry> batch,
                                         const Snapshot& snapshot);
    // Each entry with its name's collation key, in the given order.
    static std::vector<KeyedEntry> keyed(std::vector<FileEntry> entries);
    // The collation key an entry is listed with.
    static NameKey nameKeyOf(const FileEntry& entry);
    // The entries with their name keys, sorted by the snapshot (stable).
    static std::vector<KeyedEntry> sorted(std::vector<KeyedEntry> entries, const Snapshot& snapshot);
    static Place placeOf(const KeyedEntry& entry, const Snapshot& snapshot, TextKeys& texts);
    static Place placeOf(const FileEntry& entry, const NameKey& nameKey, const Snapshot& snapshot,
                         TextKeys& texts);
    // True when a comes strictly before b.
    static bool isBefore(const Place& a, const Place& b, const Snapshot& snapshot);

    // The comparison rule: true when a comes strictly before b.
    static bool order(const FileEntry& a, const FileEntry& b, const Choice& choice, bool foldersFirst,
                      const SizeOf& size, const TagsOf& tags, const MediaOf& media);
    // Sorted tag lists compared element by element; a list that starts another comes first.
    static int compareTags(const std::vector<QString>& x, const std::vector<QString>& y);
    // The item's tag names sorted ascending.
    std::vector<QString> tagNames(const FileEntry& entry) const;

private:
    struct Pass;
    struct Providers {
        SizeOf size;
        TagsOf tags;
        MediaOf media;
    };
    void visit(FileNodes& nodes, Pass& pass, const Choice& choice, bool foldersFirst);
    // Asks for what the nodes' values need (media reads, subfolder sizes) and gives the providers
    // of the pass.
    Providers gather(const FileNodes& nodes, Pass& pass, const Choice& choice);

    Choice m_folderChoice;
    std::optional<Choice> m_resultChoice;
    bool m_isShowingResults = false;
    std::function<bool()> m_foldersFirst;
    Metadata m_metadata;
};

} // namespace vf
