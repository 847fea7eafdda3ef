/*
 * Turns one typed instruction into a PlanRecipe with fixed regular expressions and leaves the
 * choice of items to QueryInterpreter. recipe() cuts the text to length, opens one RegexBudget and
 * hands both to a Reading, whose result() takes the first action that fits: group, rename, move,
 * archive, then trash. That order carries meaning, because the verbs overlap: "put", "file" and
 * "remove" each appear in the patterns of more than one action. The filter comes from the text, or
 * for a move from the part before the folder, and a last parse of the whole text decides whether
 * the reading was complete.
 */
#include "Plans/PlanRules.h"

#include "AI/QueryInterpreter.h"
#include "Plans/PlanBlanks.h"
#include "Plans/RegexBudget.h"

#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace vf {
namespace {

using Action = PlanRecipe::Action;
using DateSource = PlanRecipe::DateSource;
using GroupKey = PlanRecipe::GroupKey;
using Transform = PlanRecipe::NameTransform;

// The patterns stay exactly as written: ICU syntax, quoted in raw strings so nothing is escaped twice.
constexpr char16_t kTakenDate[] = uR"re(\b(?:date taken|taken|capture|captured|shot|exif|camera date)\b)re";
constexpr char16_t kCreatedDate[] = uR"re(\b(?:created|creation|date created)\b)re";
constexpr char16_t kModifiedDate[] = uR"re(\b(?:modified|modification|last changed|date modified|edited)\b)re";

// These run on the text as typed and are compiled case-sensitively, so each carries its own (?i).
// Each works on what the one before it left: in "sort by month into folders" the first takes "into
// folders", the second "by month", and "sort" remains.
constexpr const char16_t* kFilterNoise[] = {
    uR"re((?i)\b(?:into|in|to)\s+(?:separate\s+|sub|new\s+)?folders?\b)re",
    uR"re((?i)\bby\s+(?:the\s+)?(?:year|month|day|date|type|kind|extension|file type|format|camera)\b)re",
    uR"re((?i)\b(?:a|an|the|new)\s+folder\s+(?:called|named)\s+\S+)re",
    uR"re((?i)\bfolders?\b(?=\s+(?:by|for|per)))re",
    uR"re((?i)\b(?:date taken|taken|captured|date created|date modified)\b)re",
};

constexpr char16_t kSpacesToDashes[] = uR"re(spaces? (?:with|to|into|by) (?:dash|hyphen))re";
constexpr char16_t kSpacesToUnderscores[] = uR"re(spaces? (?:with|to|into|by) underscore)re";
constexpr char16_t kRemoveSpaces[] = uR"re(remove (?:the |all )?spaces)re";

// The lazy gap stops at the first "by" that is followed by a listed word. There is no word
// boundary after the key, so "by months" captures "month" too.
constexpr char16_t kGroup[] =
    uR"re(\b(?:group|sort|organi[sz]e|split|file|arrange|categori[sz]e)\b.*?\bby\s+(year|month|day|date|type|kind|extension|file type|format|camera))re";
// Must reach the end of the text. The quotes, the article and "folder called" stay outside the
// group, so `inside a folder called "Trips"` captures Trips.
constexpr char16_t kInside[] =
    uR"re((?i)\binside\s+(?:a\s+|the\s+)?(?:folder\s+(?:called|named)\s+)?["“]?([^"”]+?)["”]?(?:\s+folder)?\s*$)re";

constexpr char16_t kRename[] = uR"re(\b(?:rename|name them|name these)\b)re";
constexpr char16_t kAddDate[] = uR"re(\b(?:add|put|prepend|append|insert)\b.*\bdates?\b)re";
constexpr char16_t kSuffix[] = uR"re(\b(?:suffix|append|at the end|after the name)\b)re";
constexpr char16_t kPrefix[] = uR"re(\b(?:prefix|prepend|in front|before the name|at the start|add|put|insert)\b)re";
constexpr char16_t kByDate[] =
    uR"re(\bby\s+(?:the\s+)?(?:date|day|time|when)|\b(?:date taken|taken|capture date|creation date|modified date|date created|date modified)\b|\bto (?:the )?date)re";
