/*
 * Finds a folder's compose file, takes the service names from it and joins them with the
 * containers whose working-directory label leads to the same folder. On the main thread inputs
 * copies what the store and the process-wide caches hold; read carries the copies to an own
 * thread, where readNow does the blocking work; remember and compose then use the result on the
 * main thread. As the worker sees only copies, the caches need no lock. What threads do share is
 * the table of resolutions under way, which has its own mutex. Folders match by plain string
 * comparison, so both sides must be resolved and folded alike.
 */
#include "DevInspector/ComposeInspectorView.h"

#include "Containers/ContainerStore.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"
#include "Support/TextFile.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf {

namespace {

// Foundation's newline set: each of these ends a line on its own, so CR LF gives an empty line.
bool isNewline(char16_t c) noexcept
{
    // The range takes in LF, vertical tab, form feed and CR; after it come NEL and the Unicode
    // line and paragraph separators.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Foundation's whitespace set: spaces (Zs) and the tab, not newlines.
bool isWhitespace(QChar c) noexcept
{
    // The category also holds the no-break space, so a name padded with one is trimmed like any
    // other.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The result is a view into the caller's text and must not outlive it. Text of whitespace alone
// gives an empty view: the first loop runs to the end and the second has nothing left.
QStringView trimmed(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text[start]))
        ++start;
    while (end > start && isWhitespace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Counts U+0020 alone, unlike isWhitespace: a tab or no-break space ends the indent. serviceNames
// therefore replaces tabs before it asks.
qsizetype leadingSpaces(QStringView text)
{
    qsizetype count = 0;
    while (count < text.size() && text[count] == u' ')
        ++count;
    return count;
}

// Whether the text holds more than `limit` user-perceived characters; counts no further.
bool longerThan(const QString& text, std::size_t limit)
{
    // A character takes at least one UTF-16 unit, so a text with no more units than the limit
    // can't exceed it, and ordinary names skip the boundary search.
    if (std::size_t(text.size()) <= limit)
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t count = 0;
    while (finder.toNextBoundary() >= 0)
        if (++count > limit)
            return true;
    return false;
}

// "\"web\"" and "'db'" give the bare name; ends that differ, or a quote that begins a longer
// character, stay.
QString unquoted(QString name)
{
    // A lone quote would be its own first and last character and leave a negative length to slice.
    if (name.size() < 2)
        return name;
    const QChar first = name.front();
    if ((first != u'"' && first != u'\'') || name.back() != first)
        return name;
    // A quote followed by a combining mark is one character with it, which comparing single units
    // can't show. For "web" in quotes, 5 units, the boundaries are 1 and 4 and the middle 3 units
    // are returned; with a mark after the first quote the first boundary is 2 and the name stays
    // whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype afterFirst = finder.toNextBoundary();
    finder.toEnd();
    const qsizetype beforeLast = finder.toPreviousBoundary();
    // Two characters at least, and each end is the quote alone.
    if (afterFirst != 1 || beforeLast != name.size() - 1 || beforeLast < afterFirst)
        return name;
    return name.sliced(1, name.size() - 2);
}

std::optional<ComposeInspectorView::Stamp> stampOf(const std::string& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_SIZE | STATX_INO, &status) != 0)
        return std::nullopt;
    // statx can succeed and still leave a field unfilled; the mask tells which ones it set. A
    // stamp with a missing field would pass off a zero as a value of the file.
    const unsigned needed = STATX_MTIME | STATX_SIZE | STATX_INO;
    if ((status.stx_mask & needed) != needed)
        return std::nullopt;
    return ComposeInspectorView::Stamp {status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec, status.stx_size,
                                        status.stx_ino};
}

// fileExistsAtPath: links followed, a folder counts; what can't be looked at is absent.
bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// The same lexicalPath step is applied to the labels in resolveAll. Change one and the other must
// follow, or compose finds no matches.
std::string folded(std::string_view path)
{
    return URL::lexicalPath(RealPath::of(path));
}

// One resolution of a working directory under way, shared by every read that waits for it.
struct Resolution {
    // Guards finished and path, which are written together.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Still empty once finished is true when the resolver threw.
    std::optional<std::string> path;
};

// Left to the end of the program: a resolution blocked on a dead mount may outlive everything.
std::mutex& inFlightMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Touch it only with inFlightMutex held. An entry stays until its thread has published a result,
// so a label stuck on a mount keeps one thread however many reads ask for it.
std::map<QString, std::shared_ptr<Resolution>>& inFlight()
{
    static auto* resolutions = new std::map<QString, std::shared_ptr<Resolution>>;
    return *resolutions;
}

// Joins the resolution under way for the label or starts one. Whoever joins gets the result of the
// first caller's resolve function; its own is not used.
std::shared_ptr<Resolution> resolution(const QString& label, const ComposeInspectorView::Resolving& resolving)
{
    std::lock_guard lock(inFlightMutex());
    // The reference points into the map, so it may be used only while the lock is held. An unknown
    // label gets an empty slot here, filled below.
    std::shared_ptr<Resolution>& slot = inFlight()[label];
    if (slot)
        return slot;
    slot = std::make_shared<Resolution>();
    std::function<std::string(const std::string&)> resolve = resolving.resolve;
    if (!resolve)
        resolve = [](const std::string& path) { return RealPath::of(path); };
    // The thread holds its own share of the Resolution, so it can finish and write the result
    // after the waiting reads have given up.
    OwnThread::start([label, resolution = slot, resolve = std::move(resolve)] {
        std::optional<std::string> path;
        try {
            path = resolve(label.toStdString());
        } catch (const std::exception&) {
            // A failure still counts as finished, so waiters wake at once instead of sitting out
            // the limit.
            path.reset();
        }
        {
            // This lock ends with its block, before the table's mutex is taken, so the two are not
            // held together. Publishing comes before the entry is removed: a read that arrives in
            // between finds the finished result and doesn't wait.
            std::lock_guard done(resolution->mutex);
            resolution->finished = true;
            resolution->path = std::move(path);
        }
        resolution->done.notify_all();
        std::lock_guard lock(inFlightMutex());
        auto found = inFlight().find(label);
        if (found != inFlight().end() && found->second == resolution)
            inFlight().erase(found);
    });
    return slot;
}

// The labels' folders that were found within the limit; the others match nothing this time.
std::map<QString, std::string> resolveAll(const std::vector<QString>& labels,
                                          const ComposeInspectorView::Resolving& resolving)
{
    // Every resolution is started before the first wait, so they run side by side.
    std::vector<std::pair<QString, std::shared_ptr<Resolution>>> waiting;
    for (const QString& label : labels)
        waiting.emplace_back(label, resolution(label, resolving));
    // One deadline serves all labels: with the default limit, three stuck ones cost 2 seconds
    // together, not 6.
    const auto deadline = std::chrono::steady_clock::now() + resolving.limit;
    std::map<QString, std::string> found;
    for (const auto& [label, resolution] : waiting) {
        std::unique_lock lock(resolution->mutex);
        // The condition is checked before waiting, so a label that has finished is still taken
        // after an earlier one used up the time.
        if (resolution->done.wait_until(lock, deadline, [&] { return resolution->finished; }) && resolution->path)
            found.emplace(label, URL::lexicalPath(*resolution->path));
    }
    return found;
}

// Makes it safe to dereference compose and workingDirectory. inputs and compose both ask it, so
// labels gathered for a read are chosen by the same rule as those matched afterwards.
bool isAbsoluteLabel(const ContainerInfo& container)
{
    return container.compose && container.compose->workingDirectory && container.compose->workingDirectory->startsWith(u'/');
}

} // namespace

