/*
 * Reads a notebook's table of contents from a store, finds that table among file names and matches
 * names against its entries. Both read, for bytes, and open, for a file, check the size first and
 * then parse on an own thread. There readStore builds the store and the OneNoteContents and turns
 * an exception into a value, which unwrapped throws again in the waiting coroutine. The
 * constructor collects the children through childrenOf and sorts them by key before it keeps their
 * entries.
 */
#include "OneNote/OneNoteContents.h"

#include "Files/FileReadSource.h"
#include "OneNote/OneStore.h"
#include "Support/Collation.h"
#include "Support/OwnThread.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <variant>

namespace vf {

namespace {

constexpr std::uint32_t rootRole = 1;
constexpr std::uint32_t colorLimit = 0x1000000;

// The text after a name's last dot, lower-cased; empty for none or a leading dot alone.
QString extensionOf(const QString& name)
{
    // The dot must come after the last slash and at least one more character, and must not end the
    // name: "x.one" gives "one", while ".one", "a/.one", "a.b/c" and "x." give nothing.
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype slash = name.lastIndexOf(u'/');
    if (dot <= slash + 1 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

// A value of another kind counts as absent, so an odd colour or key does not make the whole table
// unreadable.
std::optional<std::uint64_t> integerOf(const PropertySet& set, std::uint32_t id)
{
    const auto found = set.values.find(id);
    if (found == set.values.end() || found->second.kind != PropertyValue::Kind::integer)
        return std::nullopt;
    return found->second.integer;
}

[[noreturn]] void malformed()
{
    throw OneStoreError(OneStoreError::Case::malformed);
}

struct Child {
    OneNoteContents::Entry entry;
    std::uint64_t key = 0;
};

// Follows the layout's root to its object space, the live revision, the root object and the list
// of child ids. A link that leads nowhere is malformed, but a store without a live revision simply
// has no children.
std::vector<Child> childrenOf(OneStore& store)
{
    const StoreLayout layout = store.layout();
    const auto space = layout.spaces.find(layout.root);
    if (space == layout.spaces.end())
        malformed();
    const std::optional<Revision> revision = store.liveRevision(space->second);
    if (!revision)
        return {};
    const auto root = revision->roots.find(rootRole);
    if (root == revision->roots.end())
        malformed();
    const StoredObject* object = revision->objects.find(root->second);
    if (!object)
        malformed();
    std::vector<Child> children;
    for (const ExtendedGUID& id : store.properties(*object).objects(OneNoteContents::childrenProperty)) {
        const StoredObject* child = revision->objects.find(id);
        if (!child)
            malformed();
        const PropertySet set = store.properties(*child);
        // A child without a name is left out, not treated as an error.
        std::optional<QString> name = set.text(OneNoteContents::nameProperty);
        // The notebook's recycle bin folder, spelt exactly so.
        if (!name || *name == u"OneNote_RecycleBin")
            continue;
        // The limit is checked on the 64-bit value, before narrowing: 0xFFFFFF is kept, while
        // 0x100000001 gives no colour instead of being cut down to 1.
        std::optional<std::uint32_t> color;
        if (const auto stored = integerOf(set, OneNoteContents::colorProperty); stored && *stored < colorLimit)
            color = std::uint32_t(*stored);
        // A missing key becomes the largest value, so children with the keys 5, none and 2 come
        // out as 2, 5, none.
        const std::uint64_t key =
            integerOf(set, OneNoteContents::orderProperty).value_or(std::numeric_limits<std::uint64_t>::max());
        children.push_back(Child{{std::move(*name), color}, key});
    }
    return children;
}

// An outcome carried back from an own thread, whose body must not throw.
using Outcome = std::variant<OneNoteContents, std::exception_ptr>;

// Calls open inside the try block, so a failure to build the store is carried back like a failure
// to parse it. The store lives only until its entries have been taken out.
template<class Open>
Outcome readStore(Open open)
{
    try {
        OneStore store = open();
        return Outcome(std::in_place_index<0>, OneNoteContents(store));
    } catch (...) {
        return Outcome(std::in_place_index<1>, std::current_exception());
    }
}

OneNoteContents unwrapped(Outcome outcome)
{
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    return std::move(std::get<0>(outcome));
}

QCoro::Task<OneNoteContents> readDescriptor(int descriptor)
{
    auto work = [descriptor] { return readStore([descriptor] { return OneStore(descriptor, StoredGUID::contents); }); };
    Outcome outcome = co_await OwnThread::run(std::move(work));
    co_return unwrapped(std::move(outcome));
}

} // namespace

// Goes by the name alone, in any letter case; an entry called just ".one" has no extension and is
// not a section.
bool OneNoteContents::Entry::isSection() const
{
    return extensionOf(name) == u"one";
}

OneNoteContents::OneNoteContents(OneStore& store)
{
    store.resetSpent();
    std::vector<Child> children;
    try {
        children = childrenOf(store);
    } catch (const ByteCursor::Truncated&) {
        malformed();
    }
    // Equal keys keep their stored order; a child without a key goes last.
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.key < b.key; });
    entries.reserve(children.size());
    for (Child& child : children)
        entries.push_back(std::move(child.entry));
}

// Extensions arrive here in lower case, so fileExtension has to be lower case as well. The usual
// name wins wherever it stands in the list; sorting decides only between several other candidates.
std::optional<std::size_t> OneNoteContents::pick(const QStringList& names)
{
    std::vector<std::size_t> candidates;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (extensionOf(names[i]) == fileExtension)
            candidates.push_back(std::size_t(i));
    }
    if (candidates.empty())
        return std::nullopt;
    const QString usual = fileName.toString().toLower();
    for (const std::size_t candidate : candidates) {
        if (names[qsizetype(candidate)].toLower() == usual)
            return candidate;
    }
    if (candidates.size() == 1)
        return candidates.front();
    std::size_t best = candidates.front();
    // The strict comparison keeps the earlier of two names that compare equal.
    for (const std::size_t candidate : candidates) {
        if (Collation::localizedStandardCompare(names[qsizetype(candidate)], names[qsizetype(best)]) < 0)
            best = candidate;
    }
    return best;
}