// The lazy group ends where a counting tail begins: "rename these to Holiday 1, 2, 3" captures
// "Holiday", and the tail "1, 2, 3" is dropped.
constexpr char16_t kGivenName[] =
    uR"re((?i)\b(?:to|as)\s+["“]?(.+?)["”]?\s*(?:\d+\s*,.*|followed by (?:a )?numbers?|with (?:a )?(?:number|numbers|counter)|sequentially|numbered|in order|\{n\}|#)?\s*$)re";
constexpr char16_t kSequential[] = uR"re(\b(?:sequential|number them|numbered|with numbers)\b)re";

constexpr char16_t kMoveVerb[] = uR"re(\b(?:move|put|archive|file|place|drop)\b)re";
constexpr char16_t kMove[] =
    uR"re((?i)^(.*)\s(?:into|to|in)\s+(?:an?\s+|the\s+|a\s+new\s+|my\s+)?(?:folder\s+(?:called|named)\s+)?["“]?([^"”]+?)["”]?(?:\s+folder)?\s*$)re";
constexpr char16_t kArchive[] = uR"re(^\s*archive\b)re";
constexpr char16_t kTrash[] = uR"re(\b(?:delete|trash|remove|bin|throw away|get rid of)\b)re";

QStringList listOf(std::initializer_list<const char*> words)
{
    QStringList out;
    for (const char* word : words)
        out.append(QLatin1String(word));
    return out;
}

// The word lists here are built on the first call and then only read. C++ guards the first
// initialization of a local static, so several threads may ask at once. The words are compared
// exactly, case included.
const QStringList& renameWords()
{
    static const QStringList words = listOf({
        "rename", "by", "date", "taken", "to", "as", "prefix", "suffix", "with", "lowercase",
        "uppercase", "replace", "spaces", "dashes", "underscores", "names", "name", "and", "numbered",
        "sequentially", "add", "the", "remove", "time", "capture", "created", "modified", "creation", "when",
    });
    return words;
}

const QStringList& moveWords()
{
    static const QStringList words =
        listOf({"move", "put", "archive", "file", "place", "into", "to", "in", "folder", "a", "an", "new"});
    return words;
}

const QStringList& archiveWords()
{
    static const QStringList words = listOf({"archive"});
    return words;
}

const QStringList& trashWords()
{
    static const QStringList words =
        listOf({"delete", "trash", "remove", "bin", "throw", "away", "get", "rid", "of", "move", "to"});
    return words;
}

const QStringList& groupWords()
{
    static const QStringList words =
        listOf({"group", "sort", "organize", "organise", "split", "arrange", "into", "folders", "folder", "by"});
    return words;
}

const QStringList& fillerWords()
{
    static const QStringList words =
        listOf({"these", "those", "them", "all", "photos", "files", "items", "selected", "selection", "pictures",
                "images", "folder", "folders", "into", "separate"});
    return words;
}

QString pattern(const char16_t* text) { return QStringView(text).toString(); }

// Expects a word captured from the lowercased text. "date" groups by month, and "format" and "file
// type" are other words for extension and kind.
std::optional<GroupKey> groupKey(const QString& word)
{
    if (word == u"year")
        return GroupKey::year;
    if (word == u"month" || word == u"date")
        return GroupKey::month;
    if (word == u"day")
        return GroupKey::day;
    if (word == u"extension" || word == u"format")
        return GroupKey::extension;
    if (word == u"camera")
        return GroupKey::camera;
    if (word == u"type" || word == u"kind" || word == u"file type")
        return GroupKey::kind;
    return std::nullopt;
}

// One reading of one instruction, in both its forms, under one budget.
class Reading {
public:
    // m_lowered is made from m_typed, not from the parameter, which has been moved from by then.
    // This relies on m_typed being declared first.
    Reading(QString typed, const QDateTime& now, const Calendar& calendar, RegexBudget& budget)
        : m_typed(std::move(typed))
        , m_lowered(m_typed.toLower())
        , m_now(now)
        , m_calendar(calendar)
        , m_budget(budget)
    {
    }

