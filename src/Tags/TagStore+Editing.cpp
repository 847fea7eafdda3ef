/*
 * Changes the tags of files on disk and keeps the list of recently used names. A change starts on
 * the main thread, which packs copies of everything the job needs and queues it behind the
 * previous change, so that each job reads what the one before it wrote. The job runs on its own
 * thread and returns the files it changed and those that failed. Back on the main thread the
 * cache, the undo step and the recent names are brought up to date. Undo and redo send their work
 * through the same queue.
 */
#include "Tags/TagStore.h"

#include "FileOps/FileOps.h"
#include "Files/ChosenFile.h"
#include "Model/FileEntry.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QVariant>

#include <sys/stat.h>

namespace vf {
namespace {

// Modes from lstat describe a link itself, so a symbolic link fails this test even when it points
// to a regular file.
bool isTaggableMode(mode_t mode)
{
    return S_ISREG(mode) || S_ISDIR(mode);
}

// Names that differ only in case count as one tag, whatever their colours.
bool containsIgnoringCase(const TagStore::Tags& tags, const QString& name)
{
    for (const FinderTag& tag : tags) {
        if (tag.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Cleaned names, no empty ones, the first spelling of a name with its colour.
TagStore::Tags cleaned(const TagStore::Tags& tags)
{
    TagStore::Tags result;
    QSet<QString> seen;
    for (const FinderTag& tag : tags) {
        const QString name = TagStore::clean(tag.name);
        // Duplicates are judged after cleaning: "Red" followed by a line feed with colour 6, then
        // "red" with colour 0, leaves one tag "Red" with colour 6.
        if (name.isEmpty() || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        result.push_back(FinderTag {name, tag.color});
    }
    return result;
}

} // namespace

QString TagStore::clean(const QString& name)
{
    // Every newline character (line feed to carriage return, NEL, the line and paragraph
    // separators) becomes one space; blanks at both ends go.
    QString joined = name;
    for (QChar& c : joined) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    // A name of blanks alone ends with begin equal to end and comes back empty; callers drop such
    // names. Blanks inside a name stay, so a carriage return and line feed between two words
    // become two spaces.
    qsizetype begin = 0;
    qsizetype end = joined.size();
    while (begin < end && joined[begin].isSpace())
        ++begin;
    while (end > begin && joined[end - 1].isSpace())
        --end;
    return joined.mid(begin, end - begin);
}

bool TagStore::canTag(const FileEntry& entry, const CopyProviders& copies)
{
    if (entry.isSymlink() || !(entry.isRegular() || entry.isDirectory()))
        return false;
    return !copies.contains(entry.url());
}

bool TagStore::canTag(const URL& onDisk, const CopyProviders& copies)
{
    // lstat does not follow a link at the end of the path, and a path that no longer exists is
    // refused as well.
    struct stat status {};
    if (::lstat(onDisk.path().c_str(), &status) != 0 || !isTaggableMode(status.st_mode))
        return false;
    return !copies.contains(onDisk);
}

// Only names of standard tags bring a colour: if the label at index 6 is "Red", then "red" gives
// 6. Any other name starts with colour 0.
std::int64_t TagStore::colorForNew(const QString& name, const QStringList& labels)
{
    for (const FinderTag& tag : FinderTag::standard(labels)) {
        if (tag.name.compare(name, Qt::CaseInsensitive) == 0)
            return tag.color;
    }
    return 0;
}

// --- Jobs, off the main thread ---------------------------------------------------------------

TagStore::Applied TagStore::toggling(const FinderTag& tag, const std::vector<URL>& urls, const CopyProviders& copies,
                                     const QStringList& labels)
{
    // Two passes are needed, because whether to add or remove depends on all files. If one of two
    // files lacks the tag, both end up with it; only when both have it do both lose it.
    std::vector<std::pair<URL, Tags>> current;
    bool allHave = true;
    for (const URL& url : urls) {
        if (!canTag(url, copies))
            continue;
        Tags tags = read(key(url), labels);
        allHave = allHave && containsIgnoringCase(tags, tag.name);
        current.emplace_back(url, std::move(tags));
    }
    for (auto& [url, tags] : current) {
        // The old spelling goes even when the tag is being added, so a file that already had it
        // ends with one copy, at the end of its list, in the spelling and colour given here.
        std::erase_if(tags, [&](const FinderTag& t) { return t.name.compare(tag.name, Qt::CaseInsensitive) == 0; });
        if (!allHave)
            tags.push_back(tag);
    }
    Applied applied = writeAll(current, copies, labels);
    // Set only when the tag was added, so removing one does not put it among the recent names.
    if (!allHave)
        applied.added = QStringList {tag.name};
    return applied;
}

TagStore::Applied TagStore::updating(const std::vector<URL>& urls, const QStringList& adding,
                                     const QSet<QString>& removing, const CopyProviders& copies,
                                     const QStringList& labels)
{
    QStringList added;
    for (const QString& name : adding) {
        const QString c = clean(name);
        if (!c.isEmpty())
            added.push_back(c);
    }
    std::vector<std::pair<URL, Tags>> pairs;
    for (const URL& url : urls) {
        if (!canTag(url, copies))
            continue;
        Tags tags = read(key(url), labels);
        // Names are looked up in lower case, so the set must hold lower-case names. Removal comes
        // before adding: a name in both lists ends up on the file, with the colour of a new tag.
        std::erase_if(tags, [&](const FinderTag& t) { return removing.contains(t.name.toLower()); });
        for (const QString& name : added) {
            // A tag the file already has keeps its own spelling and colour.
            if (!containsIgnoringCase(tags, name))
                tags.push_back(FinderTag {name, colorForNew(name, labels)});
        }
        pairs.emplace_back(url, std::move(tags));
    }
    Applied applied = writeAll(pairs, copies, labels);
    applied.added = added;
    return applied;
}

// Handles each file on its own: a failure is noted and the rest still go ahead. A file that
// already has the wanted tags, or that is refused by the first test, appears in neither list.
TagStore::Applied TagStore::writeAll(const std::vector<std::pair<URL, Tags>>& pairs, const CopyProviders& copies,
                                     const QStringList& labels)
{
    Applied applied;
    for (const auto& [url, tags] : pairs) {
        // Refused from lstat alone, before anything is opened: a FIFO, socket or device node
        // could act on being opened, and links are never tagged.
        struct stat status {};
        if (::lstat(url.path().c_str(), &status) != 0 || !isTaggableMode(status.st_mode) || copies.contains(url))
            continue;
        const Tags wanted = cleaned(tags);
        try {
            const ChosenFile chosen(url, true);
            std::optional<Tags> before;
            chosen.withDescriptor([&](int descriptor, const struct statx& item) {
                // The path may name another item by the time it is opened, so the mode is tested
                // again on the opened item. The exception ends in the handler below and counts the
                // file as failed.
                if (!isTaggableMode(item.stx_mode))
                    throw PosixError(S_ISLNK(item.stx_mode) ? ELOOP : EINVAL);
                // Read through the same descriptor that is written, so the earlier tags kept for
                // undo belong to the very item that changes.
                Tags current = readDescriptor(descriptor, labels);
                // The comparison covers order, spelling and colour. On a match before stays empty,
                // so nothing is written and no change is recorded.
                if (current == wanted)
                    return;
                write(wanted, descriptor);
                before = std::move(current);
            });
            if (before)
                applied.changes.push_back(Change {url, key(url), chosen.identity(), std::move(*before), wanted});
        } catch (const std::exception&) {
            applied.failed.push_back(url);
        }
    }
    return applied;
}

TagStore::Applied TagStore::restoring(const std::vector<Change>& changes, const CopyProviders& copies,
                                      const QStringList& labels)
{
    std::vector<std::pair<URL, Tags>> pairs;
    for (const Change& change : changes) {
        // A file replaced or removed since the change is not the one whose tags it knows.
        if (!change.identity || FileIdentity::read(change.path) != change.identity)
            continue;
        // The target is the after side: registerUndo has already swapped the two sides before the
        // changes get here.
        pairs.emplace_back(change.url, change.after);
    }
    return writeAll(pairs, copies, labels);
}

// --- The change chain, on the main thread ------------------------------------------------------

QCoro::Task<TagStore::Applied> TagStore::afterPrevious(std::function<Applied()> job)
{
    // The place in the queue is taken during the call itself, not when the job starts. With three
    // quick calls, the second waits on the first's link and the third on the second's.
    auto previous = std::exchange(m_lastChange, std::make_shared<Link>());
    return chained(std::move(previous), m_lastChange, std::move(job));
}

QCoro::Task<TagStore::Applied> TagStore::chained(std::shared_ptr<Link> previous, std::shared_ptr<Link> mine,
                                                 std::function<Applied()> job)
{
    // The first change has no predecessor. One that is done has already released its waiters, so
    // there is nothing left to wait for.
    if (previous && !previous->done)
        co_await previous->waiters.waitForRelease();
    auto work = std::move(job);
    Applied applied = co_await OwnThread::run(std::move(work));
    // Set before the release, so a change queued from here on sees the flag and does not wait.
    mine->done = true;
    mine->waiters.release();
    co_return applied;
}

QCoro::Task<void> TagStore::toggle(FinderTag tag, std::vector<URL> urls, UndoManager* undo)
{
    assertMainThread();
    // The providers and labels are copied here on the main thread; the job then uses no member of
    // the store from its own thread.
    auto job = [tag, urls = std::move(urls), copies = m_copies, labels = FinderTag::systemLabels()] {
        return toggling(tag, urls, copies, labels);
    };
    return finish(QPointer<TagStore>(this), afterPrevious(std::move(job)), undo);
}

QCoro::Task<void> TagStore::update(std::vector<URL> urls, QStringList adding, QSet<QString> removing, UndoManager* undo)
{
    assertMainThread();
    auto job = [urls = std::move(urls), adding = std::move(adding), removing = std::move(removing), copies = m_copies,
                labels = FinderTag::systemLabels()] { return updating(urls, adding, removing, copies, labels); };
    // The job joins the queue before this returns, so an update called right after a toggle works
    // on the tags the toggle wrote.
    return finish(QPointer<TagStore>(this), afterPrevious(std::move(job)), undo);
}

// Holds the store and the undo manager by guarded pointers, since either may be destroyed while
// the job runs. The files are changed even if the store is gone; only the bookkeeping is skipped.
QCoro::Task<void> TagStore::finish(QPointer<TagStore> self, QCoro::Task<Applied> job, UndoManager* undo)
{
    QPointer<UndoManager> undoManager(undo);
    Applied applied = co_await std::move(job);
    if (self && !applied.changes.empty()) {
        self->took(applied.changes);
        self->registerUndo(applied.changes, undoManager.data());
        self->remember(applied.added);
    }
    // Thrown last, so partial success is kept: if one of three files fails, the other two are
    // already recorded and can be undone before the caller gets the exception.
    if (!applied.failed.empty())
        throw Failure(std::move(applied.failed));
}

void TagStore::took(const std::vector<Change>& changes)
{
    URLList urls;
    for (const Change& change : changes) {
        // Dropping the entry makes the next call of tags read the file again. Raising the count
        // marks a read asked for earlier as outdated, so keep will discard its result.
        m_cache.erase(change.path);
        m_stale.erase(change.path);
        ++m_tagChanges[change.path];
        urls.push_back(change.url);
    }
    m_notifications.post(QLatin1String(tagsChanged), this,
                         {{QStringLiteral("urls"), QVariant::fromValue(urls)}});
}

void TagStore::registerUndo(std::vector<Change> changes, UndoManager* undo)
{
    if (!undo)
        return;
    QPointer<TagStore> self(this);
    undo->registerUndo(undo, [self, changes = std::move(changes)](UndoManager& manager) {
        if (!self)
            return;
        // A change from no tags to "Red" becomes one from "Red" to no tags. The inverse is
        // registered on the same manager right away, before the files are touched, and running it
        // swaps the sides back, so the step can go to and fro.
        std::vector<Change> inverse = changes;
        for (Change& change : inverse)
            std::swap(change.before, change.after);
        self->registerUndo(inverse, &manager);
        FileOps::afterUndoWork([self, inverse] { return restore(self, inverse); });
    });
    undo->setActionName(QCoreApplication::translate("TagStore", "Tags", "Undo action name: changing Finder tags"));
}

QCoro::Task<void> TagStore::restore(QPointer<TagStore> self, std::vector<Change> changes)
{
    if (!self)
        co_return;
    auto job = [changes = std::move(changes), copies = self->m_copies, labels = FinderTag::systemLabels()] {
        return restoring(changes, copies, labels);
    };
    // Registers no undo step, because the handler that led here has already done so, and leaves
    // the recent names alone.
    Applied applied = co_await self->afterPrevious(std::move(job));
    if (self && !applied.changes.empty())
        self->took(applied.changes);
}

// --- Recent tags ---------------------------------------------------------------------------------

// A stored value that is not an array of texts counts as no recent names.
QStringList TagStore::recentNames() const
{
    const auto stored = m_preferences.defaults().array(QLatin1String(recentTagsKey));
    QStringList names;
    if (!stored)
        return names;
    for (const QVariant& element : *stored) {
        if (element.typeId() != QMetaType::QString)
            return {};
        names.push_back(element.toString());
    }
    return names;
}

void TagStore::remember(const QStringList& added)
{
    if (added.isEmpty())
        return;
    QStringList recent = recentNames();
    // Going backwards while prepending keeps the order of the new names: adding A and B to the
    // stored C and b gives A, B, C.
    for (qsizetype i = added.size(); i-- > 0;) {
        const QString& name = added[i];
        recent.removeIf([&](const QString& stored) { return stored.compare(name, Qt::CaseInsensitive) == 0; });
        recent.prepend(name);
    }
    // The newest names are in front, so the limit cuts off the oldest.
    m_preferences.defaults().set(QLatin1String(recentTagsKey), QVariant(recent.mid(0, maxRecentTags)));
}

TagStore::Tags TagStore::suggestions() const
{
    const Tags standard = FinderTag::standard(FinderTag::systemLabels());
    Tags result;
    for (const QString& name : recentNames()) {
        // A recent name that is also a standard tag is left to the standard list, where it has its
        // colour, and so is not offered twice.
        if (!containsIgnoringCase(standard, name))
            result.push_back(FinderTag {name, 0});
    }
    result.insert(result.end(), standard.begin(), standard.end());
    return result;
}

void TagStore::forget(const QString& name)
{
    QStringList recent = recentNames();
    recent.removeIf([&](const QString& stored) { return stored.compare(name, Qt::CaseInsensitive) == 0; });
    m_preferences.defaults().set(QLatin1String(recentTagsKey), QVariant(recent));
    // No file changed, so the list of files is empty; the notification only tells observers that
    // the suggestions may differ.
    m_notifications.post(QLatin1String(tagsChanged), this,
                         {{QStringLiteral("urls"), QVariant::fromValue(URLList {})}});
}

} // namespace vf
