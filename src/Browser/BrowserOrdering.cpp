/*
 * Orders files by a chosen key and direction, optionally with folders first, then by display name
 * and path. The values to compare are computed once per item into a Keyed, and keyedOrder sorts
 * positions of these instead of the items. sort walks a node tree level by level, taking sizes,
 * tags and media values from providers through a shared Pass, while sorted and merged handle plain
 * entries under a fixed Snapshot. prepare copies what a sort needs out of the nodes, and orderOf
 * rebuilds the keys from that copy alone. order states the same rule for a single pair.
 */
#include "Browser/BrowserOrdering.h"

#include "Browser/OffMain.h"
#include "Support/Collation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <cmath>
#include <unordered_set>

namespace vf {

namespace {

// Needs nothing but operator<. Two values where neither is less count as equal, so 3 and 5 give
// -1, and 5 and 5 give 0.
template<class T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Media values come from readers as doubles: a NaN or infinity would make the order
// inconsistent (undefined behaviour for the sort), so it counts as missing.
double finiteOrMissing(std::optional<double> value)
{
    return value && std::isfinite(*value) ? *value : -1.0;
}

// Missing info, a missing field and a key that is not a media key all give -1. That lies below a
// real 0, so items without a value come first in ascending order and last in descending order.
double mediaValue(SortKey key, const std::optional<MediaInfo>& info)
{
    if (!info)
        return -1.0;
    switch (key) {
    case SortKey::dimensions:
        return finiteOrMissing(info->pixels());
    case SortKey::width:
        return info->width ? double(*info->width) : -1.0;
    case SortKey::height:
        return info->height ? double(*info->height) : -1.0;
    case SortKey::duration:
        return finiteOrMissing(info->duration);
    default:
        return -1.0;
    }
}

int compareDates(const std::optional<FileEntry::Date>& a, const std::optional<FileEntry::Date>& b)
{
    // A missing date is the distant past.
    return threeWay(a.value_or(FileEntry::Date::min()), b.value_or(FileEntry::Date::min()));
}

// An unknown size counts as 0, so such a file ties with an empty one and the tie-break decides.
// Folders of unknown size get -1 from the size providers instead and sort below both.
std::int64_t plainSize(const FileEntry& entry)
{
    return entry.size().value_or(0);
}

std::string standardizedPath(const URL& url)
{
    return url.lexicallyStandardized().path();
}

// The tick count of a missing date is the smallest there is, so comparing these integers gives the
// same order as compareDates.
std::int64_t dateValue(const std::optional<FileEntry::Date>& date)
{
    return date.value_or(FileEntry::Date::min()).time_since_epoch().count();
}

// One item's values for the comparison rule, computed once before sorting many items: the same
// order as BrowserOrdering::order, without collating the same text again at every comparison.
// The keys belong to the node, the entry's record or the pass's text keys.
struct Keyed {
    bool folder = false;
    const NameKey* name = nullptr;
    const QCollatorSortKey* text = nullptr;   // kind or extension keys
    std::int64_t integer = 0;                 // dates and sizes
    double real = 0;                          // media values
    std::vector<QString> tags;
    FileEntry::PathPieces path;   // compared last
};

// Fills the one value that the chosen key compares and leaves the others at their defaults, so two
// Keyed can be compared only if both were made for the same key. Without a provider a size comes
// from the entry itself, tags are empty and media values are -1, which leaves tags and media to
// the tie-break. The result points into entry, name and texts, and all three must outlive it.
Keyed keyed(const FileEntry& entry, const NameKey& name, const BrowserOrdering::Choice& choice,
            BrowserOrdering::TextKeys& texts, const BrowserOrdering::SizeOf& size,
            const BrowserOrdering::TagsOf& tags, const BrowserOrdering::MediaOf& media)
{
    Keyed k {entry.isFolder(), &name, nullptr, 0, 0, {}, entry.pathPieces()};
    switch (SortKey::Value(choice.key)) {
    case SortKey::name:
        break;
    case SortKey::modified:
        k.integer = dateValue(entry.modified());
        break;
    case SortKey::created:
        k.integer = dateValue(entry.created());
        break;
    case SortKey::added:
        k.integer = dateValue(entry.added());
        break;
    case SortKey::size:
        k.integer = size ? size(entry) : plainSize(entry);
        break;
    case SortKey::kind:
        k.text = &texts.of(entry.kind());
        break;
    case SortKey::tags:
        if (tags)
            k.tags = tags(entry);
        break;
    case SortKey::dimensions:
    case SortKey::width:
    case SortKey::height:
    case SortKey::duration:
        k.real = mediaValue(choice.key, media ? media(entry) : std::nullopt);
        break;
    case SortKey::fileExtension:
        k.text = &texts.of(displayString(entry.url().pathExtension()));
        break;
    }
    return k;
}

// The rule without its tie-break: negative, zero or positive.
int chosenOrder(const Keyed& a, const Keyed& b, const BrowserOrdering::Choice& choice, bool foldersFirst)
{
    // Returns before the direction is applied, so folders lead in descending order too.
    if (foldersFirst && a.folder != b.folder)
        return a.folder ? -1 : 1;
    int c = 0;
    switch (SortKey::Value(choice.key)) {
    case SortKey::name:
        c = a.name->compare(*b.name);
        break;
    case SortKey::kind:
    case SortKey::fileExtension:
        c = a.text->compare(*b.text);
        break;
    case SortKey::tags:
        c = BrowserOrdering::compareTags(a.tags, b.tags);
        break;
    case SortKey::dimensions:
    case SortKey::width:
    case SortKey::height:
    case SortKey::duration:
        c = threeWay(a.real, b.real);
        break;
    default:
        c = threeWay(a.integer, b.integer);
        break;
    }
    // For sizes 10 and 20, c is -1: ascending puts a first, while descending turns it into 1 and
    // puts b first. A 0 stays 0, so ties reach the tie-break in both directions.
    return choice.ascending ? c : -c;
}

// The tie-break, ascending whatever the direction: display name, then path.
bool tieBefore(const Keyed& a, const Keyed& b)
{
    const int byName = a.name->compare(*b.name);
    if (byName != 0)
        return byName < 0;
    return a.path < b.path;
}

bool keyedBefore(const Keyed& a, const Keyed& b, const BrowserOrdering::Choice& choice, bool foldersFirst)
{
    const int c = chosenOrder(a, b, choice, foldersFirst);
    return c != 0 ? c < 0 : tieBefore(a, b);
}

// The positions of the keys in their stable order under the rule.
std::vector<std::size_t> keyedOrder(const std::vector<Keyed>& keys, const BrowserOrdering::Choice& choice,
                                    bool foldersFirst)
{
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Items already in order (a list sorted again after its filter was cleared) cost one pass.
    const auto before = [&](std::size_t x, std::size_t y) { return keyedBefore(keys[x], keys[y], choice, foldersFirst); };
    if (std::is_sorted(order.begin(), order.end(), before))
        return order;
    // By the chosen key first, then each run of ties by the tie-break, unless the run already is
    // in that order (as after a sort by name): most items then compare their names once.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        return chosenOrder(keys[x], keys[y], choice, foldersFirst) < 0;
    });
    const auto tie = [&](std::size_t x, std::size_t y) { return tieBefore(keys[x], keys[y]); };
    // After the first sort equal keys lie side by side, so comparing with the first of a run finds
    // its end. Sizes 10, 10, 20 make a run of two and a run of one. Since chosenOrder includes the
    // folder rule, a run does not mix folders and files when folders go first.
    for (auto run = order.begin(); run != order.end();) {
        auto end = std::next(run);
        while (end != order.end() && chosenOrder(keys[*run], keys[*end], choice, foldersFirst) == 0)
            ++end;
        if (end - run > 1 && !std::is_sorted(run, end, tie))
            std::stable_sort(run, end, tie);
        run = end;
    }
    return order;
}