// The result has the length and order of names. With the entries "A.one", "b.one" and "a.ONE", the
// names "a.one" and "c.one" give 0 and none.
std::vector<std::optional<std::size_t>> OneNoteContents::positions(const QStringList& names) const
{
    QHash<QString, std::size_t> indices;
    // insert() keeps the last value given; the first of equal names counts, so walk backwards.
    for (std::size_t i = entries.size(); i-- > 0;)
        indices.insert(entries[i].name.toLower(), i);
    std::vector<std::optional<std::size_t>> out;
    out.reserve(std::size_t(names.size()));
    for (const QString& name : names) {
        const auto found = indices.constFind(name.toLower());
        out.push_back(found == indices.constEnd() ? std::nullopt : std::optional(*found));
    }
    return out;
}

// A size of exactly byteLimit is still accepted. The bytes move into the work itself, which keeps
// them in place for the inner lambda that refers to them.
QCoro::Task<OneNoteContents> OneNoteContents::read(QByteArray data)
{
    if (data.size() > byteLimit)
        throw OneStoreError(OneStoreError::Case::tooLarge);
    auto work = [data = std::move(data)] { return readStore([&data] { return OneStore(data, StoredGUID::contents); }); };
    Outcome outcome = co_await OwnThread::run(std::move(work));
    co_return unwrapped(std::move(outcome));
}

// Cancellation is checked before the size, so a cancelled call for an oversized file reports the
// cancellation.
QCoro::Task<OneNoteContents> OneNoteContents::open(std::shared_ptr<const FileReadSource> source, CancelToken token)
{
    token.throwIfCancelled();
    if (source->size() > byteLimit)
        throw OneStoreError(OneStoreError::Case::tooLarge);
    auto body = [](int descriptor) { return readDescriptor(descriptor); };
    co_return co_await source->read(std::move(body), std::move(token));
}

} // namespace vf
