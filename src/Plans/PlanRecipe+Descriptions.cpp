/*
 * Turns a recipe into the translated sentence that describes it. PlanRecipe::title picks a base
 * sentence from the action held in the variant, then adds the wording describe gives for the
 * filter. Renames go through renameTitle, which reads the normalized template to choose a
 * sentence, and groupings go through groupDescription and datedGroup. The sentences that vary with
 * the date are kept in constant tables whose slot order the selecting functions rely on. Nothing
 * is cached: each call looks its texts up again and builds a new string.
 */
#include "Plans/PlanExpander.h"
#include "Plans/PlanRecipe.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <array>
#include <utility>

namespace vf {
namespace {

using DateSource = PlanRecipe::DateSource;
using GroupKey = PlanRecipe::GroupKey;

// The comment is part of the lookup key along with the context and the text, so changing a note
// here detaches the translation stored under the old one.
QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("PlanRecipe", text, comment);
}

// No word for best: the empty result makes datedGroup choose a sentence without the bracketed
// date, so a grouping by year reads “Group into folders by year”.
std::optional<QString> dateWord(DateSource source)
{
    switch (source) {
    case DateSource::taken:
        return tr("date taken", "Which date a plan uses, as in “Group into folders by year (date taken)”");
    case DateSource::created:
        return tr("date created", "Which date a plan uses, as in “Group into folders by year (date created)”");
    case DateSource::modified:
        return tr("date modified", "Which date a plan uses, as in “Group into folders by year (date modified)”");
    case DateSource::best:
        break;
    }
    return std::nullopt;
}

// A text with its translator note, marked for extraction where it is declared.
struct Text {
    // Both pointers refer to string literals, so a Text can be copied freely and sit in a
    // constexpr table.
    const char* source;
    const char* comment;
};

QString tr(const Text& text) { return tr(text.source, text.comment); }

// Expands to a braced pair that initializes a Text and translates nothing. The lookup happens when
// tr(const Text&) runs, which is why the tables below can be constants.
#define VF_PLAN_TEXT(source, comment) QT_TRANSLATE_NOOP3("PlanRecipe", source, comment)

// One whole sentence per date source, so each is translated as a whole: taken, created,
// modified, best.
using Sentences = std::array<Text, 4>;

// The index must follow the slot order of Sentences. A source that is none of the first three
// takes the last slot, the sentence that names no particular date.
QString byDateSource(const Sentences& sentences, DateSource source)
{
    const std::size_t index = source == DateSource::taken ? 0
        : source == DateSource::created                   ? 1
        : source == DateSource::modified                  ? 2
                                                          : 3;
    return tr(sentences[index]);
}

// The four tables from here on answer different template shapes: “{name} {date}” reads from this
// one, “{datetime}” from the next, “{date}” from the third and “{date} {name}” from the last.
constexpr Sentences kDateAfter {{
    VF_PLAN_TEXT("Add the date taken after each name", "Plan description"),
    VF_PLAN_TEXT("Add the date created after each name", "Plan description"),
    VF_PLAN_TEXT("Add the date modified after each name", "Plan description"),
    VF_PLAN_TEXT("Add the date after each name", "Plan description"),
}};
constexpr Sentences kDateAndTime {{
    VF_PLAN_TEXT("Rename by date and time taken", "Plan description"),
    VF_PLAN_TEXT("Rename by date and time created", "Plan description"),
    VF_PLAN_TEXT("Rename by date and time modified", "Plan description"),
    VF_PLAN_TEXT("Rename by date and time", "Plan description"),
}};
constexpr Sentences kDateOnly {{
    VF_PLAN_TEXT("Rename by date taken", "Plan description"),
    VF_PLAN_TEXT("Rename by date created", "Plan description"),
    VF_PLAN_TEXT("Rename by date modified", "Plan description"),
    VF_PLAN_TEXT("Rename by date", "Plan description"),
}};
constexpr Sentences kDateBefore {{
    VF_PLAN_TEXT("Add the date taken before each name", "Plan description"),
    VF_PLAN_TEXT("Add the date created before each name", "Plan description"),
    VF_PLAN_TEXT("Add the date modified before each name", "Plan description"),
    VF_PLAN_TEXT("Add the date before each name", "Plan description"),
}};

// With date and folder, date only, folder only, neither.
constexpr std::array<Text, 4> kYearGroups {{
    VF_PLAN_TEXT("Group into folders by year (%1) inside “%2”", "Plan description; the date used, then a folder name"),
    VF_PLAN_TEXT("Group into folders by year (%1)", "Plan description; the date used, like “date taken”"),
    VF_PLAN_TEXT("Group into folders by year inside “%1”", "Plan description; a folder name"),
    VF_PLAN_TEXT("Group into folders by year", "Plan description"),
}};
// Slot order must match the year and day tables, since datedGroup picks by position. The
// placeholders shift between slots: the folder is %2 beside a date but %1 when it stands alone.
constexpr std::array<Text, 4> kMonthGroups {{
    VF_PLAN_TEXT("Group into folders by month (%1) inside “%2”", "Plan description; the date used, then a folder name"),
    VF_PLAN_TEXT("Group into folders by month (%1)", "Plan description; the date used, like “date taken”"),
    VF_PLAN_TEXT("Group into folders by month inside “%1”", "Plan description; a folder name"),
    VF_PLAN_TEXT("Group into folders by month", "Plan description"),
}};
constexpr std::array<Text, 4> kDayGroups {{
    VF_PLAN_TEXT("Group into folders by day (%1) inside “%2”", "Plan description; the date used, then a folder name"),
    VF_PLAN_TEXT("Group into folders by day (%1)", "Plan description; the date used, like “date taken”"),
    VF_PLAN_TEXT("Group into folders by day inside “%1”", "Plan description; a folder name"),
    VF_PLAN_TEXT("Group into folders by day", "Plan description"),
}};

// Classifies the template by its shape, so the order of the tests matters: a bare {name} first,
// then templates with a date, then numbering, and last the pattern spelled out in words. For
// {name} with lowercase and spacesToDashes the result is “Rename: lowercase, spaces → dashes”.
QString renameTitle(const PlanRecipe::Rename& rename, DateSource source)
{
    const QString normalized = PlanExpander::normalized(rename.templateText);
    QStringList changes;
    for (const PlanRecipe::NameTransform transform : rename.transforms)
        changes.append(title(transform));
    const QString changeList = changes.join(QStringLiteral(", "));
    if (normalized == u"{name}")
        return tr("Rename: %1", "Plan description; the changes are like “lowercase, spaces → dashes”").arg(changeList);
    QString text;
    // The first test asks where {name} stands and the second whether it occurs at all. So “{name}
    // {date}” adds the date after, “{date}” alone renames by date, and “{date} {name}” falls
    // through to adding it before. Tokens are compared without their braces.
    if (PlanExpander::usesDate(normalized)) {
        const QStringList tokens = PlanExpander::tokens(normalized);
        if (normalized.startsWith(u"{name}"))
            text = byDateSource(kDateAfter, source);
        else if (!tokens.contains(u"name"))
            text = byDateSource(tokens.contains(u"time") || tokens.contains(u"datetime") ? kDateAndTime : kDateOnly,
                                source);
        else
            text = byDateSource(kDateBefore, source);
    } else {
        // The suffix is four characters long, so “Trip {n}” leaves “Trip” and the text shows “Trip
        // 01”, “Trip 02”. If a brace remains, as in “{camera} {n}”, the rest is not a fixed name
        // and the pattern is described as “camera number” instead.
        const QString numbered = normalized.endsWith(u" {n}") ? normalized.chopped(4) : QString();
        if (normalized.endsWith(u" {n}") && !numbered.contains(u'{'))
            text = tr("Number them “%1 01”, “%1 02”, …", "Plan description; the name is the user’s").arg(numbered);
        else
            text = tr("Rename to “%1”", "Plan description; the pattern is like “year-month name”")
                       .arg(PlanRecipe::readable(normalized));
    }
    // Transforms follow the main sentence in recipe order, as in “Rename by date, lowercase”.
    return changes.isEmpty() ? text : text + QStringLiteral(", ") + changeList;
}

// The case with both values has to be tested first, because either single test would also accept
// it and drop the other value.
QString datedGroup(const std::array<Text, 4>& texts, const std::optional<QString>& date,
                   const std::optional<QString>& inside)
{
    // Passing both values to one arg call fills the placeholders in a single pass, so a folder
    // name that itself contains “%1” is kept as typed.
    if (date && inside)
        return tr(texts[0]).arg(*date, *inside);
    if (date)
        return tr(texts[1]).arg(*date);
    if (inside)
        return tr(texts[2]).arg(*inside);
    return tr(texts[3]);
}

// The kinds in declaration order as nouns, in the locale's list form: "images and movies".
QString kindList(const SearchFilter& filter)
{
    // Walks all kinds rather than the filter's own container, so the wording does not depend on
    // how that container orders its elements.
    QStringList nouns;
    for (const SearchFilter::Kind kind : SearchFilter::Kind::allCases())
        if (filter.kinds.contains(kind))
            nouns.append(kind.noun());
    return QLocale().createSeparatedList(nouns);
}

} // namespace

