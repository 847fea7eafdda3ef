/*
 * Reads file tags from extended attributes, caches them by path and writes them back. On the main
 * thread, lookups answer from the cache at once and queue reads for what is absent or stale;
 * results come back in batches and are announced by a notification. Counts of this store's own
 * writes, noted when a read is asked for, keep an older read from overwriting a newer change. On
 * disk the tags live in a main attribute with colours and a mirror with plain names; reading
 * merges the two, and writing keeps them in step.
 */
#include "Tags/TagStore.h"

#include "Model/FileEntry.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Prefs/Prefs.h"
#include "Support/BinaryPropertyListBudget.h"
#include "Tags/TagPropertyList.h"

#include <QCoreApplication>
#include <QLocale>

#include <cerrno>

#include <sys/xattr.h>

namespace vf {
namespace {

// The path through which an open descriptor (also an O_PATH one) reaches its item's attributes.
std::string descriptorPath(int descriptor)
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// The value of an attribute: none when it is missing or cannot be read, empty bytes when it is
// larger than the store reads. Two calls: the size, then the value.
template<class Get>
std::optional<QByteArray> attributeValue(Get get)
{
    const ssize_t size = get(nullptr, 0);
    if (size < 0)
        return std::nullopt;
    // An oversized value counts as present but empty, which merge treats differently from a
    // missing one.
    if (size == 0 || size > TagStore::maxAttributeBytes)
        return QByteArray();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const ssize_t got = get(bytes.data(), std::size_t(size));
    // The value may change between the two calls. If it has grown past the buffer the second call
    // fails and the result is empty bytes; if it has shrunk, the truncation below drops the unused
    // tail.
    if (got <= 0)
        return QByteArray();
    bytes.truncate(qsizetype(got));
    return bytes;
}

// lgetxattr reads a link's own attributes rather than those of its target.
std::optional<QByteArray> valueAt(const std::string& path, const char* name)
{
    return attributeValue([&](char* buffer, std::size_t size) { return ::lgetxattr(path.c_str(), name, buffer, size); });
}

// Here the link must be followed, since the entry under /proc is itself a link to the open item.
// Going by path also works for an O_PATH descriptor, which fgetxattr rejects.
std::optional<QByteArray> valueThrough(const std::string& descriptorPath, const char* name)
{
    return attributeValue(
        [&](char* buffer, std::size_t size) { return ::getxattr(descriptorPath.c_str(), name, buffer, size); });
}

// A base-10 number with an optional sign and nothing else around it.
std::optional<std::int64_t> colorNumber(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        i = 1;
    }
    // A sign alone is no number. At most 18 digits are taken, leading zeros included, so the sum
    // below cannot overflow 64 bits.
    if (i == text.size() || text.size() - i > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return negative ? -value : value;
}

// The position in the list is the colour number: with "Red" at index 6, "red" gives 6. An unknown
// name gives 0, the same as the label for no colour.
std::int64_t labelColor(const QString& name, const QStringList& labels)
{
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

// Adds the tag unless the list is full, the name is empty or a spelling of it came first.
void appendKept(TagStore::Tags& kept, FinderTag tag)
{
    if (kept.size() >= TagStore::maxTags || tag.name.isEmpty())
        return;
    const QString lowered = tag.name.toLower();
    for (const FinderTag& earlier : kept) {
        if (earlier.name.toLower() == lowered)
            return;
    }
    kept.push_back(std::move(tag));
}

// Blanks around names and empty parts are dropped: "Work, Home,," gives Work and Home.
QStringList mirrorNames(QByteArrayView bytes)
{
    QStringList names;
    for (const QString& part : QString::fromUtf8(bytes).split(u',')) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

QStringList namesForMirror(const TagStore::Tags& tags)
{
    QStringList names;
    for (const FinderTag& tag : tags) {
        // A name with a comma would come back from the mirror as two names, so it is kept out and
        // lives only in the main attribute.
        if (!tag.name.contains(u','))
            names.push_back(tag.name);
    }
    return names;
}

bool sameTags(const TagStore::Tags& a, const TagStore::Tags& b)
{
    return a == b;
}

} // namespace

QString TagStore::Failure::message() const
{
    if (failed.size() == 1)
        return QCoreApplication::translate("TagStore", "The tags of “%1” couldn’t be changed.")
            .arg(displayString(failed.front().lastPathComponent()));
    return QCoreApplication::translate("TagStore", "The tags of %1 items couldn’t be changed.", "plural")
        .arg(QLocale().toString(qlonglong(failed.size())));
}

QString TagStore::Failure::failureReason() const
{
    return QCoreApplication::translate("TagStore", "They’re locked, or you don’t have permission to change them.",
                                       "Why tags couldn’t be changed");
}

TagStore::TagStore(Prefs& preferences, CopyProviders copies, NotificationCenter& notifications, Reader reader,
                   QObject* parent)
    : QObject(parent), m_preferences(preferences), m_notifications(notifications), m_copies(std::move(copies)), m_reader(std::move(reader)),
      m_labels(std::make_shared<Labels>())
{
}

TagStore::~TagStore() = default;

// Changes carry the path in this form, and invalidate builds its folder prefix from it, so cache
// entries must use the same spelling to be found.
std::string TagStore::key(const URL& url)
{
    return url.lexicallyStandardized().path();
}

// --- Reading ---------------------------------------------------------------------------------

TagStore::Tags TagStore::cachedTags(const std::string& path) const
{
    assertMainThread();
    // Answers even from an entry marked stale and never asks for a read, unlike tags.
    const auto found = m_cache.find(path);
    return found == m_cache.end() ? Tags {} : found->second;
}

TagStore::Tags TagStore::tags(const std::string& path)
{
    assertMainThread();
    const auto found = m_cache.find(path);
    if (found != m_cache.end() && !m_stale.contains(path))
        return found->second;
    // A stale entry is still returned while its new read is queued, so the old tags stay in view
    // until the new ones arrive. An unknown path gives no tags for now.
    request(path);
    return found == m_cache.end() ? Tags {} : found->second;
}

void TagStore::prefetch(const std::string& path)
{
    assertMainThread();
    if (m_cache.contains(path) && !m_stale.contains(path))
        return;
    request(path);
}

void TagStore::load(const std::vector<FileEntry>& entries)
{
    assertMainThread();
    // request refreshes the labels only when no read is outstanding, so they are refreshed here
    // for requests that join others.
    refreshLabels();
    // Entries already in the cache are requested too, which picks up tags changed elsewhere.
    for (const FileEntry& entry : entries)
        request(entry.locationKey());
}

void TagStore::refreshLabels()
{
    // Fetched before the lock is taken, so the lock covers only the assignment.
    const QStringList labels = FinderTag::systemLabels();
    std::lock_guard guard(m_labels->lock);
    m_labels->names = labels;
}

void TagStore::request(const std::string& path)
{
    // One outstanding request per path is enough; the entry goes when its result arrives.
    if (m_requestedSince.contains(path))
        return;
    if (m_requestedSince.empty())
        refreshLabels();
    const auto changes = m_tagChanges.find(path);
    // Notes how often this store has written the file so far, for keep to compare with the count
    // at arrival.
    m_requestedSince[path] = changes == m_tagChanges.end() ? 0 : changes->second;
    reads().request(path);
}

BatchedReads<TagStore::Tags>& TagStore::reads()
{
    if (!m_reads) {
        // Captures the shared labels and a copy of the reader instead of the store, so a batch
        // does not depend on the store still existing.
        auto read = [labels = m_labels, reader = m_reader](std::vector<std::string> paths) {
            QStringList names;
            {
                // The names are copied under the lock and the reader runs without it, so slow file
                // access does not hold up refreshLabels on the main thread.
                std::lock_guard guard(labels->lock);
                names = labels->names;
            }
            return reader(paths, names);
        };
        auto arrive = [self = QPointer<TagStore>(this)](Results results) {
            if (self)
                self->arrived(std::move(results));
        };
        m_reads = std::make_unique<BatchedReads<Tags>>(std::move(read), std::move(arrive));
    }
    return *m_reads;
}

void TagStore::arrived(Results results)
{
    // Checked before the new results go in, so the cache can pass the limit by the size of a
    // batch. Paths dropped here are read again when next asked for.
    if (m_cache.size() > maxCachedPaths) {
        m_cache.clear();
        m_stale.clear();
    }
    std::unordered_map<std::string, std::int64_t> requestCounts;
    std::vector<std::string> again;
    for (const auto& [path, tags] : results) {
        // Taken out before keep runs, for two reasons: keep clears the write counts only when
        // nothing is outstanding, and the repeated requests below would otherwise be ignored as
        // duplicates.
        if (const auto found = m_requestedSince.find(path); found != m_requestedSince.end()) {
            requestCounts.emplace(path, found->second);
            m_requestedSince.erase(found);
        }
        if (m_readAgain.erase(path) > 0)
            again.push_back(path);
    }
    const bool changed = keep(results, requestCounts);
    if (changed)
        m_notifications.post(QLatin1String(tagsLoaded), this);
    // Paths invalidated during their read still get its result as a stopgap. They are marked stale
    // only now, because keep removes the mark.
    for (const auto& path : again) {
        m_stale.insert(path);
        request(path);
    }
}

bool TagStore::keep(const Results& results, const std::unordered_map<std::string, std::int64_t>& requestCounts)
{
    bool changed = false;
    for (const auto& [path, tags] : results) {
        const auto written = m_tagChanges.find(path);
        const auto requested = requestCounts.find(path);
        // A missing count means 0 on both sides. If a read was asked for at 0 and took then raised
        // the count to 1, the two differ and the result is dropped.
        const std::int64_t writes = written == m_tagChanges.end() ? 0 : written->second;
        const std::int64_t asked = requested == requestCounts.end() ? 0 : requested->second;
        if (writes != asked)
            continue;   // this store wrote the file's tags after the read was asked for
        // A path new to the cache starts as an empty list, so a first read that finds no tags does
        // not count as a change.
        auto& cached = m_cache[path];
        if (!sameTags(cached, tags))
            changed = true;
        cached = tags;
        m_stale.erase(path);
    }
    // Counts matter only to outstanding reads. Clearing them earlier would break the comparison: a
    // request noted at 2 would meet a count of 0 and its valid result would be lost.
    if (m_requestedSince.empty())
        m_tagChanges.clear();
    return changed;
}

void TagStore::invalidate(const std::optional<URL>& folder)
{
    assertMainThread();
    // Only a read already under way may have seen the old state. A request still waiting will read
    // the current one and needs no repeat.
    const auto underWay = [this](const std::string& path) { return m_reads && m_reads->isUnderWay(path); };
    if (!folder) {
        // Without a folder everything is forgotten at once, while entries inside a given folder
        // are only marked stale and keep answering until their new read arrives.
        m_cache.clear();
        m_stale.clear();
        for (const auto& [path, count] : m_requestedSince) {
            if (underWay(path))
                m_readAgain.insert(path);
        }
        return;
    }
    std::string prefix = key(*folder);
    // The slash keeps "/a/b" from matching "/a/bc". The root already ends in one; a second would
    // match no path. The folder's own entry is not covered by the prefix.
    if (prefix != "/")
        prefix += '/';
    for (const auto& [path, tags] : m_cache) {
        if (path.starts_with(prefix))
            m_stale.insert(path);
    }
    for (const auto& [path, count] : m_requestedSince) {
        if (path.starts_with(prefix) && underWay(path))
            m_readAgain.insert(path);
    }
}

void TagStore::reread(const std::vector<std::string>& paths)
{
    assertMainThread();
    for (const std::string& path : paths) {
        if (m_cache.contains(path))
            m_stale.insert(path);
        // request would ignore a path whose read is under way, so a second read is noted for when
        // the first arrives.
        if (m_reads && m_reads->isUnderWay(path))
            m_readAgain.insert(path);
        else
            request(path);
    }
}

namespace {
QCoro::Task<void> nothingToWaitFor()
{
    co_return;
}
} // namespace

QCoro::Task<void> TagStore::settled()
{
    // Without a reader nothing was ever requested, so a task that finishes at once is returned and
    // no reader is created just for waiting.
    if (!m_reads)
        return nothingToWaitFor();
    return m_reads->settled();
}

// --- The attribute ---------------------------------------------------------------------------

TagStore::Results TagStore::readAll(const std::vector<std::string>& paths, const QStringList& labels)
{
    // Each path gets an entry, even one without tags, so that arrived can close its request and
    // keep can cache the empty answer.
    Results results;
    for (const auto& path : paths)
        results.insert_or_assign(path, read(path, labels));
    return results;
}

namespace {

// The stale-mirror mark matters only when the attribute and its mirror are both there.
template<class Value>
TagStore::Tags mergedFrom(const Value& value, const QStringList& labels)
{
    const std::optional<QByteArray> stored = value(TagStore::attribute);
    const std::optional<QByteArray> names = value(TagStore::mirrorAttribute);
    const std::optional<QByteArray> stale = stored && names ? value(TagStore::staleMirrorAttribute) : std::nullopt;
    return TagStore::merge(stored, names, labels, stale);
}

} // namespace

TagStore::Tags TagStore::read(const std::string& path, const QStringList& labels)
{
    return mergedFrom([&path](const char* name) { return valueAt(path, name); }, labels);
}

// Reads the item that is open, even if its path has meanwhile been given to another.
TagStore::Tags TagStore::readDescriptor(int descriptor, const QStringList& labels)
{
    const std::string through = descriptorPath(descriptor);
    return mergedFrom([&through](const char* name) { return valueThrough(through, name); }, labels);
}

TagStore::Tags TagStore::parse(QByteArrayView bytes, const QStringList& labels)
{
    // The budget is checked before the decoder sees the bytes; a refused value reads as no tags.
    if (!BinaryPropertyListBudget::permitsDecoding(bytes))
        return {};
    const auto entries = TagPropertyList::readStrings(bytes);
    if (!entries)
        return {};
    Tags kept;
    for (const QString& entry : *entries) {
        if (kept.size() >= maxTags)
            break;
        FinderTag tag {entry, 0};
        // The last line feed separates name and colour: "Work", a line feed and "4" give Work with
        // colour 4. With "9" the number is out of range, so the whole entry stays the name and its
        // colour is looked up by label.
        const qsizetype lineFeed = entry.lastIndexOf(u'\n');
        const auto number = lineFeed < 0 ? std::nullopt : colorNumber(QStringView(entry).mid(lineFeed + 1));
        if (number && *number >= 0 && *number <= 7) {
            tag.name = entry.left(lineFeed);
            tag.color = *number;
        } else {
            tag.color = labelColor(entry, labels);
        }
        appendKept(kept, std::move(tag));
    }
    return kept;
}

TagStore::Tags TagStore::merge(const std::optional<QByteArray>& attributeBytes,
                               const std::optional<QByteArray>& mirrorBytes, const QStringList& labels,
                               const std::optional<QByteArray>& staleMirror)
{
    Tags stored = attributeBytes ? parse(*attributeBytes, labels) : Tags {};
    if (!mirrorBytes)
        return stored;
    // A write cut off before it reached the mirror: the attribute is the newer of the two.
    if (attributeBytes && staleMirror && *staleMirror == *mirrorBytes)
        return stored;
    const QStringList names = mirrorNames(*mirrorBytes);
    // When both agree, the main attribute wins, since it alone has colours and names with commas.
    // Such names are left out of the comparison because the mirror never holds them.
    if (attributeBytes && names == namesForMirror(stored))
        return stored;
    // Otherwise the mirror decides which tags there are and the attribute only lends its colours.
    // Stored Red 6 and Work 4 with a mirror of "Work,Home" give Work 4 and Home, coloured by its
    // label or 0; Red is gone.
    Tags tags;
    for (const QString& name : names) {
        FinderTag tag {name, labelColor(name, labels)};
        for (const FinderTag& known : stored) {
            if (known.name.compare(name, Qt::CaseInsensitive) == 0) {
                tag.color = known.color;
                break;
            }
        }
        appendKept(tags, std::move(tag));
    }
    return tags;
}

QByteArray TagStore::encode(const Tags& tags)
{
    std::vector<QString> entries;
    entries.reserve(tags.size());
    for (const FinderTag& tag : tags)
        entries.push_back(tag.name + u'\n' + QString::number(tag.color));
    return TagPropertyList::writeStrings(entries);
}

QByteArray TagStore::mirror(const Tags& tags)
{
    return namesForMirror(tags).join(u',').toUtf8();
}

void TagStore::write(const Tags& tags, int descriptor)
{
    const std::string through = descriptorPath(descriptor);
    const QByteArray bytes = encode(tags);
    const QByteArray names = mirror(tags);
    // Both old values are read before anything is written: the attribute's to restore it if the
    // mirror fails, the mirror's to tell whether it changes and to fill the mark.
    const std::optional<QByteArray> previous = valueThrough(through, attribute);
    const std::optional<QByteArray> previousNames = valueThrough(through, mirrorAttribute);
    // The attribute first: only it holds colours and names with a comma. A mirror that changes
    // is marked stale before, so a crash between the two writes leaves the attribute's new state
    // rather than the old names (without a mirror the attribute is read alone anyway).
    const bool namesChange = previousNames != std::optional<QByteArray>(names);
    const bool marked = namesChange && previousNames;
    // The mark is a copy of the old mirror, and merge ignores the mirror only while the two are
    // equal. Once the new mirror is in place the mark no longer matches, so being cut off before
    // its removal does not hide the new names.
    if (marked
        && ::setxattr(through.c_str(), staleMirrorAttribute, previousNames->constData(),
                      std::size_t(previousNames->size()), 0) != 0)
        throw PosixError(errno);
    const auto unmark = [&] {
        if (marked)
            ::removexattr(through.c_str(), staleMirrorAttribute);
    };
    if (::setxattr(through.c_str(), attribute, bytes.constData(), std::size_t(bytes.size()), 0) != 0) {
        // Saved first, because the clean-up makes further system calls that can overwrite errno.
        const int failure = errno;
        unmark();
        throw PosixError(failure);
    }
    if (namesChange && ::setxattr(through.c_str(), mirrorAttribute, names.constData(), std::size_t(names.size()), 0) != 0) {
        const int failure = errno;
        // Never leave the attribute and its mirror telling two stories.
        if (previous)
            ::setxattr(through.c_str(), attribute, previous->constData(), std::size_t(previous->size()), 0);
        else
            ::removexattr(through.c_str(), attribute);
        unmark();
        throw PosixError(failure);
    }
    unmark();
}

} // namespace vf
