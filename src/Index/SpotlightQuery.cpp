/*
 * Turns a typed search into a query over Spotlight metadata attributes, and that query into a
 * predicate tree and a short readable summary. Parsing first rewrites certain English phrases as
 * key:value terms, then sorts the split terms into tags, extensions, conditions and plain name
 * words. Each condition carries its attributes, one test and its finished label, so the predicate
 * and the summary are both built from the parsed query without going back to the typed text. A
 * search with no tag and no condition beyond kind, size or date yields no query at all. The lookup
 * tables are function-local statics, built on first use and only read afterwards.
 */
#include "Index/SpotlightQuery.h"

#include "Index/IndexQuery.h"
#include "Index/IndexSearch.h"
#include "Index/SearchTerms.h"
#include "Platform/Plural.h"
#include "Support/Saturating.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <cmath>
#include <set>

namespace vf {

namespace {

using Condition = SpotlightQuery::Condition;
using Comparison = Condition::Comparison;

// The note is passed as the translation's disambiguation, so the same English text can be
// translated differently by use, as with the "at least %1" of a duration. Changing a text or a
// note changes the key that translations are looked up by.
QString tr(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("SpotlightQuery", text, note);
}

const QString kTags = QStringLiteral("kMDItemUserTags");
const QString kName = QStringLiteral("kMDItemFSName");
const QString kWhereFroms = QStringLiteral("kMDItemWhereFroms");
// Besides being searched, this attribute marks an artist search: parse() looks for it among the
// conditions to decide whether to add the audio kind.
const QString kComposer = QStringLiteral("kMDItemComposer");
// Holds the item's type together with the broader types it conforms to, so comparing it with
// "public.image" also finds JPEG or PNG files.
const QString kTypeTree = QStringLiteral("kMDItemContentTypeTree");
const QString kSize = QStringLiteral("kMDItemFSSize");
const QString kChanged = QStringLiteral("kMDItemFSContentChangeDate");

// Seconds per unit. The keys are lower case because comparison() lower-cases its text before the
// lookup; a unit that is not listed makes the whole value unreadable.
const QHash<QString, double>& durationUnits()
{
    static const QHash<QString, double> table = [] {
        QHash<QString, double> made;
        for (const char* word : {"s", "sec", "secs", "second", "seconds"})
            made.insert(QLatin1String(word), 1);
        for (const char* word : {"m", "min", "mins", "minute", "minutes"})
            made.insert(QLatin1String(word), 60);
        for (const char* word : {"h", "hr", "hour", "hours"})
            made.insert(QLatin1String(word), 3600);
        return made;
    }();
    return table;
}

struct KindType {
    QString type;
    QString label;
};

// Kind words with the content type they test for and the label shown in the summary. The labels
// are translated when the table is first built and keep that wording for the rest of the process.
// Words not listed here go to indexKindCondition().
const QHash<QString, KindType>& kindTypes()
{
    static const QHash<QString, KindType> table = [] {
        QHash<QString, KindType> made;
        auto add = [&made](std::initializer_list<const char*> words, const char* type, const QString& label) {
            for (const char* word : words)
                made.insert(QLatin1String(word), KindType {QLatin1String(type), label});
        };
        const char* note = "Search summary: kind of files";
        add({"image", "images", "photo", "photos", "picture", "pictures"}, "public.image", tr("images", note));
        add({"video", "videos", "movie", "movies"}, "public.movie", tr("videos", note));
        add({"audio", "music", "song", "songs"}, "public.audio", tr("audio", note));
        add({"pdf", "pdfs"}, "com.adobe.pdf", tr("PDFs", note));
        add({"text"}, "public.text", tr("text", "Search summary: kind of files (plain text)"));
        add({"presentation", "presentations"}, "public.presentation", tr("presentations", note));
        add({"spreadsheet", "spreadsheets"}, "public.spreadsheet", tr("spreadsheets", note));
        add({"document", "documents", "doc"}, "public.content", tr("documents", note));
        add({"font", "fonts"}, "public.font", tr("fonts", note));
        return made;
    }();
    return table;
}

QSet<QString> words(std::initializer_list<const char*> list)
{
    QSet<QString> made;
    for (const char* word : list)
        made.insert(QLatin1String(word));
    return made;
}

// Keys whose values parse() hands to IndexQuery to get size and date bounds, rather than to
// condition().
const QSet<QString>& indexFilterKeys()
{
    static const QSet<QString> keys = words({"size", "modified", "mod", "date", "dm"});
    return keys;
}

// Keys that may stand beside a download source filter without being checked by IndexQuery in
// acceptsSourceNames(). The list covers the keys that parse() and condition() turn into tags,
// extensions or conditions, so a key added there belongs here too; otherwise its term is passed to
// IndexQuery along with the plain words.
const QSet<QString>& keysBesideOrigin()
{
    static const QSet<QString> keys
        = words({"source", "from", "tag", "kind", "type", "is", "ext", "extension", "size", "modified", "mod", "date",
                 "dm", "camera", "device", "author", "by", "artist", "width", "height", "pages", "duration", "length"});
    return keys;
}

// First words that show a "photos taken on ..." phrase is not about a camera, as in "photos taken
// on my desktop" or "photos taken on the last day".
const QSet<QString>& notCameras()
{
    static const QSet<QString> keys
        = words({"desktop", "date", "name", "size", "kind", "the", "this", "last", "my", "today", "yesterday", "mac",
                 "disk", "drive", "screen", "folder"});
    return keys;
}

// Words after "songs by" that ask for a sort or grouping rather than an artist. They are compared
// with the whole remainder, so "songs by year" is left alone while "songs by Year One" still names
// an artist.
const QSet<QString>& notArtists()
{
    static const QSet<QString> keys
        = words({"year", "date", "name", "size", "length", "genre", "album", "artist", "kind"});
    return keys;
}

// Tabs and Unicode space separators, which include the no-break space. Line breaks do not count,
// unlike in QString::trimmed().
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString curly(const QString& text)
{
    return QStringLiteral("“") + text + QStringLiteral("”");
}

// English list: A; A and B; A, B, and C.
QString listed(const QStringList& items)
{
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    if (items.size() <= 1)
        return items.value(0);
    // Both items go into one arg() call, which fills the places in a single pass. With chained
    // calls, a tag that itself contains "%2" would be taken for a placeholder.
    if (items.size() == 2)
        return tr("%1 and %2").arg(items[0], items[1]);
    return tr("%1, and %2").arg(items.mid(0, items.size() - 1).join(QStringLiteral(", ")), items.last());
}

// Reads an optional operator, a number and an optional unit, and returns the value multiplied by
// the unit's factor. For example, ">=1.5h" with the duration units gives greaterOrEqual and 1.5 ×
// 3600 = 5400. Without an operator the comparison is equality. None when there is no number, the
// unit is unknown or the result is not finite; condition() passes that on, and parse() then treats
// the term as a plain name word.
std::optional<std::pair<Comparison, double>> comparison(const QString& text, const QHash<QString, double>& units)
{
    QString rest = text.toLower();
    Comparison c = Comparison::equal;
    // Two-character operators come first. If ">" were tried before ">=", the text ">=10" would
    // leave "=10", which does not start with a number and would be rejected.
    const std::pair<const char*, Comparison> operators[] = {{">=", Comparison::greaterOrEqual},
                                                            {"<=", Comparison::lessOrEqual},
                                                            {">", Comparison::greater},
                                                            {"<", Comparison::less},
                                                            {"=", Comparison::equal}};
    for (const auto& [prefix, op] : operators) {
        if (rest.startsWith(QLatin1String(prefix))) {
            c = op;
            rest = rest.mid(qsizetype(std::strlen(prefix)));
            break;
        }
    }
    qsizetype length = 0;
    while (length < rest.size()
           && (rest[length].isNumber() || rest[length] == QLatin1Char('.') || rest[length] == QLatin1Char(',')))
        ++length;
    QString number = rest.left(length);
    static const QRegularExpression thousands(QStringLiteral("^\\d{1,3}(,\\d{3})+$"));
    if (thousands.match(number).hasMatch())
        number.remove(QLatin1Char(','));
    else
        number.replace(QLatin1Char(','), QLatin1Char('.'));
    // Digits of any script read as their values; other number characters cannot be read.
    QString plain;
    for (const QChar ch : number) {
        if (ch == QLatin1Char('.'))
            plain += ch;
        else if (ch.digitValue() >= 0)
            plain += QChar(u'0' + ch.digitValue());
        else
            return std::nullopt;
    }
    bool ok = false;
    double value = plain.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    const QString unit = trimmedBlanks(rest.mid(length));
    // "px" is accepted without a table entry and leaves the value as it is, which lets width and
    // height, called with an empty unit table, take "800px".
    if (!unit.isEmpty() && unit != QLatin1String("px")) {
        const auto factor = units.constFind(unit);
        if (factor == units.constEnd())
            return std::nullopt;
        // A finite number can still overflow to infinity when multiplied, so the result is checked
        // again.
        value *= *factor;
        if (!std::isfinite(value))
            return std::nullopt;
    }
    return std::pair(c, value);
}

// Label for a pages, width or height condition, such as "over 10 pages" or "at least 800 px wide".
// Any key other than pages and width gets the height wording, so a new key needs its own branch.
QString describe(Comparison c, std::int64_t n, const QString& key)
{
    QString prefix;
    switch (c) {
    case Comparison::greater:
        prefix = tr("over ");
        break;
    case Comparison::greaterOrEqual:
        prefix = tr("at least ");
        break;
    case Comparison::less:
        prefix = tr("under ");
        break;
    case Comparison::lessOrEqual:
        prefix = tr("at most ");
        break;
    case Comparison::equal:
        prefix = tr("exactly ");
        break;
    }
    QString suffix;
    if (key == QLatin1String("pages"))
        suffix = plural(n, tr(" page"), tr(" pages", "plural"));
    else if (key == QLatin1String("width"))
        suffix = tr(" px wide", "Search summary: image width in pixels");
    else
        suffix = tr(" px high", "Search summary: image height in pixels");
    return prefix + QString::number(n) + suffix;
}

// Short units, hours to seconds, at most two of them: "1 hr, 30 min".
QString amount(double seconds)
{
    // llround() has no defined result for values outside the 64-bit range, so infinities, NaN and
    // anything larger than 2^63 are written as a plain number of seconds instead.
    if (!std::isfinite(seconds) || seconds > 9223372036854775808.0)
        return QString::number(saturatingInt64(seconds).value_or(0)) + QStringLiteral(" s");
    const auto whole = std::int64_t(std::llround(seconds));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole % 3600 / 60;
    const std::int64_t rest = whole % 60;
    QStringList units;
    // Units that are zero are left out before the list is cut to two. 5400 gives "1 hr, 30 min",
    // 3605 gives "1 hr, 5 sec", and 3661 loses its last second and gives "1 hr, 1 min". Zero keeps
    // "0 sec", so the result is never empty.
    if (hours > 0)
        units << tr("%1 hr").arg(hours);
    if (minutes > 0)
        units << tr("%1 min").arg(minutes);
    if (rest > 0 || units.isEmpty())
        units << tr("%1 sec").arg(rest);
    return units.mid(0, 2).join(QStringLiteral(", "));
}

// The test keeps the exact number of seconds; only the label is rounded and shortened.
// "duration:>1.5h" compares with 5400 and reads "longer than 1 hr, 30 min".
std::optional<Condition> durationCondition(const QString& value)
{
    const auto compared = comparison(value, durationUnits());
    if (!compared)
        return std::nullopt;
    const auto [c, seconds] = *compared;
    const QString written = amount(seconds);
    QString label;
    switch (c) {
    case Comparison::greater:
        label = tr("longer than %1", "Search summary: a duration, like “longer than 10 min”").arg(written);
        break;
    case Comparison::greaterOrEqual:
        label = tr("at least %1", "Search summary: a duration, like “at least 10 min”").arg(written);
        break;
    case Comparison::less:
        label = tr("shorter than %1", "Search summary: a duration, like “shorter than 10 min”").arg(written);
        break;
    case Comparison::lessOrEqual:
        label = tr("at most %1", "Search summary: a duration, like “at most 10 min”").arg(written);
        break;
    case Comparison::equal:
        label = tr("exactly %1", "Search summary: a duration, like “exactly 10 min”").arg(written);
        break;
    }
    return Condition {{QStringLiteral("kMDItemDurationSeconds")}, Condition::Compare {c, seconds}, label};
}

// The set has already removed duplicates and fixed the order, so equal kinds give equal suffix
// lists.
QStringList sortedSuffixes(const std::set<QString>& suffixes)
{
    return QStringList(suffixes.begin(), suffixes.end());
}

// Handles kind words missing from kindTypes() by letting IndexQuery parse the whole term, key
// included. Folders and files become content type tests, anything else a test of name suffixes.
// When IndexQuery yields neither a kind nor extensions, the suffix list stays empty and the
// condition matches nothing, rather than being dropped and widening the search.
Condition indexKindCondition(const QString& value, const QString& token)
{
    const IndexQuery query = IndexQuery::parse(token, QDateTime::currentDateTime());
    Condition condition {{kName}, Condition::Suffixes {}, value, true};
    if (query.kind == IndexQuery::Kind::folder) {
        condition.attributes = {QStringLiteral("kMDItemContentType")};
        condition.test = Condition::Equals {QStringLiteral("public.folder")};
    } else if (query.kind == IndexQuery::Kind::file) {
        condition.attributes = {kTypeTree};
        condition.test = Condition::AnyEquals {QStringLiteral("public.data")};
    } else {
        std::set<QString> suffixes = query.extensions;
        // Extensions named by the query and those belonging to its kind are merged, so a name may
        // match either.
        if (query.kind)
            suffixes.insert(IndexSearch::extensions(*query.kind).begin(), IndexSearch::extensions(*query.kind).end());
        condition.test = Condition::Suffixes {sortedSuffixes(suffixes)};
    }
    return condition;
}

// The table is tried first, so a word it lists uses the content type even if IndexQuery knows the
// word as well. The whole term is passed along for the fallback, which needs the key.
Condition kindCondition(const QString& value, const QString& token)
{
    const auto found = kindTypes().constFind(value.toLower());
    if (found == kindTypes().constEnd())
        return indexKindCondition(value, token);
    return Condition {{kTypeTree}, Condition::AnyEquals {found->type}, found->label, true};
}

// Builds the condition for one key:value term. Only the first colon splits, so "source:a:b" has
// the key "source" and the value "a:b". The key ignores case, while the value keeps the case it
// was typed in. None for an unknown key, an empty value or an unreadable number, and parse() then
// searches file names for the whole term.
std::optional<Condition> condition(const QString& value)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon + 1 >= value.size())
        return std::nullopt;
    const QString key = value.left(colon).toLower();
    const QString v = value.mid(colon + 1);
    if (key == QLatin1String("source") || key == QLatin1String("from"))
        return Condition {{kWhereFroms},
                          Condition::AnyContains {v},
                          tr("downloaded from %1", "Search summary: the file’s saved download source").arg(curly(v))};
    // With two attributes, either may match: predicate() joins the attributes of one condition
    // with OR, so the value can be a model or a maker.
    if (key == QLatin1String("camera") || key == QLatin1String("device"))
        return Condition {{QStringLiteral("kMDItemAcquisitionModel"), QStringLiteral("kMDItemAcquisitionMake")},
                          Condition::Contains {v},
                          tr("camera %1", "Search summary: taken with a camera, like “camera “iPhone””").arg(curly(v))};
    if (key == QLatin1String("author") || key == QLatin1String("by"))
        return Condition {{QStringLiteral("kMDItemAuthors")}, Condition::AnyContains {v},
                          tr("by %1", "Search summary: written by an author").arg(curly(v))};
    // Shares the authors attribute with "author" and "by". The composer attribute is what lets
    // parse() tell an artist search from those.
    if (key == QLatin1String("artist"))
        return Condition {{QStringLiteral("kMDItemAuthors"), kComposer}, Condition::Contains {v},
                          tr("artist %1", "Search summary: music by an artist").arg(curly(v))};
    if (key == QLatin1String("width") || key == QLatin1String("height") || key == QLatin1String("pages")) {
        const auto compared = comparison(v, {});
        if (!compared)
            return std::nullopt;
        const QString attribute = key == QLatin1String("width")    ? QStringLiteral("kMDItemPixelWidth")
                                  : key == QLatin1String("height") ? QStringLiteral("kMDItemPixelHeight")
                                                                   : QStringLiteral("kMDItemNumberOfPages");
        return Condition {{attribute}, Condition::Compare {compared->first, compared->second},
                          describe(compared->first, saturatingInt64(compared->second).value_or(0), key)};
    }
    if (key == QLatin1String("duration") || key == QLatin1String("length"))
        return durationCondition(v);
    if (key == QLatin1String("kind") || key == QLatin1String("type") || key == QLatin1String("is"))
        return kindCondition(v, value);
    return std::nullopt;
}