// Scans lines rather than parsing YAML: an unindented "services:" opens the block, its first
// indented line fixes the indent, and keys at exactly that indent are names. With "web:" and "db:"
// at 2 spaces and "image:" at 4, the result is web and db.
std::vector<QString> ComposeInspectorView::serviceNames(const QString& text)
{
    QStringView rest(text);
    // Editors elsewhere write a byte-order mark, and YAML allows one.
    if (rest.startsWith(QChar(0xFEFF)))
        rest = rest.sliced(1);
    std::vector<QString> names;
    bool inServices = false;
    qsizetype serviceIndent = -1;   // none yet
    qsizetype start = 0;
    // The bound is inclusive so that a last line without a newline is read too; its end equals the
    // size, start becomes size + 1 and the loop stops.
    while (start <= rest.size()) {
        qsizetype end = start;
        while (end < rest.size() && !isNewline(rest[end].unicode()))
            ++end;
        const QStringView raw = rest.sliced(start, end - start);
        start = end + 1;

        // Declared outside the branch because expanded may point into it for the rest of the pass.
        QString owned;
        QStringView expanded = raw;
        if (raw.contains(u'\t')) {
            owned = raw.toString();
            owned.replace(u'\t', QStringLiteral("  "));
            expanded = owned;
        }
        const QStringView line = trimmed(expanded);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype indent = leadingSpaces(expanded);
        // Any unindented line opens or closes the block. Comments and empty lines were skipped
        // above, so a comment at the margin doesn't end it.
        if (indent == 0) {
            inServices = line.startsWith(u"services:");
            serviceIndent = -1;
            continue;
        }
        if (!inServices)
            continue;
        if (serviceIndent < 0)
            serviceIndent = indent;
        const qsizetype colon = line.indexOf(u':');
        if (indent != serviceIndent || colon < 0)
            continue;
        // What follows the colon is ignored: "web: {image: x}" gives web.
        const QString name = unquoted(trimmed(line.first(colon)).toString());
        // "<<" is YAML's merge key, not a service. A repeated name keeps its first place.
        if (name.isEmpty() || name.startsWith(u"<<") || longerThan(name, nameLengthLimit)
            || std::find(names.begin(), names.end(), name) != names.end())
            continue;
        names.push_back(name);
        if (names.size() >= nameLimit)
            return names;
    }
    return names;
}

