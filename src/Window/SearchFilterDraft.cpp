/*
 * Turns the text of a search into five filter values that can be edited, and turns edited values
 * back into search text. The constructor brings the text into key:value form through canonicalOf,
 * splits it into terms and copies the value of each filter term into its field. query() parses the
 * original text again to see which values were edited, checks the values, then keeps the raw text
 * of the other terms and appends a new term for a changed field. The Field enum, fieldKeys() and
 * the array from values() share one order, so an index into one fits the others.
 */
#include "Window/SearchFilterDraft.h"

#include "Index/IndexQuery.h"
#include "Index/NaturalQuery.h"
#include "Index/SearchTerms.h"
#include "Index/SpotlightQuery.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace vf {

namespace {

// fieldCount is the array length, not a field; fieldOf never returns it.
enum Field { kindField, extensionsField, sizeField, modifiedField, sourceField, fieldCount };

// The keys whose terms belong to each field; the first is the one written back.
const std::array<QStringList, fieldCount>& fieldKeys()
{
    // Built once, on first use. A new row has to go in at the same place here, in the enum and in
    // values().
    static const std::array<QStringList, fieldCount> keys {
        QStringList {"kind", "type", "is"},
        QStringList {"ext", "extension"},
        QStringList {"size"},
        QStringList {"modified", "mod", "date", "dm"},
        QStringList {"source", "from"},
    };
    return keys;
}

// Nothing for a term without a key or with a key from no list. The key "mod" is in the fourth
// list, so it gives modifiedField.
std::optional<Field> fieldOf(const SearchTerms::Term& term)
{
    const std::optional<QString> key = term.key();
    if (!key)
        return std::nullopt;
    for (int field = 0; field < fieldCount; ++field)
        if (fieldKeys()[std::size_t(field)].contains(*key))
            return Field(field);
    return std::nullopt;
}

// The stamp counts seconds since 1970 and is written in UTC: 0 becomes 1970-01-01T00:00:00Z.
QString isoStamp(std::uint32_t stamp)
{
    return QDateTime::fromSecsSinceEpoch(qint64(stamp), QTimeZone::utc()).toString(Qt::ISODate);
}

// The index query the grammar made of an English request, written in the query language.
QString written(const IndexQuery& query)
{
    QStringList parts;
    for (const std::string& term : query.terms)
        parts << SearchTerms::quote(QString::fromUtf8(term.data(), qsizetype(term.size())));
    if (query.kind)
        parts << QStringLiteral("kind:") + IndexQuery::rawValue(*query.kind);
    if (!query.extensions.empty()) {
        QStringList extensions(query.extensions.begin(), query.extensions.end());
        parts << QStringLiteral("ext:") + extensions.join(u',');
    }
    // An absent bound gives an empty string, which leaves that side of the range open.
    const auto bound = [](const auto& value, const auto& text) { return value ? text(*value) : QString(); };
    // A minimum of 1024 alone gives "size:1024.."; with a maximum of 2048 it gives
    // "size:1024..2048".
    if (query.minSize || query.maxSize) {
        const auto number = [](std::int64_t bytes) { return QString::number(bytes); };
        parts << QStringLiteral("size:") + bound(query.minSize, number) + QStringLiteral("..")
                + bound(query.maxSize, number);
    }
    if (query.modifiedAfter || query.modifiedBefore)
        parts << QStringLiteral("modified:") + bound(query.modifiedAfter, isoStamp) + QStringLiteral("..")
                + bound(query.modifiedBefore, isoStamp);
    return parts.join(u' ');
}

// Text that neither reader understands is taken to be in the query language already and passes
// through unchanged.
QString canonicalOf(const QString& query)
{
    if (std::optional<QString> phrase = SpotlightQuery::naturalForm(query))
        return *phrase;
    if (const std::optional<NaturalQuery::Interpreted> understood = NaturalQuery::interpret(query))
        return written(understood->query);
    return query;
}

// "a..b" as its two sides; none unless there are exactly two.
std::optional<std::pair<QString, QString>> sides(const QString& range)
{
    // "..5" passes with an empty first side, while "1..2..3" makes three parts and is refused.
    const QStringList parts = range.split(QStringLiteral(".."));
    if (parts.size() != 2)
        return std::nullopt;
    return std::pair(parts[0], parts[1]);
}

// The sides of a range are checked one by one because the parse below is only asked for one bound,
// so an unreadable side could otherwise go unnoticed.
bool validSize(const QString& size)
{
    if (size.contains(QStringLiteral(".."))) {
        const auto range = sides(size);
        if (!range)
            return false;
        for (const QString& side : {range->first, range->second})
            if (!side.isEmpty() && !IndexQuery::bytes(side.toLower()))
                return false;
    }
    const IndexQuery query = IndexQuery::parse(QStringLiteral("size:") + SearchTerms::quote(size));
    if (!query.minSize && !query.maxSize)
        return false;
    // A missing minimum counts as 0. Equal bounds pass, but a maximum of 5 with a minimum of 10
    // does not.
    return !query.maxSize || *query.maxSize >= query.minSize.value_or(0);
}

bool validDate(const QString& date)
{
    // One clock reading serves each parse here, so relative dates can't shift between them.
    const QDateTime now = QDateTime::currentDateTime();
    if (date.contains(QStringLiteral(".."))) {
        const auto range = sides(date);
        if (!range)
            return false;
        for (const QString& side : {range->first, range->second})
            if (!side.isEmpty() && !IndexQuery::parse(QStringLiteral("modified:>") + side, now).modifiedAfter)
                return false;
    }
    const IndexQuery query = IndexQuery::parse(QStringLiteral("modified:") + SearchTerms::quote(date), now);
    const std::optional<std::uint32_t> after = query.modifiedAfter;
    const std::optional<std::uint32_t> before = query.modifiedBefore;
    // Unlike sizes, equal bounds are refused: the range must have some length.
    if (after && before)
        return *after < *before;
    // No unsigned stamp lies below 0, so such a bound could match nothing; the largest stamp is
    // refused as a lower bound for the same reason.
    if (before)
        return *before != 0;
    if (after)
        return *after != std::numeric_limits<std::uint32_t>::max();
    return false;
}

} // namespace

