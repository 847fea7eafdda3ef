/*
 * Turns typed text into the ranked rows of a pick list: matches from `source` at once, late rows
 * as they arrive. rank() cancels the previous generation, scores the source, publishes, then
 * starts the path check and the delayed late fetch; both end in merge(), which sorts their rows in
 * and publishes again. Scored entries point into `source` and m_held, so these must stay put
 * between the two, while results hold copies. Late work tests its token and the query after
 * waiting, so an outdated answer changes nothing. A choice made during the path check can be held
 * until it ends.
 */
#include "Palette/PaletteRanker.h"

#include "Platform/Account.h"
#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Support/Fuzzy.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

#include <pwd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PaletteRanker", text);
}

// Spaces and tabs at the ends; line breaks stay.
QString trimmedQuery(const QString& text)
{
    // Separator_Space takes in the no-break space as well. The tab is a control character like the
    // line breaks, so it is named on its own.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

void sortByScore(std::vector<PaletteRanker::Scored>& scored)
{
    // Stable, so equal scores keep source order, and late rows go behind equal ones already there.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const PaletteRanker::Scored& a, const PaletteRanker::Scored& b) { return a.score > b.score; });
}

// A quick no for most names of a big folder: an ASCII name that does not hold the ASCII query's
// characters in order (ignoring case) is no match, which the matcher would find out only after
// copying the query and scanning the name again.
class QuickReject {
public:
    explicit QuickReject(const QString& query)
        : m_lowered(query.toLower())
        , m_ascii(isPlainASCII(m_lowered))
    {
    }

    // For a title folded ahead: plain ASCII in lower case.
    bool rejectsFolded(std::u16string_view folded) const
    {
        if (!m_ascii)
            return false;
        // Looks for the characters in turn, going on behind the last find: "dcs" is found in
        // "documents" at 0, 2 and 8, while "dsc" has no c after the s and is rejected.
        const std::u16string_view query(reinterpret_cast<const char16_t*>(m_lowered.utf16()), std::size_t(m_lowered.size()));
        std::size_t at = 0;
        for (const char16_t c : query) {
            at = folded.find(c, at);
            if (at == std::u16string_view::npos)
                return true;
            ++at;
        }
        return false;
    }

    bool rejects(const QString& candidate) const
    {
        if (!m_ascii)
            return false;
        const char16_t* query = reinterpret_cast<const char16_t*>(m_lowered.utf16());
        const qsizetype length = m_lowered.size();
        qsizetype next = 0;
        char16_t previous = 0;
        for (const QChar c : candidate) {
            char16_t u = c.unicode();
            // The matcher's own rules decide names outside plain ASCII.
            if (u >= 0x80 || (previous == u'\r' && u == u'\n'))
                return false;
            previous = u;
            if (u >= u'A' && u <= u'Z')
                u = char16_t(u + (u'a' - u'A'));
            if (next < length && u == query[next])
                ++next;
        }
        // Something of the query is left over, so the name does not hold it in order. An empty
        // query rejects nothing.
        return next < length;
    }

private:
public:
    // A CR LF pair is one grapheme cluster, so a text holding one counts as not plain although
    // both units are ASCII.
    static bool isPlainASCII(const QString& text)
    {
        char16_t previous = 0;
        for (const QChar c : text) {
            if (c.unicode() >= 0x80 || (previous == u'\r' && c.unicode() == u'\n'))
                return false;
            previous = c.unicode();
        }
        return true;
    }

    QString m_lowered;
    bool m_ascii;
};

std::optional<PaletteRanker::Scored> scoreWith(const QuickReject& quick, const PaletteItem& item, const QString& text,
                                               const std::u16string* foldedTitle = nullptr)
{
    // A title match is final, even where a keyword would have scored higher.
    if (foldedTitle ? !quick.rejectsFolded(*foldedTitle) : !quick.rejects(item.title)) {
        if (const auto match = Fuzzy::match(text, item.title))
            return PaletteRanker::Scored {&item, PaletteRanker::Scored::Highlights::title, match->score + item.boost};
    }
    if (item.kind == PaletteItem::Kind::folder && !quick.rejects(item.subtitle)) {
        // A match beside the title counts half, less 10, and highlights nothing: score 60 with
        // boost 5 gives 5 + 30 - 10 = 25. Keywords use the same formula, and the first that
        // matches decides.
        if (const auto match = Fuzzy::match(text, item.subtitle))
            return PaletteRanker::Scored {&item, PaletteRanker::Scored::Highlights::none, item.boost + match->score / 2 - 10};
    }
    for (const QString& keyword : item.keywords) {
        if (quick.rejects(keyword))
            continue;
        if (const auto match = Fuzzy::match(text, keyword))
            return PaletteRanker::Scored {&item, PaletteRanker::Scored::Highlights::none, item.boost + match->score / 2 - 10};
    }
    return std::nullopt;
}

std::optional<std::string> homeOf(const std::string& user)
{
    if (user.empty())
        return Account::homeFolder();
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // An unknown user can also return 0, with `found` left null. pw_dir points into `buffer`, so
    // it is copied before the function returns.
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

} // namespace

PaletteRanker::PaletteRanker()
{
    m_lateTimer.setSingleShot(true);
    m_lateTimer.setTimerType(Qt::PreciseTimer);
    // rank() and cancel() stop the timer, so `query` is still the text it was started for.
    connect(&m_lateTimer, &QTimer::timeout, this, [this] {
        if (!lateItems || !m_generation) {
            m_lateRunning = false;
            return;
        }
        spawn(fetchLate(QPointer(this), lateItems, query, m_generation->token()), "PaletteRanker.lateItems");
    });
}

PaletteRanker::~PaletteRanker()
{
    // The token tells running lookups to stop; their QPointer tells them that the ranker is gone.
    if (m_generation)
        m_generation->cancel();
}

std::optional<PaletteRanker::Scored> PaletteRanker::score(const PaletteItem& item, const QString& text)
{
    // The rules of rank(), without the folded titles. The result points at `item`, which has to
    // outlive it.
    return scoreWith(QuickReject(text), item, text);
}

std::optional<URL> PaletteRanker::typedPath(const QString& text)
{
    const std::string bytes = bytesOfShown(text);
    if (bytes.starts_with('/'))
        return URL::fileURL(bytes);
    if (!bytes.starts_with('~'))
        return std::nullopt;
    const std::size_t slash = bytes.find('/');
    // "~bob/x" gives the user "bob" and keeps "/x"; "~" and "~/x" give an empty user, for which
    // homeOf() returns the account's own home.
    const std::string user = bytes.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::optional<std::string> home = homeOf(user);
    if (!home)
        return std::nullopt;
    return URL::fileURL(*home + (slash == std::string::npos ? std::string() : bytes.substr(slash)));
}

void PaletteRanker::rank(const QString& text)
{
    query = trimmedQuery(text);
    if (m_generation)
        m_generation->cancel();
    m_generation.reset();
    m_lateTimer.stop();
    m_lateRunning = false;
    m_pathRunning = false;
    m_waitingRun = nullptr;
    rowChosen = false;
    // These entries point into m_held, so they go before the items do.
    scored.clear();
    m_held.clear();
    // Done on opening (the empty text), so no keystroke pays for it.
    foldSource();
    if (query.isEmpty()) {
        if (emptyResults) {
            // The entry keeps the held item's address, so m_held must be a container that does not
            // move its elements as it grows.
            for (PaletteItem& item : emptyResults(source))
                scored.push_back({&m_held.emplace_back(std::move(item)), Scored::Highlights::none, 0});
        }
        publish();
        return;
    }
    const QuickReject quick(query);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const PaletteItem& item = source[i];
        const std::u16string* folded = m_asciiTitles[i] ? &m_foldedTitles[i] : nullptr;
        if (std::optional<Scored> s = scoreWith(quick, item, query, folded))
            scored.push_back(std::move(*s));
    }
    sortByScore(scored);
    publish();
    // Made after the publish, so the source's rows do not wait for late work. The token belongs to
    // this text alone.
    CancelSource& generation = m_generation.emplace();
    if (goToPath && (query.startsWith(u'/') || query.startsWith(u'~'))) {
        if (const std::optional<URL> url = typedPath(query)) {
            m_pathRunning = true;
            spawn(pathItem(QPointer(this), query, *url, generation.token()), "PaletteRanker.pathItem");
        }
    }
    if (lateItems) {
        m_lateRunning = true;
        m_lateTimer.start(lateDelay);
    }
}