// A prefix cut inside a multi-byte character is no error: the broken sequence becomes a
// replacement character.
QString ComposeInspectorView::decode(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    // Names are only shown; a NUL would cut them short in the platform's text calls.
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    return text;
}

// Works on its arguments and the table of resolutions alone, so it can run on any thread. It must
// not reach for the static caches, which belong to the main thread.
ComposeInspectorView::Read ComposeInspectorView::readNow(const URL& folder, const std::set<QString>& directories,
                                                         std::map<QString, std::string> resolved,
                                                         const std::map<std::string, Cached>& cached,
                                                         const Resolving& resolving)
{
    Read read;
    read.resolved = std::move(resolved);
    // A relative label would be taken against this program's own working folder: never matched.
    std::vector<QString> pending;
    // Only labels without a cached folder are resolved. One that failed or ran out of time is not
    // in the result, so the next read tries it again.
    for (const QString& directory : directories)
        if (directory.startsWith(u'/') && !read.resolved.contains(directory))
            pending.push_back(directory);
    for (auto& [label, path] : resolveAll(pending, resolving))
        read.resolved[label] = std::move(path);

    for (std::string_view name : fileNames) {
        URL candidate = folder.appendingPathComponent(name);
        if (!exists(candidate.path()))
            continue;
        // The stamp is taken before the contents. If the file is saved in between, newer names are
        // kept under an older stamp and the next read looks again; the other way round, old names
        // would pass as current.
        read.modified = stampOf(candidate.path());
        read.file = std::move(candidate);
        break;
    }
    if (read.file) {
        const auto hit = cached.find(read.file->path());
        if (hit != cached.end() && hit->second.modified == read.modified) {
            read.names = hit->second.names;
        } else {
            try {
                // A longer file is judged by its start.
                read.names = serviceNames(decode(TextFile::readPrefix(*read.file, readLimit).bytes));
            } catch (const std::exception&) {
                // The file stays set though its names are unknown, so the card still appears, with
                // services known from containers.
                read.names.clear();
            }
        }
    }
    read.real = folded(folder.path());
    return read;
}