    std::optional<PlanRules::Result> result();

private:
    bool found(const char16_t* rule);
    std::optional<QStringList> match(const QString& text, const char16_t* rule);
    QString withoutMatches(const QString& text, const char16_t* rule);

    DateSource dateSource();
    SearchFilter itemFilter(const QString& text);
    std::vector<Transform> nameTransforms();
    std::optional<std::pair<Action, QStringList>> groupAction();
    bool asksToRename(const std::vector<Transform>& transforms);
    std::optional<Action> renameAction(const std::vector<Transform>& transforms, DateSource source);
    QString renameTemplate(const std::vector<Transform>& transforms, DateSource source);
    std::optional<std::pair<QString, QString>> moveAction();
    bool isFullyUnderstood(const QStringList& explained) const;

    // Names and folders are read from m_typed to keep their letter case, yes-or-no questions from
    // m_lowered. Offsets are never carried from one to the other, since lowercasing can change the
    // length of a text.
    QString m_typed;
    QString m_lowered;
    QDateTime m_now;
    Calendar m_calendar;
    // Held by reference, so the budget must outlive the reading; every pattern draws on the same
    // one.
    RegexBudget& m_budget;
};

// A search of the lowercased text, case-sensitive: only whether there is a match counts.
bool Reading::found(const char16_t* rule)
{
    auto regex = m_budget.compiled(pattern(rule), false);
    // A pattern that gives no regex counts as not found, just as one without a match does.
    return regex && m_budget.firstMatch(regex.get(), m_lowered).has_value();
}

// The groups of the first match, compiled case-insensitively; "" for a group that took no part.
std::optional<QStringList> Reading::match(const QString& text, const char16_t* rule)
{
    auto regex = m_budget.compiled(pattern(rule), true);
    const auto found = regex ? m_budget.firstMatch(regex.get(), text) : std::nullopt;
    if (!found)
        return std::nullopt;
    // Entry 0 is the whole match, so the first bracketed group is at(1).
    QStringList groups;
    for (const auto& [start, end] : found->groups)
        groups.append(start < 0 ? QString() : text.mid(start, end - start));
    return groups;
}

// Every match replaced by one space; a search the budget stops replaces nothing.
QString Reading::withoutMatches(const QString& text, const char16_t* rule)
{
    auto regex = m_budget.compiled(pattern(rule), false);
    if (!regex || !m_budget.keepGoing())
        return text;
    UErrorCode status = U_ZERO_ERROR;
    // ICU keeps a pointer to the text instead of a copy, so `text` has to stay unchanged until the
    // loop is over. itemFilter assigns to its variable after the return, which keeps to this.
    uregex_setText(regex.get(), RegexBudget::units(text), int32_t(text.size()), &status);
    QString out;
    int32_t last = 0;
    while (U_SUCCESS(status) && uregex_findNext(regex.get(), &status)) {
        const int32_t start = uregex_start(regex.get(), 0, &status);
        const int32_t end = uregex_end(regex.get(), 0, &status);
        out += QStringView(text).mid(last, start - last);
        out += u' ';
        last = end;
    }
    // By now `out` may cover just some of the matches, so it is dropped as a whole and no
    // half-cleaned text reaches the grammar.
    if (U_FAILURE(status) || m_budget.passed())
        return text;
    out += QStringView(text).mid(last);
    return out;
}

DateSource Reading::dateSource()
{
    // The first hit wins when several kinds of date are named: "captured and edited" gives taken.
    if (found(kTakenDate))
        return DateSource::taken;
    if (found(kCreatedDate))
        return DateSource::created;
    if (found(kModifiedDate))
        return DateSource::modified;
    return DateSource::best;
}