void PaletteRanker::foldSource()
{
    // The folded titles are kept while `source` has the same buffer and count. Both lists get the
    // source's size, because rank() indexes them by source position.
    if (m_foldedFor == source.data() && m_foldedCount == source.size())
        return;
    m_foldedTitles.assign(source.size(), {});
    m_asciiTitles.assign(source.size(), false);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const QString& title = source[i].title;
        if (!QuickReject::isPlainASCII(title))
            continue;
        std::u16string& folded = m_foldedTitles[i];
        folded.reserve(std::size_t(title.size()));
        for (const QChar c : title) {
            const char16_t u = c.unicode();
            folded.push_back(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u);
        }
        m_asciiTitles[i] = true;
    }
    m_foldedFor = source.data();
    m_foldedCount = source.size();
}

QCoro::Task<void> PaletteRanker::pathItem(QPointer<PaletteRanker> self, QString text, URL url, CancelToken token)
{
    // Runs away from the main thread, as a stat on a hung mount can block, so it captures a copy
    // of the path and nothing of the ranker. Without flags fstatat() follows links: a link to a
    // folder counts as a folder.
    auto look = [path = url.path()]() -> std::optional<bool> {
        struct stat status {};
        if (::fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0)
            return std::nullopt;
        return S_ISDIR(status.st_mode);
    };
    const std::optional<std::optional<bool>> found = co_await OwnThread::runUnlessCancelled(token, std::move(look));
    if (!self || token.isCancelled() || self->query != text)
        co_return;
    std::vector<PaletteItem> rows;
    if (found && *found && self->goToPath) {
        const bool isFolder = **found;
        PaletteItem row;
        row.title = Format::tildePath(url);
        row.subtitle = isFolder ? localized("Open folder") : localized("Reveal file");
        row.icon = PaletteItem::typeIcon(url.lastPathComponent(), isFolder);
        row.kind = PaletteItem::Kind::path;
        row.fixedScore = 1000;
        row.url = url;
        row.run = [go = self->goToPath, url] { go(url); };
        rows.push_back(std::move(row));
    }
    // Cleared before merge(), so its callback finds the check ended. That callback may destroy the
    // ranker, hence the second look at `self`. The end is reported for a missing item too, or a
    // held run would never start.
    self->m_pathRunning = false;
    self->merge(std::move(rows));
    if (self)
        self->pathLookupEnded();
}