// Turns “{year}-{month} {name}” into “year-month name”. Text outside the listed tokens stays as it
// is, and so does a braced word that has no entry.
QString PlanRecipe::readable(const QString& templateText)
{
    // No word has a brace, so one replacement never makes another token.
    const std::pair<const char*, QString> words[] = {
        {"{date}", tr("date", "A part of a name pattern, as in “Rename to “year-month name””")},
        {"{time}", tr("time", "A part of a name pattern, as in “Rename to “date time””")},
        {"{datetime}", tr("date time", "A part of a name pattern: the date and time")},
        {"{year}", tr("year", "A part of a name pattern, as in “Rename to “year-month name””")},
        {"{month}", tr("month", "A part of a name pattern, as in “Rename to “year-month name””")},
        {"{monthname}", tr("month name", "A part of a name pattern: the month’s name")},
        {"{day}", tr("day", "A part of a name pattern: the day of the month")},
        {"{name}", tr("name", "A part of a name pattern: the item’s current name")},
        {"{n}", tr("number", "A part of a name pattern: a sequence number")},
        {"{camera}", tr("camera", "A part of a name pattern: the camera model")},
        {"{kind}", tr("kind", "A part of a name pattern: the item’s kind")},
        {"{parent}", tr("folder name", "A part of a name pattern: the name of the item’s folder")},
    };
    QString out = templateText;
    // The braces are part of each search text, so “{date}” does not match inside “{datetime}”, nor
    // “{n}” inside “{name}”. The order of the entries therefore does not matter.
    for (const auto& [token, word] : words)
        out.replace(QLatin1String(token), word);
    return out;
}