QCoro::Task<ComposeInspectorView::Read> ComposeInspectorView::read(URL folder, std::set<QString> directories,
                                                                   std::map<QString, std::string> resolved,
                                                                   std::map<std::string, Cached> cached,
                                                                   Resolving resolving)
{
    // The work owns all it needs, since the caller's objects may be gone before the thread runs.
    auto work = [folder = std::move(folder), directories = std::move(directories), resolved = std::move(resolved),
                 cached = std::move(cached), resolving = std::move(resolving)] {
        return readNow(folder, directories, resolved, cached, resolving);
    };
    co_return co_await OwnThread::run(std::move(work));
}

QCoro::Task<ComposeInspectorView::Read> ComposeInspectorView::read(URL folder, std::set<QString> directories,
                                                                   std::map<QString, std::string> resolved,
                                                                   std::map<std::string, Cached> cached)
{
    return read(std::move(folder), std::move(directories), std::move(resolved), std::move(cached), Resolving {});
}

// Copies only the entries this read can use: the labels of current containers and at most four
// candidate files. The set folds the many containers of one project into one label.
ComposeInspectorView::Inputs ComposeInspectorView::inputs(const URL& folder, const ContainerStore& store)
{
    Inputs gathered;
    for (const ContainerInfo& container : store.containers())
        if (isAbsoluteLabel(container))
            gathered.directories.insert(*container.compose->workingDirectory);
    for (const QString& directory : gathered.directories)
        if (const auto hit = resolvedCache.find(directory); hit != resolvedCache.end())
            gathered.resolved.emplace(directory, hit->second);
    for (std::string_view name : fileNames) {
        const std::string path = folder.appendingPathComponent(name).path();
        if (const auto hit = servicesCache.find(path); hit != servicesCache.end())
            gathered.cached.emplace(path, hit->second);
    }
    return gathered;
}

// Sizes are checked before adding, so a cache may pass its limit by what one read brings: at 500
// labels nothing is dropped, at 501 all are. The labels of this read go back in right after,
// including those it was given from the cache.
void ComposeInspectorView::remember(const Read& read)
{
    if (resolvedCache.size() > resolvedCacheLimit)
        resolvedCache.clear();
    for (const auto& [label, path] : read.resolved)
        resolvedCache[label] = path;
    if (!read.file)
        return;
    if (servicesCache.size() > servicesCacheLimit)
        servicesCache.clear();
    servicesCache[read.file->path()] = Cached {read.modified, read.names};
}

// Either a compose file or one matching container is enough for a card; with neither the result is
// empty and the card hides.
std::optional<ComposeInspectorView::Shown> ComposeInspectorView::compose(const URL& folder, const Read& read,
                                                                         const ContainerStore& store)
{
    std::vector<ContainerInfo> matching;
    for (const ContainerInfo& container : store.containers()) {
        if (!isAbsoluteLabel(container))
            continue;
        const auto resolved = read.resolved.find(*container.compose->workingDirectory);
        if (resolved != read.resolved.end() && resolved->second == read.real)
            matching.push_back(container);
    }
    if (!read.file && matching.empty())
        return std::nullopt;

    // Names from the file come first, in file order; services known only from containers follow. A
    // name without containers still gets a row.
    std::vector<QString> names = read.names;
    for (const ContainerInfo& container : matching)
        if (std::find(names.begin(), names.end(), container.compose->service) == names.end())
            names.push_back(container.compose->service);
    Shown shown;
    for (const QString& name : names) {
        Service service {name, {}};
        for (const ContainerInfo& container : matching)
            if (container.compose->service == name)
                service.containers.push_back(container);
        // Plain order of the names: web-10 before web-2.
        std::stable_sort(service.containers.begin(), service.containers.end(),
                         [](const ContainerInfo& a, const ContainerInfo& b) { return a.name < b.name; });
        shown.services.push_back(std::move(service));
    }
    // The folder's name stands in until a container can tell the project's own.
    shown.project = matching.empty() ? displayString(folder.lastPathComponent()) : matching.front().compose->project;
    for (const ContainerInfo& container : matching)
        if (store.isBusy(container.id))
            shown.busy.push_back(container.id);
    return shown;
}

} // namespace vf