// Replaces quotes typed around the whole phrase with those of SearchTerms::quote(), so that they
// are not quoted twice. The length test keeps a lone quote character from counting as both the
// opening and the closing one.
QString quotedWhole(QString s)
{
    if (s.size() > 1 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        s = s.mid(1, s.size() - 2);
    return SearchTerms::quote(s);
}

// Decides whether the words after "photos taken with/on/by" can be a camera, judging by the first
// word alone. Listed everyday words, a leading number and month names of the current locale, long
// or short, are refused, so with English names "photos taken on May 3" stays an ordinary search.
bool namesCamera(const QString& group)
{
    const QStringList parts = group.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    const QString& first = parts.first();
    if (notCameras().contains(first) || first[0].isNumber())
        return false;
    const QLocale locale;
    for (int month = 1; month <= 12; ++month)
        if (first == locale.monthName(month, QLocale::LongFormat).toLower()
            || first == locale.monthName(month, QLocale::ShortFormat).toLower())
            return false;
    return true;
}

// The pattern must match the entire text. The added group is non-capturing, so it keeps the
// anchors around every alternative without shifting the capture numbers that naturalForm() uses.
QRegularExpression phrase(const char* pattern)
{
    return QRegularExpression(QStringLiteral("^(?:") + QLatin1String(pattern) + QStringLiteral(")$"),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

QString SpotlightQuery::Condition::rawValue(Comparison comparison)
{
    switch (comparison) {
    case Comparison::greater:
        return QStringLiteral(">");
    case Comparison::greaterOrEqual:
        return QStringLiteral(">=");
    case Comparison::less:
        return QStringLiteral("<");
    case Comparison::lessOrEqual:
        return QStringLiteral("<=");
    case Comparison::equal:
        break;
    }
    return QStringLiteral("==");
}

// Inverse of rawValue(), found by trying each comparison. The match is exact: equality is "=="
// here, and the single "=" that typed searches accept gives none.
std::optional<SpotlightQuery::Condition::Comparison> SpotlightQuery::Condition::comparisonFromRawValue(
    const QString& rawValue)
{
    for (Comparison c : {Comparison::greater, Comparison::greaterOrEqual, Comparison::less, Comparison::lessOrEqual,
                         Comparison::equal})
        if (Condition::rawValue(c) == rawValue)
            return c;
    return std::nullopt;
}

// Phrases are rewritten before splitting, so "movies longer than 2 hours" takes the same path as
// "kind:video duration:>2hours". None means there is nothing here that needs a metadata search:
// "report" and "kind:pdf size:>1mb" give none, while "kind:pdf pages:>10" and "tag:Red" give a
// query.
std::optional<SpotlightQuery> SpotlightQuery::parse(const QString& typed)
{
    const QString text = naturalForm(typed).value_or(typed);
    SpotlightQuery query;
    for (const SearchTerms::Term& term : SearchTerms::split(text)) {
        const QString& value = term.value;
        const QString lower = value.toLower();
        // Matching options are neither words nor conditions. They still count beside a source
        // filter, because acceptsSourceNames() reads the full text again.
        if (lower.startsWith(QLatin1String("case:")) || lower.startsWith(QLatin1String("regex:"))
            || lower.startsWith(QLatin1String("re:")))
            continue;
        if (lower.startsWith(QLatin1String("tag:"))) {
            // A bare "tag:" is dropped instead of becoming a name word.
            if (value.size() > 4)
                query.tags << value.mid(4);
            continue;
        }
        if (lower.startsWith(QLatin1String("ext:")) || lower.startsWith(QLatin1String("extension:"))) {
            static const QRegularExpression separators(QStringLiteral("[,;|]"));
            // One term may list several extensions: "ext:.jpg;png" gives "jpg" and "png". Outer
            // dots and spaces go because suffixParts() and summary() add the dot themselves; inner
            // dots stay, so "tar.gz" is kept whole. Empty pieces are skipped.
            for (const QString& piece : value.mid(value.indexOf(QLatin1Char(':')) + 1).split(separators)) {
                qsizetype begin = 0;
                qsizetype end = piece.size();
                auto trims = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); };
                while (begin < end && trims(piece[begin]))
                    ++begin;
                while (end > begin && trims(piece[end - 1]))
                    --end;
                if (end > begin)
                    query.extensions << piece.mid(begin, end - begin);
            }
            continue;
        }
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        const QString key = colon < 0 ? QString() : lower.left(colon);
        if (indexFilterKeys().contains(key)) {
            const IndexQuery bounds = IndexQuery::parse(value, QDateTime::currentDateTime());
            auto stamp = [](std::uint32_t seconds) {
                return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
            };
            // These conditions are marked as narrowing, so by themselves they do not justify a
            // query. The typed term serves as the label, and a range that yields two conditions
            // repeats it, which summary() reduces to one mention.
            auto add = [&](const QString& attribute, Condition::Test test) {
                query.conditions.push_back(Condition {{attribute}, std::move(test), value, false, true});
            };
            if (bounds.minSize)
                add(kSize, Condition::Integer {Comparison::greaterOrEqual, *bounds.minSize});
            if (bounds.maxSize)
                add(kSize, Condition::Integer {Comparison::lessOrEqual, *bounds.maxSize});
            if (bounds.modifiedAfter)
                add(kChanged, Condition::Date {Comparison::greaterOrEqual, stamp(*bounds.modifiedAfter)});
            // The upper date bound is exclusive, while both size bounds and the lower date bound
            // are inclusive.
            if (bounds.modifiedBefore)
                add(kChanged, Condition::Date {Comparison::less, stamp(*bounds.modifiedBefore)});
            continue;
        }
        if (std::optional<Condition> made = condition(value))
            query.conditions.push_back(std::move(*made));
        else
            query.words << value;
    }
    auto reads = [&query](const QString& attribute) {
        return std::any_of(query.conditions.begin(), query.conditions.end(),
                           [&](const Condition& c) { return c.attributes.contains(attribute); });
    };
    const bool hasKind
        = std::any_of(query.conditions.begin(), query.conditions.end(), [](const Condition& c) { return c.isKind; });
    // Authors are also recorded for documents, so an artist search without a kind is limited to
    // audio. An explicit kind is respected. Inserting at the front makes the summary name the kind
    // before the artist.
    if (reads(kComposer) && !hasKind)
        query.conditions.insert(query.conditions.begin(),
                                Condition {{kTypeTree}, Condition::AnyEquals {QStringLiteral("public.audio")},
                                           tr("audio", "Search summary: kind of files"), true});
    // Checked against the rewritten text, so a phrase such as "downloaded from ..." is judged by
    // the source term it became.
    query.unsupportedSourceFilters = reads(kWhereFroms) && !acceptsSourceNames(text);
    // all_of() is true for an empty list, so a search of only words or extensions also ends
    // without a query.
    const bool onlyIndexFacts = std::all_of(query.conditions.begin(), query.conditions.end(),
                                            [](const Condition& c) { return c.isKind || c.isNarrowing; });
    if (query.tags.isEmpty() && onlyIndexFacts)
        return std::nullopt;
    return query;
}

// Rewrites a whole-text English phrase as key:value terms, or returns none. Patterns are tried in
// turn, and a photo phrase whose remainder does not look like a camera simply moves on to the next
// ones.
std::optional<QString> SpotlightQuery::naturalForm(const QString& typed)
{
    static const QRegularExpression downloaded = phrase("(?:files?\\s+)?downloaded\\s+from\\s+(.+)");
    static const QRegularExpression photos
        = phrase("(?:photos?|pictures?|images?|pics?)\\s+(?:taken|shot)\\s+(?:with|on|by)\\s+(?:an?\\s+|my\\s+)?(.+)");
    static const QRegularExpression lasting
        = phrase("(videos?|movies?|songs?|audio|music)\\s+(longer|more|over|shorter|less|under)\\s+(?:than\\s+)?"
                 "(\\d+(?:[.,]\\d+)?)\\s*([a-z]+)");
    static const QRegularExpression pages
        = phrase("(?:pdfs?|documents?)\\s+(?:with\\s+)?(more|over|fewer|less|under)\\s+(?:than\\s+)?(\\d+)\\s+pages?");
    static const QRegularExpression songsBy = phrase("(?:songs?|music|tracks?|albums?)\\s+by\\s+(.+)");

    const QString text = trimmedBlanks(typed);
    if (const auto m = downloaded.match(text); m.hasMatch())
        return QStringLiteral("source:") + quotedWhole(m.captured(1));
    if (const auto m = photos.match(text); m.hasMatch() && namesCamera(m.captured(1)))
        return QStringLiteral("kind:image camera:") + quotedWhole(m.captured(1));
    if (const auto m = lasting.match(text); m.hasMatch()) {
        const QString what = m.captured(1).toLower();
        const bool video = what.startsWith(QLatin1String("video")) || what.startsWith(QLatin1String("movie"));
        const QString how = m.captured(2).toLower();
        const bool longer = how == QLatin1String("longer") || how == QLatin1String("more") || how == QLatin1String("over");
        // Number and unit are joined without a space so that they stay one term: "songs under 3
        // min" becomes "kind:audio duration:<3min". An unknown unit is not noticed here but in
        // comparison().
        return QStringLiteral("kind:") + (video ? QStringLiteral("video") : QStringLiteral("audio"))
               + QStringLiteral(" duration:") + (longer ? QStringLiteral(">") : QStringLiteral("<")) + m.captured(3)
               + m.captured(4).toLower();
    }
    if (const auto m = pages.match(text); m.hasMatch()) {
        const QString how = m.captured(1).toLower();
        const bool more = how == QLatin1String("more") || how == QLatin1String("over");
        return QStringLiteral("kind:pdf pages:") + (more ? QStringLiteral(">") : QStringLiteral("<")) + m.captured(2);
    }
    if (const auto m = songsBy.match(text); m.hasMatch()) {
        if (notArtists().contains(m.captured(1).toLower()))
            return std::nullopt;
        return QStringLiteral("kind:audio artist:") + quotedWhole(m.captured(1));
    }
    return std::nullopt;
}

// Whether a source filter can be combined with the rest of the search. Terms with a listed key are
// set aside and the others go to IndexQuery, whose result must have no regular expression, case
// sensitivity, path, scope or exclusion. Plain words are accepted. When this is false, parse()
// marks the query and predicate() matches nothing.
bool SpotlightQuery::acceptsSourceNames(const QString& text)
{
    QStringList rest;
    for (const SearchTerms::Term& term : SearchTerms::split(text)) {
        if (!term.isComplete)
            return false;
        const std::optional<QString> key = term.key();
        // The raw text is kept, not the value, so that IndexQuery sees the term as it was typed.
        if (!key || !keysBesideOrigin().contains(*key))
            rest << term.raw;
    }
    const IndexQuery query = IndexQuery::parse(rest.join(QLatin1Char(' ')), QDateTime::currentDateTime());
    return !query.regex && !query.invalidRegex && !query.caseSensitive && query.pathTerms.empty() && !query.scopePath
           && query.scopeNames.empty() && query.excludedTerms.empty();
}

// Search text for one tag, in the form that the tag branch of parse() reads. Quoting keeps a name
// with spaces in one term.
QString SpotlightQuery::term(const QString& forTag)
{
    return QStringLiteral("tag:") + SearchTerms::quote(forTag);
}

namespace {

// A single part is returned as it is, without a disjunction around it.
MetadataPredicate anyOf(std::vector<MetadataPredicate> parts)
{
    if (parts.size() == 1)
        return std::move(parts.front());
    return MetadataPredicate::disjunction(std::move(parts));
}

MetadataPredicate::Operator operatorOf(Comparison c)
{
    using Op = MetadataPredicate::Operator;
    switch (c) {
    case Comparison::greater:
        return Op::greater;
    case Comparison::greaterOrEqual:
        return Op::greaterOrEqual;
    case Comparison::less:
        return Op::less;
    case Comparison::lessOrEqual:
        return Op::lessOrEqual;
    case Comparison::equal:
        break;
    }
    return Op::equal;
}

// The dot belongs to the suffix, so "jpg" matches "a.jpg" but not a name that merely ends in those
// letters.
std::vector<MetadataPredicate> suffixParts(const QString& attribute, const QStringList& suffixes)
{
    std::vector<MetadataPredicate> parts;
    for (const QString& suffix : suffixes)
        parts.push_back(MetadataPredicate::compare(
            {attribute, MetadataPredicate::Operator::endsWith, QLatin1Char('.') + suffix, true}));
    return parts;
}

// Maps each kind of test to one comparison on one attribute. The last flag is set only for
// AnyContains and AnyEquals, as it is for tags in predicate(). The final branch takes whatever is
// not named above it, so a new test type lands there and must have a comparison and a value, or
// get its own branch.
MetadataPredicate testPredicate(const QString& attribute, const Condition::Test& test)
{
    using Op = MetadataPredicate::Operator;
    using P = MetadataPredicate;
    return std::visit(
        [&attribute](const auto& t) -> MetadataPredicate {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, Condition::Contains>)
                return P::compare({attribute, Op::contains, t.value, true, true});
            else if constexpr (std::is_same_v<T, Condition::AnyContains>)
                return P::compare({attribute, Op::contains, t.value, true, true, true});
            else if constexpr (std::is_same_v<T, Condition::AnyEquals>)
                return P::compare({attribute, Op::equal, t.value, false, false, true});
            else if constexpr (std::is_same_v<T, Condition::Equals>)
                return P::compare({attribute, Op::equal, t.value});
            else if constexpr (std::is_same_v<T, Condition::Suffixes>) {
                // An empty list is an OR of nothing: it matches nothing.
                std::vector<MetadataPredicate> parts = suffixParts(attribute, t.values);
                return parts.size() == 1 ? std::move(parts.front()) : P::disjunction(std::move(parts));
            } else if constexpr (std::is_same_v<T, Condition::Integer>)
                return P::compare({attribute, operatorOf(t.comparison), t.value});
            else if constexpr (std::is_same_v<T, Condition::Date>)
                return P::compare({attribute, operatorOf(t.comparison), t.value});
            else
                return P::compare({attribute, operatorOf(t.comparison), t.value});
        },
        test);
}

} // namespace