// What the grammar places of the text once grouping and date phrases are gone; words it could
// not place and content phrases never narrow the items.
SearchFilter Reading::itemFilter(const QString& text)
{
    // "group photos taken in June by month" loses "by month" and "taken", so the grammar is left
    // with "group photos in June" and some extra blanks.
    QString cleaned = text;
    for (const char16_t* rule : kFilterNoise)
        cleaned = withoutMatches(cleaned, rule);
    SearchFilter filter = QueryInterpreter::parse(cleaned, m_now, m_calendar).filter;
    filter.keywords.clear();
    filter.contentQuery.reset();
    return filter;
}

std::vector<Transform> Reading::nameTransforms()
{
    // The transforms come out in this fixed order, not in the order typed, and more than one may
    // be asked for.
    std::vector<Transform> out;
    if (m_lowered.contains(u"lowercase") || m_lowered.contains(u"lower case"))
        out.push_back(Transform::lowercase);
    if (m_lowered.contains(u"uppercase") || m_lowered.contains(u"upper case"))
        out.push_back(Transform::uppercase);
    // The cut-off word covers both "capitalize" and "capitalise".
    if (m_lowered.contains(u"title case") || m_lowered.contains(u"capitali"))
        out.push_back(Transform::titlecase);
    if (found(kSpacesToDashes))
        out.push_back(Transform::spacesToDashes);
    if (found(kSpacesToUnderscores))
        out.push_back(Transform::spacesToUnderscores);
    if (found(kRemoveSpaces))
        out.push_back(Transform::removeSpaces);
    return out;
}

std::optional<std::pair<Action, QStringList>> Reading::groupAction()
{
    const auto groups = match(m_lowered, kGroup);
    if (!groups)
        return std::nullopt;
    const QString word = groups->at(1);
    const auto key = groupKey(word);
    if (!key)
        return std::nullopt;
    PlanRecipe::Group group {*key, std::nullopt};
    // Read from the typed text, because the folder's name must keep its case.
    if (const auto inside = match(m_typed, kInside))
        group.inside = inside->at(1);
    return std::pair {Action {group}, groupWords() + QStringList {word}};
}

bool Reading::asksToRename(const std::vector<Transform>& transforms)
{
    // A transform is enough without any verb: "make names lowercase" becomes a rename with the
    // template {name} and one transform.
    return found(kRename) || !transforms.empty() || found(kAddDate);
}

QString Reading::renameTemplate(const std::vector<Transform>& transforms, DateSource source)
{
    // The suffix test has to come before the prefix test. "add the date at the end" matches both,
    // through "at the end" and through "add", and should put the date last.
    const bool saysDate = m_lowered.contains(u"date");
    if (saysDate && found(kSuffix))
        return QStringLiteral("{name} {date}");
    if (saysDate && found(kPrefix))
        return QStringLiteral("{date} {name}");
    // Asked before the given name, because "rename to date" would otherwise yield the literal name
    // "date".
    if (found(kByDate))
        return source == DateSource::taken ? QStringLiteral("{date} {time}") : QStringLiteral("{date} {name}");
    const auto given = match(m_typed, kGivenName);
    // With a transform asked for, "to lowercase" and the like are not names.
    if (!given || !transforms.empty())
        return found(kSequential) ? QStringLiteral("{parent} {n}") : QStringLiteral("{name}");
    const QString name = trimmedBlanks(given->at(1));
    // An empty name, or one of 60 or more UTF-16 units, falls back to {name}. No transforms are
    // present at this point, so renameAction then gives none.
    if (name.isEmpty() || name.size() > 59)
        return QStringLiteral("{name}");
    // "Holiday" becomes "Holiday {n}", since without the counter all items would be given one
    // name. A name with a brace is taken as a template already and stays as typed.
    return name.contains(u'{') ? name : name + QStringLiteral(" {n}");
}

std::optional<Action> Reading::renameAction(const std::vector<Transform>& transforms, DateSource source)
{
    const QString templateText = renameTemplate(transforms, source);
    // {name} without a transform would change nothing, so it is not an action.
    if (templateText == u"{name}" && transforms.empty())
        return std::nullopt;
    return Action {PlanRecipe::Rename {templateText, transforms}};
}