void PaletteRanker::pathLookupEnded()
{
    if (!m_waitingRun)
        return;
    // Taken out of the member first, so the run may queue another one or destroy the ranker.
    std::function<void()> run = std::move(m_waitingRun);
    m_waitingRun = nullptr;
    if (query == m_waitingQuery)
        run();
}

QCoro::Task<void> PaletteRanker::fetchLate(QPointer<PaletteRanker> self, LateItems late, QString text,
                                           CancelToken token)
{
    // `late` is a copy in this coroutine's frame, so the function object and its captures stay
    // alive through the wait even if lateItems is replaced.
    std::vector<PaletteItem> rows = co_await late(text, token);
    if (!self || token.isCancelled() || self->query != text)
        co_return;
    self->m_lateRunning = false;
    self->merge(std::move(rows));
}

void PaletteRanker::merge(std::vector<PaletteItem> items)
{
    if (items.empty())
        return;
    // The row to keep selected: the user's own choice if there is one, else a path row that just
    // arrived, else none, which rowOf() turns into row 0.
    std::optional<PaletteItem::ID> keep;
    if (rowChosen) {
        if (selectedIdentity)
            keep = selectedIdentity();
    } else {
        const auto path = std::find_if(items.begin(), items.end(),
                                       [](const PaletteItem& item) { return item.kind == PaletteItem::Kind::path; });
        if (path != items.end())
            keep = path->id();
    }
    for (PaletteItem& item : items) {
        const PaletteItem& held = m_held.emplace_back(std::move(item));
        scored.push_back({&held, Scored::Highlights::given, held.fixedScore.value_or(0)});
    }
    sortByScore(scored);
    publish();
    if (lateArrived)
        lateArrived(keep);
}