// Parts are joined with AND, while the extensions among themselves and the attributes of one
// condition are joined with OR. "artist:Bach prelude" thus needs "prelude" in the name, an audio
// type, and Bach as author or composer. A query from parse() has at least one tag or condition, so
// the conjunction is not empty.
MetadataPredicate SpotlightQuery::predicate() const
{
    using Op = MetadataPredicate::Operator;
    // Matching nothing keeps results from appearing as if the unsupported part of the search had
    // been applied.
    if (unsupportedSourceFilters)
        return MetadataPredicate::never();
    std::vector<MetadataPredicate> parts;
    for (const QString& tag : tags)
        parts.push_back(MetadataPredicate::compare({kTags, Op::equal, tag, true, false, true}));
    for (const QString& word : words)
        parts.push_back(MetadataPredicate::compare({kName, Op::contains, word, true, true}));
    if (!extensions.isEmpty())
        parts.push_back(anyOf(suffixParts(kName, extensions)));
    for (const Condition& condition : conditions) {
        std::vector<MetadataPredicate> each;
        for (const QString& attribute : condition.attributes)
            each.push_back(testPredicate(attribute, condition.test));
        parts.push_back(anyOf(std::move(each)));
    }
    if (parts.size() == 1)
        return std::move(parts.front());
    return MetadataPredicate::conjunction(std::move(parts));
}