// Sorts items stably by the rule; `entryOf` gives an item's entry and `nameKeyOf` its name key.
template<class T, class EntryOf, class NameKeyOf>
void keyedSort(std::vector<T>& items, EntryOf entryOf, NameKeyOf nameKeyOf, const BrowserOrdering::Choice& choice,
               bool foldersFirst, const BrowserOrdering::SizeOf& size, const BrowserOrdering::TagsOf& tags,
               const BrowserOrdering::MediaOf& media)
{
    BrowserOrdering::TextKeys texts;
    std::vector<Keyed> keys;
    keys.reserve(items.size());
    // Each Keyed stores the addresses of what entryOf and nameKeyOf return, so both must return
    // references to lasting objects, not temporaries.
    for (const auto& item : items)
        keys.push_back(keyed(entryOf(item), nameKeyOf(item), choice, texts, size, tags, media));
    const std::vector<std::size_t> order = keyedOrder(keys, choice, foldersFirst);
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // Moving starts only once the order is final, because the keys point into the items. From here
    // on they must not be read.
    for (std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

const FileEntry& entryOfKeyed(const KeyedEntry& keyed)
{
    return keyed.entry;
}

const NameKey& nameKeyOfKeyed(const KeyedEntry& keyed)
{
    return keyed.nameKey;
}

} // namespace

// What one sort has learned so far, shared by all levels of the tree: folder sizes by path, tag
// names by URL, the parents whose child sizes were fetched, and the nodes whose children changed
// order. The functions made by gather refer to it, so it must outlive them.
struct BrowserOrdering::Pass {
    std::unordered_map<std::string, std::int64_t> sizes;
    std::unordered_map<URL, std::vector<QString>> tags;
    std::unordered_set<URL> parents;
    FileNodes changedParents;
};

BrowserOrdering::BrowserOrdering(Choice choice, std::function<bool()> foldersFirst, Metadata metadata)
    : m_folderChoice(choice)
    , m_foldersFirst(std::move(foldersFirst))
    , m_metadata(std::move(metadata))
{
}

// Empty while results are shown and no order was chosen for them; sort then leaves the nodes in
// the order they came in, and prepare returns null.
std::optional<BrowserOrdering::Choice> BrowserOrdering::choice() const
{
    if (m_isShowingResults)
        return m_resultChoice;
    return m_folderChoice;
}

// Results have a choice of their own, so ordering them leaves the folder's choice untouched for
// when the results end.
void BrowserOrdering::choose(Choice choice)
{
    if (m_isShowingResults)
        m_resultChoice = choice;
    else
        m_folderChoice = choice;
}

void BrowserOrdering::beginResults()
{
    // A repeated call while results are shown keeps the order already chosen for them.
    if (m_isShowingResults)
        return;
    m_resultChoice.reset();
    m_isShowingResults = true;
}

void BrowserOrdering::endResults()
{
    m_isShowingResults = false;
    m_resultChoice.reset();
}

std::optional<BrowserOrdering::Snapshot> BrowserOrdering::snapshot() const
{
    auto current = choice();
    // A snapshot is applied without providers, so it is given only for keys whose values the entry
    // itself carries. Folder sizes, tags and media values come from m_metadata, and for those keys
    // there is none.
    if (!current || current->key.isMedia() || current->key == SortKey::size || current->key == SortKey::tags)
        return std::nullopt;
    return Snapshot {*current, m_foldersFirst ? m_foldersFirst() : true};
}

// Must agree with keyedBefore, so a change to one belongs in the other as well. It collates texts
// and calls the providers at every comparison, which suits single pairs; for many items the Keyed
// path does that work once per item.
bool BrowserOrdering::order(const FileEntry& a, const FileEntry& b, const Choice& choice, bool foldersFirst,
                            const SizeOf& size, const TagsOf& tags, const MediaOf& media)
{
    if (foldersFirst && a.isFolder() != b.isFolder())
        return a.isFolder();
    int c = 0;
    switch (SortKey::Value(choice.key)) {
    case SortKey::name:
        c = Collation::localizedStandardCompare(a.displayName(), b.displayName());
        break;
    case SortKey::modified:
        c = compareDates(a.modified(), b.modified());
        break;
    case SortKey::created:
        c = compareDates(a.created(), b.created());
        break;
    case SortKey::added:
        c = compareDates(a.added(), b.added());
        break;
    case SortKey::size:
        c = size ? threeWay(size(a), size(b)) : threeWay(plainSize(a), plainSize(b));
        break;
    case SortKey::kind:
        c = Collation::localizedStandardCompare(a.kind(), b.kind());
        break;
    case SortKey::tags:
        c = tags ? compareTags(tags(a), tags(b)) : 0;
        break;
    case SortKey::dimensions:
    case SortKey::width:
    case SortKey::height:
    case SortKey::duration: {
        const double x = mediaValue(choice.key, media ? media(a) : std::nullopt);
        const double y = mediaValue(choice.key, media ? media(b) : std::nullopt);
        c = threeWay(x, y);
        break;
    }
    case SortKey::fileExtension:
        c = Collation::localizedStandardCompare(displayString(a.url().pathExtension()),
                                                displayString(b.url().pathExtension()));
        break;
    }
    // Descending turns the test round rather than the final result, so equal values still go on to
    // the ascending tie-break.
    if (c != 0)
        return choice.ascending ? c < 0 : c > 0;
    // The tie-break is ascending whatever the direction, and total: equal names fall back to paths.
    const int byName = Collation::localizedStandardCompare(a.displayName(), b.displayName());
    if (byName != 0)
        return byName < 0;
    return a.url().path() < b.url().path();
}

// Compares tag by tag, and when one list is the start of the other the shorter goes first: Blue
// comes before Blue, Red, and an untagged item before a tagged one. Both lists should already be
// sorted, as tagNames returns them.
int BrowserOrdering::compareTags(const std::vector<QString>& x, const std::vector<QString>& y)
{
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int c = Collation::localizedStandardCompare(x[i], y[i]);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return threeWay(x.size(), y.size());
}

std::vector<QString> BrowserOrdering::tagNames(const FileEntry& entry) const
{
    std::vector<QString> names = m_metadata.tags ? m_metadata.tags(entry.url()) : std::vector<QString> {};
    // Sorted so that the order in which the tags are stored does not matter: Red, Blue and Blue,
    // Red compare as equal.
    std::stable_sort(names.begin(), names.end(), [](const QString& p, const QString& q) {
        return Collation::localizedStandardCompare(p, q) < 0;
    });
    return names;
}

// Sorts the nodes and their loaded descendants in place and returns the nodes whose direct
// children changed order. A change in the top level itself is not reported, and without a choice
// nothing is moved.
FileNodes BrowserOrdering::sort(FileNodes& nodes)
{
    auto current = choice();
    if (!current)
        return {};
    Pass pass;
    const bool foldersFirst = m_foldersFirst ? m_foldersFirst() : true;
    visit(nodes, pass, *current, foldersFirst);
    // A member of a local variable is not moved implicitly on return, so without the move the list
    // would be copied.
    return std::move(pass.changedParents);
}

void BrowserOrdering::visit(FileNodes& nodes, Pass& pass, const Choice& choice, bool foldersFirst)
{
    const Providers providers = gather(nodes, pass, choice);
    // The lambdas spell out their reference return types; a deduced type would return copies, and
    // the keys would point at temporaries.
    keyedSort(
        nodes, [](const std::shared_ptr<FileNode>& node) -> const FileEntry& { return node->entry; },
        [](const std::shared_ptr<FileNode>& node) -> const NameKey& { return node->nameKey(); }, choice,
        foldersFirst, providers.size, providers.tags, providers.media);
    for (const auto& node : nodes) {
        if (!node->children)
            continue;
        // Works on a copy so that the old order is still there to compare with. The comparison
        // looks at this level's pointers only: if just a grandchild list changes, its own parent
        // is reported and this node is not. Deeper nodes are added before the ones above them.
        FileNodes children = *node->children;
        visit(children, pass, choice, foldersFirst);
        if (children != *node->children)
            pass.changedParents.push_back(node);
        node->children = std::move(children);
    }
}

BrowserOrdering::Providers BrowserOrdering::gather(const FileNodes& nodes, Pass& pass, const Choice& choice)
{
    // Asks for the media of all nodes before the sort reads any; an item whose info is still
    // absent sorts as missing.
    if (choice.key.isMedia() && m_metadata.requestMedia) {
        for (const auto& node : nodes)
            m_metadata.requestMedia(node->entry);
    }
    if (choice.key == SortKey::size && m_metadata.childFolderSizes) {
        for (const auto& node : nodes) {
            if (!node->entry.isDirectory())
                continue;
            URL parent = node->entry.url().deletingLastPathComponent();
            // The insert succeeds once per parent, so a hundred folders in the same directory cost
            // one call for their sizes. Search results may come from many parents, and each is
            // asked once.
            if (!pass.parents.insert(parent).second)
                continue;
            for (auto& [path, bytes] : m_metadata.childFolderSizes(parent))
                pass.sizes[path] = bytes;
        }
    }
    SizeOf size = [this, &pass](const FileEntry& entry) -> std::int64_t {
        if (!entry.isDirectory())
            return plainSize(entry);
        // Paths are standardized so that different spellings of one folder share an entry; a size
        // filled in from childFolderSizes is found only if its path is spelled this way too.
        const std::string path = standardizedPath(entry.url());
        auto it = pass.sizes.find(path);
        if (it != pass.sizes.end())
            return it->second;
        std::optional<std::int64_t> known = m_metadata.folderSize ? m_metadata.folderSize(entry.url()) : std::nullopt;
        // An unknown size is stored as well, so the folder is not asked for again in this pass. At
        // -1 it sorts below an empty file.
        const std::int64_t bytes = known.value_or(-1);
        pass.sizes.emplace(path, bytes);
        return bytes;
    };
    TagsOf tags = [this, &pass](const FileEntry& entry) -> std::vector<QString> {
        auto it = pass.tags.find(entry.url());
        if (it != pass.tags.end())
            return it->second;
        return pass.tags.emplace(entry.url(), tagNames(entry)).first->second;
    };
    return Providers {std::move(size), std::move(tags), m_metadata.media};
}

// A sort's facts copied out of the nodes: the keys point into the copies, never into a node.
// Each item is three words, its name's bytes in a shared buffer and its folder's path once: the
// main thread waits while they are written, and fresh pages cost microseconds each on some
// machines (full keys with a path string per item were most of a 1,000,000-file sort's stall).
// The pool builds the full keys from them.
struct BrowserOrdering::Prepared {
    struct Item {
        // holds(choice.key) tells which of the three is stored, so the code that writes this field
        // and the code that reads it must both go by it. Sorts by name or tags leave it 0.
        std::int64_t value = 0;        // the integer, the real's bits or the text key's address
        // An offset rather than a view, because tails may move its bytes when it grows. At 32 bits
        // it can address 4 GiB of text within one part.
        std::uint32_t tail = 0;        // the path's last piece: tails[tail, tail + tailSize)
        std::uint32_t tailSize = 0;
        std::uint32_t head = 0;        // the path's first piece: heads[head]
        bool folder = false;
    };
    // The items of a run of nodes, written by one thread.
    struct Part {
        std::vector<NameKey> names;
        std::vector<Item> items;
        std::deque<std::string> heads;           // stay put as more are added
        std::string tails;
        std::vector<std::vector<QString>> tags;  // by item, when sorting by tags
    };
    Choice choice;
    bool foldersFirst = true;
    // Items store addresses of keys in here, so these must stay in place for as long as the items
    // are read.
    TextKeys texts;
    std::vector<Part> parts;
};

namespace {

enum class Holds { integer, real, text };

// Name and tags also fall under integer, where the value stays 0 and is not used: their comparison
// reads the name key or the tag list.
Holds holds(SortKey key)
{
    switch (SortKey::Value(key)) {
    case SortKey::kind:
    case SortKey::fileExtension:
        return Holds::text;
    case SortKey::dimensions:
    case SortKey::width:
    case SortKey::height:
    case SortKey::duration:
        return Holds::real;
    default:
        return Holds::integer;
    }
}

// Keys whose facts are all in the node: no provider, no shared text keys, so runs of nodes can
// be copied side by side while the main thread waits.
bool copiesApart(SortKey key)
{
    return key == SortKey::name || key == SortKey::modified || key == SortKey::created || key == SortKey::added;
}

constexpr std::size_t kPreparedRun = std::size_t(1) << 15;

} // namespace

// Copies one level of nodes and does not descend into children. Positions in the copy match
// positions in nodes, so an order computed from it fits only that same list. Returns null when
// there is no choice.
std::shared_ptr<const BrowserOrdering::Prepared> BrowserOrdering::prepare(const FileNodes& nodes)
{
    const auto current = choice();
    if (!current)
        return nullptr;
    auto prepared = std::make_shared<Prepared>();
    prepared->choice = *current;
    prepared->foldersFirst = m_foldersFirst ? m_foldersFirst() : true;
    // May be local because the providers are called only while copying; what they return is stored
    // in the parts.
    Pass pass;
    const Providers providers = gather(nodes, pass, *current);
    const Holds kind = holds(current->key);
    const auto copy = [&](std::size_t begin, std::size_t end, Prepared::Part& part) {
        part.names.reserve(end - begin);
        part.items.reserve(end - begin);
        part.tails.reserve((end - begin) * 16);
        std::string_view lastHead;   // the node's own bytes the last head was copied from
        for (std::size_t i = begin; i < end; ++i) {
            const FileNode& node = *nodes[i];
            const NameKey& name = part.names.emplace_back(node.nameKey());
            Keyed k = vf::keyed(node.entry, name, *current, prepared->texts, providers.size, providers.tags,
                                providers.media);
            // Siblings share their folder's path: compared by where it lies first, copied once.
            if (part.heads.empty() || k.path.head.data() != lastHead.data() || k.path.head.size() != lastHead.size()) {
                // The same folder path may lie at another address, so the text is compared before
                // a head is added. Either way lastHead moves on to the new bytes, and the next
                // siblings pass on the pointer test alone.
                if (part.heads.empty() || part.heads.back() != k.path.head)
                    part.heads.emplace_back(k.path.head);
                lastHead = k.path.head;
            }
            Prepared::Item item;
            // The double's bits are kept exactly and turned back before comparing; as integers
            // they would not sort like the doubles. A text key is stored as the address of the
            // shared key in prepared->texts.
            if (kind == Holds::text)
                item.value = std::int64_t(reinterpret_cast<std::intptr_t>(k.text));
            else if (kind == Holds::real)
                item.value = std::bit_cast<std::int64_t>(k.real);
            else
                item.value = k.integer;
            // Taken before the append, so it marks where this piece will start: pieces of 5 and 7
            // bytes get offsets 0 and 5.
            item.tail = std::uint32_t(part.tails.size());
            item.tailSize = std::uint32_t(k.path.tail.size());
            item.head = std::uint32_t(part.heads.size() - 1);
            item.folder = k.folder;
            part.tails.append(k.path.tail);
            part.items.push_back(item);
            // Filled for a sort by tags only, so the list is either empty or matches items one to
            // one, which orderOf relies on.
            if (current->key == SortKey::tags)
                part.tags.push_back(std::move(k.tags));
        }
    };
    if (copiesApart(current->key)) {
        // Rounds up: 70,000 nodes need 3 parts, the last with 4,464 nodes, and no nodes need none.
        // All parts exist before the copying starts, so the vector does not grow under the threads
        // and each range writes to its own part, found from where it begins.
        prepared->parts.resize((nodes.size() + kPreparedRun - 1) / kPreparedRun);
        inParallel(nodes.size(), kPreparedRun, 5, [&](std::size_t begin, std::size_t end) {
            copy(begin, end, prepared->parts[begin / kPreparedRun]);
        });
    } else {
        // The other keys fill shared text keys or go through the pass and the providers, so they
        // are copied in one run on the calling thread.
        copy(0, nodes.size(), prepared->parts.emplace_back());
    }
    return prepared;
}

// Reads nothing but prepared, so later changes to the nodes do not affect it. The parts are
// consecutive runs, and numbering their items straight through gives back the positions the nodes
// had. The rebuilt keys point into prepared, which must stay alive until the order is returned.
std::vector<std::size_t> BrowserOrdering::orderOf(const Prepared& prepared)
{
    std::vector<Keyed> keys;
    std::size_t count = 0;
    for (const Prepared::Part& part : prepared.parts)
        count += part.items.size();
    keys.reserve(count);
    const Holds kind = holds(prepared.choice.key);
    for (const Prepared::Part& part : prepared.parts) {
        const std::string_view tails = part.tails;
        for (std::size_t i = 0; i < part.items.size(); ++i) {
            const Prepared::Item& item = part.items[i];
            Keyed& k = keys.emplace_back();
            k.folder = item.folder;
            k.name = &part.names[i];
            if (kind == Holds::text)
                k.text = reinterpret_cast<const QCollatorSortKey*>(std::intptr_t(item.value));
            else if (kind == Holds::real)
                k.real = std::bit_cast<double>(item.value);
            else
                k.integer = item.value;
            if (!part.tags.empty())
                k.tags = part.tags[i];
            k.path = FileEntry::PathPieces {part.heads[item.head], tails.substr(item.tail, item.tailSize)};
        }
    }
    return keyedOrder(keys, prepared.choice, prepared.foldersFirst);
}

// The rule as it stood when prepare ran, even if the choice has changed since. Unlike snapshot, it
// also answers for sizes, tags and media.
BrowserOrdering::Snapshot BrowserOrdering::snapshotOf(const Prepared& prepared)
{
    return Snapshot {prepared.choice, prepared.foldersFirst};
}

std::size_t BrowserOrdering::countOf(const Prepared& prepared)
{
    std::size_t count = 0;
    for (const Prepared::Part& part : prepared.parts)
        count += part.items.size();
    return count;
}

// Visits the items in the order the nodes had, not in sorted order. A Place has no field for media
// values or tags, so comparing places suits the other keys. Its pointers and path lead into
// prepared and end with it.
void BrowserOrdering::forEachPlace(const Prepared& prepared, const std::function<void(const Place&)>& visit)
{
    const bool text = holds(prepared.choice.key) == Holds::text;
    for (const Prepared::Part& part : prepared.parts) {
        const std::string_view tails = part.tails;
        for (std::size_t i = 0; i < part.items.size(); ++i) {
            const Prepared::Item& item = part.items[i];
            Place place;
            place.name = &part.names[i];
            place.text = text ? reinterpret_cast<const QCollatorSortKey*>(std::intptr_t(item.value)) : nullptr;
            place.integer = text ? 0 : item.value;
            place.path = FileEntry::PathPieces {part.heads[item.head], tails.substr(item.tail, item.tailSize)};
            place.folder = item.folder;
            visit(place);
        }
    }
}

bool BrowserOrdering::isOrderedBefore(const FileEntry& a, const FileEntry& b) const
{
    Choice current = m_folderChoice;
    // Results without a chosen order fall back to the folder's choice here, since a comparison
    // needs some rule; sort would leave such results alone.
    if (m_isShowingResults && m_resultChoice)
        current = *m_resultChoice;
    const bool foldersFirst = m_foldersFirst ? m_foldersFirst() : true;
    // There is no pass to remember values, so the providers are asked at each call. An unknown
    // folder size is -1, as it is in a sort.
    SizeOf size = [this](const FileEntry& entry) -> std::int64_t {
        if (!entry.isDirectory())
            return plainSize(entry);
        auto known = m_metadata.folderSize ? m_metadata.folderSize(entry.url()) : std::nullopt;
        return known.value_or(-1);
    };
    TagsOf tags = [this](const FileEntry& entry) { return tagNames(entry); };
    return order(a, b, current, foldersFirst, size, tags, m_metadata.media);
}

// existing must already be in the snapshot's order, since only the batch is sorted before the two
// are walked side by side. With a, c listed and d, b arriving, the batch becomes b, d and the
// result is a, b, c, d.
std::vector<FileEntry> BrowserOrdering::merged(const std::vector<FileEntry>& existing, std::vector<FileEntry> batch,
                                               const Snapshot& snapshot)
{
    std::vector<KeyedEntry> listed = keyed(existing);
    std::vector<KeyedEntry> added = sorted(keyed(std::move(batch)), snapshot);
    TextKeys texts;
    std::vector<FileEntry> result;
    result.reserve(listed.size() + added.size());
    std::size_t e = 0;
    std::size_t n = 0;
    // Places are made as the walk reaches each entry, once.
    std::optional<Place> listedPlace;
    std::optional<Place> addedPlace;
    while (e < listed.size() && n < added.size()) {
        if (!listedPlace)
            listedPlace = placeOf(listed[e], snapshot, texts);
        if (!addedPlace)
            addedPlace = placeOf(added[n], snapshot, texts);
        // The new entry goes first only when strictly before: ties keep the listed one first.
        if (isBefore(*addedPlace, *listedPlace, snapshot)) {
            result.push_back(std::move(added[n++].entry));
            // The place points into the entry just moved away, so it is dropped and made anew for
            // the next one. The other side's place is still good and is kept.
            addedPlace.reset();
        } else {
            result.push_back(std::move(listed[e++].entry));
            listedPlace.reset();
        }
    }
    // At most one of these two loops has anything left to do, and what is left is already in
    // order.
    for (; e < listed.size(); ++e)
        result.push_back(std::move(listed[e].entry));
    for (; n < added.size(); ++n)
        result.push_back(std::move(added[n].entry));
    return result;
}

std::vector<KeyedEntry> BrowserOrdering::keyed(std::vector<FileEntry> entries)
{
    std::vector<KeyedEntry> result;
    result.reserve(entries.size());
    for (FileEntry& entry : entries) {
        // The key is made before the entry is moved, as afterwards its name could no longer be
        // read.
        NameKey key = nameKeyOf(entry);
        result.push_back(KeyedEntry {std::move(entry), std::move(key)});
    }
    return result;
}

NameKey BrowserOrdering::nameKeyOf(const FileEntry& entry)
{
    // Most names are printable ASCII without a backslash, shown as they are: their text is put in
    // a string the thread keeps instead of two made and freed per entry. The key is the same.
    const std::string& name = entry.name();
    // Bytes of a multi-byte character fail this test whether char is signed or not: they are
    // either negative or above 0x7f. Each remaining byte is exactly one QChar, so the byte count
    // can serve as the text length below.
    const bool plain = !entry.unusualDisplayName() && std::ranges::all_of(name, [](char c) {
        return c >= 0x20 && c < 0x7f && c != '\\';
    });
    if (!plain)
        return NameKey::of(entry.displayName());
    // One string per thread, so threads making keys at the same time do not write into each
    // other's text.
    thread_local QString text;
    text.resize(qsizetype(name.size()));
    QChar* out = text.data();
    for (const char c : name)
        *out++ = QLatin1Char(c);
    return NameKey::of(text);
}

// Uses no providers: a folder's size is the one in its own entry, and tags and media leave all
// items tied, to be ordered by name and path.
std::vector<KeyedEntry> BrowserOrdering::sorted(std::vector<KeyedEntry> entries, const Snapshot& snapshot)
{
    keyedSort(entries, entryOfKeyed, nameKeyOfKeyed, snapshot.choice, snapshot.foldersFirst, {}, {}, {});
    return entries;
}

BrowserOrdering::Place BrowserOrdering::placeOf(const KeyedEntry& entry, const Snapshot& snapshot, TextKeys& texts)
{
    return placeOf(entry.entry, entry.nameKey, snapshot, texts);
}

// The Place refers to nameKey, to the entry's path and, for kind and extension, to a key in texts,
// so it must not outlive them. Media values and tags are not carried over.
BrowserOrdering::Place BrowserOrdering::placeOf(const FileEntry& entry, const NameKey& nameKey,
                                                const Snapshot& snapshot, TextKeys& texts)
{
    const Keyed k = ::vf::keyed(entry, nameKey, snapshot.choice, texts, {}, {}, {});
    return Place {&nameKey, k.text, k.integer, k.path, k.folder};
}

// Both places must have been made for the snapshot's key. They may come from different TextKeys,
// because the text keys are compared by content and not by address.
bool BrowserOrdering::isBefore(const Place& a, const Place& b, const Snapshot& snapshot)
{
    const auto view = [](const Place& place) {
        return Keyed {place.folder, place.name, place.text, place.integer, 0, {}, place.path};
    };
    return keyedBefore(view(a), view(b), snapshot.choice, snapshot.foldersFirst);
}

// Items with the same kind or extension share one key, so the text is collated once however many
// items have it. Callers keep the address, so adding keys must not move those already in the map.
const QCollatorSortKey& BrowserOrdering::TextKeys::of(const QString& text)
{
    auto it = m_keys.find(text);
    if (it == m_keys.end())
        it = m_keys.emplace(text, Collation::sortKey(text)).first;
    return it->second;
}

} // namespace vf