void PaletteRanker::publish()
{
    std::vector<Row> rows;
    std::unordered_set<std::string> paths;
    for (const Scored& entry : scored) {
        if (rows.size() >= rowLimit)
            break;
        // Entries come best score first, so a path keeps its best row, and its duplicates do not
        // count against rowLimit. Rows without a URL are not compared.
        if (entry.item->url && !paths.insert(entry.item->url->lexicallyStandardized().path()).second)
            continue;
        std::vector<int> matches;
        if (entry.highlights == Scored::Highlights::given) {
            matches = entry.item->titleMatches;
        } else if (entry.highlights == Scored::Highlights::title) {
            // Matched again for the rows that make the list, as scoreWith() keeps the score but
            // not the positions.
            if (auto match = Fuzzy::match(query, entry.item->title))
                matches = std::move(match->indices);
        }
        rows.push_back({*entry.item, std::move(matches)});
    }
    results = std::move(rows);
}

void PaletteRanker::press(int row)
{
    if (row < 0 || std::size_t(row) >= results.size()) {
        pressedItem.reset();
        return;
    }
    // A copy, as late rows can put another item under the pointer before the button is released.
    // rowChosen makes merge() hold on to the selection.
    pressedItem = results[std::size_t(row)].item;
    rowChosen = true;
    m_waitingRun = nullptr;
}

std::optional<PaletteItem> PaletteRanker::clickedItem(const PressedRowTable& table)
{
    const bool byMouse = table.pressedRow().has_value();
    if (byMouse && !table.releasedOnPressedRow()) {
        pressedItem.reset();
        return std::nullopt;
    }
    return clickedItem(table.clickedRow(), byMouse);
}

std::optional<PaletteItem> PaletteRanker::clickedItem(int row, bool byMouse)
{
    std::optional<PaletteItem> item;
    if (byMouse)
        item = std::move(pressedItem);
    else if (row >= 0 && std::size_t(row) < results.size())
        item = results[std::size_t(row)].item;
    // Moving out of an optional leaves it engaged, so it has to be emptied here.
    pressedItem.reset();
    return item;
}

void PaletteRanker::afterPathLookup(std::function<void()> run)
{
    // A check that has already ended is not waited for: the run happens now.
    if (!m_pathRunning) {
        run();
        return;
    }
    // Replaces a run already waiting. The query is kept with it so that pathLookupEnded() can drop
    // a run made for another text.
    m_waitingRun = std::move(run);
    m_waitingQuery = query;
}

void PaletteRanker::runChosen(std::function<void()> run)
{
    // Once the user has chosen a row, a path row still to come would not change the choice, so
    // there is nothing to wait for.
    if (!m_pathRunning || rowChosen) {
        run();
        return;
    }
    if (waitingRun())
        return;
    afterPathLookup(std::move(run));
}

std::optional<int> PaletteRanker::step(int current, int delta)
{
    const int count = int(results.size());
    if (count == 0)
        return std::nullopt;
    rowChosen = true;
    cancelWaitingRun();
    // No wrapping: with 5 rows, 4 + 1 stays at 4 and 0 - 1 at 0. Without a current row either
    // direction selects the first.
    return current < 0 ? 0 : std::clamp(current + delta, 0, count - 1);
}

std::optional<PaletteItem::ID> PaletteRanker::idAt(int row) const
{
    if (row < 0 || std::size_t(row) >= results.size())
        return std::nullopt;
    return results[std::size_t(row)].item.id();
}

int PaletteRanker::rowOf(const std::optional<PaletteItem::ID>& id) const
{
    if (id) {
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].item.id() == *id)
                return int(i);
        }
    }
    // Also the answer for an empty list, so 0 does not prove that a row exists.
    return 0;
}

void PaletteRanker::dropPending()
{
    m_waitingRun = nullptr;
    pressedItem.reset();
}

void PaletteRanker::cancel()
{
    // Lookups still under way see the cancelled token and return without touching the cleared
    // state. `source` and its folded titles stay for the next rank().
    if (m_generation)
        m_generation->cancel();
    m_generation.reset();
    m_lateTimer.stop();
    m_lateRunning = false;
    m_pathRunning = false;
    dropPending();
    query.clear();
    scored.clear();
    results.clear();
    m_held.clear();
}

} // namespace vf