SearchFilterDraft::SearchFilterDraft(const QString& query)
    : original(query)
    , canonical(canonicalOf(query))
{
    for (const SearchTerms::Term& term : SearchTerms::split(canonical)) {
        const std::optional<Field> field = fieldOf(term);
        if (!field)
            continue;
        // Cuts at the first colon only, so the colons in a time of day stay in the value.
        const QString value = term.value.mid(term.value.indexOf(u':') + 1);
        switch (*field) {
        case kindField: kind = value; break;
        case extensionsField:
            // Repeated extension terms add up: ext:jpg ext:png gives "jpg,png". For the other
            // fields the last term wins.
            if (!extensions.isEmpty())
                extensions += u',';
            extensions += value;
            break;
        case sizeField: size = value; break;
        case modifiedField: modified = value; break;
        case sourceField: source = value; break;
        case fieldCount: break;
        }
    }
}

std::array<QString, 5> SearchFilterDraft::values() const
{
    return {kind.trimmed(), extensions.trimmed(), size.trimmed(), modified.trimmed(), source.trimmed()};
}

std::optional<QString> SearchFilterDraft::query() const
{
    const std::array<QString, 5> now = values();
    // The fields are public and edited directly, so a new draft of the same text supplies the
    // values to compare with.
    const std::array<QString, 5> before = SearchFilterDraft(original).values();
    std::array<bool, fieldCount> changed {};
    for (std::size_t field = 0; field < now.size(); ++field)
        changed[field] = now[field] != before[field];
    // Checked before validation, so an unedited search comes back as typed even if its values
    // would be refused.
    if (std::ranges::none_of(changed, [](bool c) { return c; }))
        return original;

    // Terms come from the canonical text, so an edited English request is written back in the
    // query language.
    const QList<SearchTerms::Term> terms = SearchTerms::split(canonical);
    if (!std::ranges::all_of(terms, &SearchTerms::Term::isComplete))
        return std::nullopt;
    for (const QString& value : now)
        if (value.toUtf8().size() > maxValueBytes || value.contains(QChar(u'\0')))
            return std::nullopt;
    // An empty value means the filter is removed and needs no check.
    if (!now[sizeField].isEmpty() && !validSize(now[sizeField]))
        return std::nullopt;
    if (!now[modifiedField].isEmpty() && !validDate(now[modifiedField]))
        return std::nullopt;

    QStringList parts;
    // Drops each old term of a changed field, repeats included. Changing kind in "report
    // kind:image size:5" keeps "report size:5" and puts the new kind term at the end.
    for (const SearchTerms::Term& term : terms) {
        const std::optional<Field> field = fieldOf(term);
        if (!field || !changed[std::size_t(*field)])
            parts << term.raw;
    }
    for (std::size_t field = 0; field < now.size(); ++field)
        if (changed[field] && !now[field].isEmpty())
            parts << fieldKeys()[field].front() + u':' + SearchTerms::quote(now[field]);
    QString text = parts.join(u' ');
    // The origin is a metadata condition, which cannot stand beside everything the index reads.
    if (!now[sourceField].isEmpty() && !SpotlightQuery::acceptsSourceNames(text))
        return std::nullopt;
    return text;
}

} // namespace vf