// Joins the phrases in a fixed order: tags, conditions, words, extensions. "tag:Red ext:pdf" gives
// "Tagged “Red” · .pdf". Conditions without a label are passed over, and an empty query gives an
// empty string.
QString SpotlightQuery::summary() const
{
    QStringList phrases;
    auto quotedAll = [](const QStringList& items) {
        QStringList out;
        for (const QString& item : items)
            out << curly(item);
        return out;
    };
    if (!tags.isEmpty())
        phrases << tr("Tagged %1", "Search summary: with Finder tags, like “Tagged “Red” and “Work””")
                       .arg(listed(quotedAll(tags)));
    for (const Condition& condition : conditions)
        if (!condition.label.isEmpty() && !phrases.contains(condition.label))
            phrases << condition.label;
    if (!words.isEmpty())
        phrases << tr("named %1", "Search summary: names containing words, like “named “report””")
                       .arg(listed(quotedAll(words)));
    if (!extensions.isEmpty()) {
        QStringList dotted;
        for (const QString& extension : extensions)
            dotted << QLatin1Char('.') + extension;
        phrases << dotted.join(QStringLiteral(", "));
    }
    // Must come before the first phrase is capitalised, since an empty list has no element 0.
    if (phrases.isEmpty())
        return {};
    phrases[0] = phrases[0].left(1).toUpper() + phrases[0].mid(1);
    return phrases.join(QStringLiteral(" · "));
}

} // namespace vf