// The date matters only to year, month and day; the other keys ignore it. An absent inside leaves
// the folder out of the sentence.
QString PlanRecipe::groupDescription(GroupKey key, const std::optional<QString>& date,
                                     const std::optional<QString>& inside)
{
    switch (key) {
    case GroupKey::year:
        return datedGroup(kYearGroups, date, inside);
    case GroupKey::month:
        return datedGroup(kMonthGroups, date, inside);
    case GroupKey::day:
        return datedGroup(kDayGroups, date, inside);
    case GroupKey::kind:
        return inside ? tr("Group into folders by kind inside “%1”", "Plan description; a folder name").arg(*inside)
                      : tr("Group into folders by kind", "Plan description: images, PDFs…");
    case GroupKey::extension:
        return inside
            ? tr("Group into folders by extension inside “%1”", "Plan description; a folder name").arg(*inside)
            : tr("Group into folders by extension", "Plan description: the name’s extension");
    case GroupKey::camera:
        return inside ? tr("Group into folders by camera inside “%1”", "Plan description; a folder name").arg(*inside)
                      : tr("Group into folders by camera", "Plan description");
    }
    // Reached only by a key that matches no case above.
    return {};
}

// Builds a subject from kinds, extensions and names, then appends dates and sizes after commas.
// Kind image, extension png, name Screenshot and a minimum size give “images .png named
// “Screenshot”, over …”. No result means that none of these fields narrows the choice, and title
// then leaves out its “only” part.
std::optional<QString> PlanRecipe::describe(const SearchFilter& filter)
{
    QStringList pieces;
    if (!filter.kinds.empty())
        pieces.append(kindList(filter));
    if (!filter.extensions.empty()) {
        QStringList extensions;
        for (const QString& extension : filter.extensions)   // a std::set: already ascending
            extensions.append(u'.' + extension);
        pieces.append(extensions.join(QStringLiteral(", ")));
    }
    QString subject = pieces.join(u' ');
    if (!filter.nameContains.isEmpty()) {
        QStringList names;
        for (const QString& part : filter.nameContains)
            names.append(u'“' + part + u'”');
        const QString joined = names.join(QStringLiteral(" + "));
        // Without kinds or extensions there is nothing to attach the names to, so a sentence of
        // its own supplies the word “items”.
        subject = subject.isEmpty()
            ? tr("items named %1", "Which items a plan applies to; names like “Screenshot”").arg(joined)
            : tr("%1 named %2", "Which items a plan applies to: “images named “Screenshot””").arg(subject, joined);
    }
    QStringList extras;
    // The emptiness check protects the access to the first character. Only that character is
    // lowercased, because the text now continues a sentence; later capitals are kept.
    if (auto dates = filter.dateDescription(); dates && !dates->isEmpty()) {
        (*dates)[0] = dates->at(0).toLower();
        extras.append(*dates);
    }
    if (filter.minSize)
        extras.append(tr("over %1", "Which items a plan applies to: bigger than a size, as in “images, over 10 MB”")
                          .arg(SearchFilter::fileSize(*filter.minSize)));
    if (filter.maxSize)
        extras.append(
            tr("under %1", "Which items a plan applies to: smaller than a size, as in “images, under 10 MB”")
                .arg(SearchFilter::fileSize(*filter.maxSize)));
    // Dates or sizes alone still need a noun in front, as in “items, over 10 MB”.
    if (subject.isEmpty()) {
        if (extras.isEmpty())
            return std::nullopt;
        subject = tr("items", "Which items a plan applies to, as in “items, over 10 MB”");
    }
    return (QStringList {subject} + extras).join(QStringLiteral(", "));
}

// Grouping by year on the date taken inside “Trips” gives “Group into folders by year (date taken)
// inside “Trips””. An action that is not a rename, move or group is described as a move to the
// Trash.
QString PlanRecipe::title() const
{
    // Used by groupings only. Renames receive the source itself, because their sentences are
    // translated whole, one per date.
    const auto date = dateWord(dateSource);
    QString base;
    if (const auto* rename = std::get_if<Rename>(&action))
        base = renameTitle(*rename, dateSource);
    else if (const auto* move = std::get_if<Move>(&action))
        base = tr("Move into “%1”", "Plan description; a folder name").arg(move->folder);
    else if (const auto* group = std::get_if<Group>(&action))
        base = groupDescription(group->by, date, group->inside);
    else
        base = tr("Move to the Trash", "Plan description");
    // Both parts can hold user text with percent signs, so they are filled in by one arg call and
    // not one after the other.
    if (const auto items = describe(filter))
        return tr("%1 — only %2", "A plan description, then which items it applies to: “Move into “Archive” — only "
                                  "images named “Screenshot””")
            .arg(base, *items);
    return base;
}

} // namespace vf