// The folder and the items part: the greedy first group leaves the last "into", "to" or "in"
// after which the rest fits as the split.
std::optional<std::pair<QString, QString>> Reading::moveAction()
{
    // kMove alone would fit nearly any sentence with "to" or "in", so one of the verbs is required
    // first.
    if (!found(kMoveVerb))
        return std::nullopt;
    // "move photos in June to Trips" splits at "to": the items part is "move photos in June", the
    // folder "Trips".
    const auto groups = match(m_typed, kMove);
    if (!groups)
        return std::nullopt;
    const QString folder = trimmedBlanks(groups->at(2));
    if (folder.isEmpty())
        return std::nullopt;
    return std::pair {folder, groups->at(1)};
}

bool Reading::isFullyUnderstood(const QStringList& explained) const
{
    // Parses the full typed text, not the cleaned one, so the words of the command itself turn up
    // here and need `explained`. With nothing left over the answer is true.
    const QStringList leftOver = QueryInterpreter::parse(m_typed, m_now, m_calendar).unrecognized;
    return std::all_of(leftOver.begin(), leftOver.end(), [&](const QString& word) {
        return explained.contains(word) || fillerWords().contains(word);
    });
}

std::optional<PlanRules::Result> Reading::result()
{
    const DateSource source = dateSource();
    const std::vector<Transform> transforms = nameTransforms();
    std::optional<Action> action;
    QStringList explained;
    std::optional<QString> itemsPart;
    // Grouping goes before moving, because "sort these by month and put them in folders" also fits
    // the move patterns, with "folders" as the destination. Renaming goes before both moving and
    // trashing: "put the date in front" would read as a move to "front", and "remove spaces" as a
    // deletion.
    if (auto group = groupAction()) {
        action = std::move(group->first);
        explained = std::move(group->second);
    } else if (asksToRename(transforms)) {
        // A rename that forms no template ends the reading: nothing else is tried.
        action = renameAction(transforms, source);
        if (!action)
            return std::nullopt;
        explained = renameWords();
    } else if (auto move = moveAction()) {
        action = Action {PlanRecipe::Move {move->first}};
        // The folder's own words are part of the typed text, so they count as explained: "Trips
        // 2023" adds "trips" and "2023".
        explained = move->first.toLower().split(u' ', Qt::SkipEmptyParts) + moveWords();
        // Keeps the folder's name out of the filter, so "move PDFs to Screenshots" is not narrowed
        // by "Screenshots".
        itemsPart = move->second;
    } else if (found(kArchive)) {
        action = Action {PlanRecipe::Move {QStringLiteral("Archive")}};
        explained = archiveWords();
    } else if (found(kTrash)) {
        action = Action {PlanRecipe::Trash {}};
        explained = trashWords();
    } else {
        return std::nullopt;
    }
    PlanRecipe recipe {std::move(*action), itemFilter(itemsPart.value_or(m_typed)), source};
    return PlanRules::Result {std::move(recipe), isFullyUnderstood(explained)};
}

} // namespace

std::optional<PlanRules::Result> PlanRules::recipe(const QString& instruction, const QDateTime& now,
                                                   const Calendar& calendar)
{
    return recipe(instruction, now, calendar, Limits {});
}

std::optional<PlanRules::Result> PlanRules::recipe(const QString& instruction, const QDateTime& now,
                                                   const Calendar& calendar, const Limits& limits)
{
    // Made anew for each call and before any pattern runs, so the time limit covers the whole
    // reading and is not shared between calls.
    RegexBudget budget(limits.budget);
    QString typed = instruction;
    if (typed.size() > limits.maxLength) {
        typed.truncate(limits.maxLength);
        // A cut between the two halves of a surrogate pair leaves a lone first half at the end. It
        // is dropped, so the text may end one unit below the limit.
        if (!typed.isEmpty() && typed.back().isHighSurrogate())
            typed.chop(1);
    }
    return Reading(std::move(typed), now, calendar, budget).result();
}

} // namespace vf
