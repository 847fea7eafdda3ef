/*
 * Turns the text typed in the search field into an IndexQuery: words to find or exclude, paths, a
 * scope, a regular expression and limits on kind, extension, size and date. parse splits the text
 * into tokens and offers each one in turn to the case words, the regex prefixes, readFilter and
 * "in:"; what is left goes to readNameWord as part of a name. Size and date values pass through
 * sizeRange and dateRange, which return a pair of optional bounds where an absent one means no
 * limit. setIncludeFlags runs last, as it looks at the words gathered before it.
 */
#include "Index/IndexQuery.h"

#include "Index/IndexSearch.h"
#include "Index/SearchTerms.h"
#include "Support/TextFolding.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>


#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vf {

namespace {

// Indexed by the numeric value of Kind in rawValue and kindFromRawValue, so the order here must
// follow the enumerators.
constexpr std::array kKindNames{"folder", "file", "image", "video", "audio", "document",
                                "book", "comic", "code", "archive", "app"};

// The words that name each kind after "kind:", "type:" and "is:".
const QHash<QString, IndexQuery::Kind>& kindWords()
{
    using K = IndexQuery::Kind;
    // Built on first use and shared from then on; the language makes the initialization of a
    // function's static happen once even when threads race for it.
    static const QHash<QString, K> words = [] {
        const std::pair<K, QStringList> table[] = {
            {K::folder, {"folder", "folders", "dir", "directory"}},
            {K::file, {"file", "files"}},
            {K::image, {"image", "images", "photo", "photos", "picture", "pic"}},
            {K::video, {"video", "videos", "movie", "movies"}},
            {K::audio, {"audio", "music", "sound", "song"}},
            {K::document, {"doc", "docs", "document", "documents", "text"}},
            {K::book, {"book", "books", "ebook", "ebooks"}},
            {K::comic, {"comic", "comics"}},
            {K::code, {"code", "source", "src"}},
            {K::archive, {"archive", "archives", "zip", "compressed"}},
            {K::app, {"app", "apps", "application", "applications"}},
        };
        QHash<QString, K> made;
        for (const auto& [kind, names] : table)
            for (const QString& name : names)
                made.insert(name, kind);
        return made;
    }();
    return words;
}

// Words that stand for several extensions rather than a Kind. readFilter looks here only after
// kindWords, so a word in both tables would be taken as a kind.
const QHash<QString, QStringList>& extensionGroups()
{
    static const QHash<QString, QStringList> groups = [] {
        const QStringList spreadsheet{"xls", "xlsx", "numbers", "csv", "ods", "tsv"};
        const QStringList presentation{"key", "ppt", "pptx", "odp"};
        return QHash<QString, QStringList>{
            {QStringLiteral("spreadsheet"), spreadsheet}, {QStringLiteral("spreadsheets"), spreadsheet},
            {QStringLiteral("presentation"), presentation}, {QStringLiteral("presentations"), presentation},
            {QStringLiteral("slides"), presentation},
            {QStringLiteral("diskimage"), QStringList{"dmg", "iso", "img", "sparseimage"}},
            {QStringLiteral("pdfs"), QStringList{"pdf"}},
        };
    }();
    return groups;
}

// The vocabulary's expressions are made once and compiled before any thread matches with them.
QRegularExpression compiled(const QString& pattern)
{
    QRegularExpression expression(pattern);
    expression.optimize();
    return expression;
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Compares with case and takes the first prefix that fits; rest is written only on a match.
// Callers that want any case pass lower-cased text.
bool startsWithAny(const QString& text, std::initializer_list<const char*> prefixes, QString* rest)
{
    for (const char* prefix : prefixes) {
        const QLatin1String p(prefix);
        if (text.startsWith(p)) {
            *rest = text.mid(p.size());
            return true;
        }
    }
    return false;
}

// A Double as the platform reads one from text: the whole text, no spaces.
std::optional<double> readDouble(const QString& text)
{
    std::string bytes = text.toStdString();
    // std::from_chars takes no leading plus sign, so one is removed here; the test below then
    // turns down "++5".
    if (!bytes.empty() && bytes.front() == '+')
        bytes.erase(0, 1);
    if (bytes.empty() || bytes.front() == '+')
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    // Stopping before the end means trailing text, as in "12x", and is refused. "inf" and "nan" do
    // parse, so callers test for a finite value themselves.
    if (error != std::errc() || end != bytes.data() + bytes.size())
        return std::nullopt;
    return value;
}

// Counts calendar days instead of adding 86'400 seconds, since a day on which the clocks change
// lasts longer or shorter. The fixed length serves only when the zone gives no valid start for
// that date.
QDateTime addingDays(const QDateTime& start, int days, const QTimeZone& zone)
{
    const QDate date = start.toTimeZone(zone).date().addDays(days);
    const QDateTime next = date.startOfDay(zone);
    return next.isValid() ? next : start.addSecs(86'400LL * days);
}

// One side of a "from..to" date range. A date without a time means the start of that day on either
// side, and an empty or unreadable side leaves the range open there.
std::optional<std::uint32_t> sideValue(const QString& part, const QTimeZone& zone)
{
    if (const auto at = IndexQuery::instant(part))
        return indexStamp(*at);
    if (const auto start = IndexQuery::day(part, zone))
        return indexStamp(*start);
    return std::nullopt;
}

// A filter keyword with its value (the token lower-cased); false when the token is none.
bool readFilter(IndexQuery& query, const QString& lower, const QDateTime& now)
{
    QString rest;
    // A prefix with nothing after it is no filter: "ext:" alone falls through all the tests here
    // and ends up as a word to find in names. The same holds for the other keywords below.
    if (startsWithAny(lower, {"ext:", "extension:"}, &rest) && !rest.isEmpty()) {
        static const QRegularExpression separators = compiled(QStringLiteral("[,;|]"));
        for (QString piece : rest.split(separators, Qt::SkipEmptyParts)) {
            // Dots around a piece are dropped, so "ext:.jpg,png" and "ext:jpg;png" both give jpg
            // and png.
            while (piece.startsWith(u'.'))
                piece.remove(0, 1);
            while (piece.endsWith(u'.'))
                piece.chop(1);
            query.extensions.insert(piece);
        }
        return true;
    }
    if (startsWithAny(lower, {"*."}, &rest) && !rest.isEmpty() && !rest.contains(u'*')) {
        const QStringList pieces = rest.split(u'.', Qt::SkipEmptyParts);
        // Only the last part is the extension. "*.tar.gz" gives the extension gz, and the term
        // "tar.gz" added below narrows it to names holding the whole ending.
        query.extensions.insert(pieces.isEmpty() ? rest : pieces.last());
        if (rest.contains(u'.'))
            query.terms.push_back(utf8(rest));
        return true;
    }
    if (startsWithAny(lower, {"kind:", "type:", "is:"}, &rest) && !rest.isEmpty()) {
        // Kinds come first, then groups, and any other word is taken as an extension itself:
        // "kind:zip" means the archive kind, "kind:slides" several extensions, "kind:rs" the
        // extension rs. A later kind replaces an earlier one, while extensions add up.
        if (const auto it = kindWords().constFind(rest); it != kindWords().cend())
            query.kind = *it;
        else if (const auto group = extensionGroups().constFind(rest); group != extensionGroups().cend())
            for (const QString& extension : *group)
                query.extensions.insert(extension);
        else
            query.extensions.insert(rest);
        return true;
    }
    if (startsWithAny(lower, {"size:"}, &rest) && !rest.isEmpty()) {
        // Both bounds are assigned together, so a later "size:" replaces an earlier one entirely.
        // A value that can't be read gives two empty bounds, and the token is still used up rather
        // than searched as a name.
        std::tie(query.minSize, query.maxSize) = IndexQuery::sizeRange(rest);
        return true;
    }
    if (startsWithAny(lower, {"modified:", "mod:", "date:", "dm:"}, &rest) && !rest.isEmpty()) {
        std::tie(query.modifiedAfter, query.modifiedBefore) = IndexQuery::dateRange(rest, now);
        return true;
    }
    return false;
}

// A word to find in names, to exclude, or a path of folder words and a name word.
void readNameWord(IndexQuery& query, const QString& token, const QString& lower)
{
    // With case on, the word is only brought to composed form (NFC), so that an accented letter
    // typed as two code points equals the single one; otherwise it is folded.
    const QString key = query.caseSensitive ? token.normalized(QString::NormalizationForm_C) : IndexQuery::foldText(token);
    // The sign is tested before the slash, so "-src/main" excludes the text "src/main" and is not
    // split into a path.
    if ((lower.startsWith(u'!') || lower.startsWith(u'-')) && lower.size() > 1) {
        if (const QString excluded = key.mid(1); !excluded.isEmpty())
            query.excludedTerms.push_back(utf8(excluded));
    } else if (lower == u"!" || lower == u"-") {
        return;
    } else if (lower.contains(u'/')) {
        std::vector<std::string> components;
        for (const QString& component : IndexQuery::foldText(token).split(u'/', Qt::SkipEmptyParts))
            components.push_back(utf8(component));
        // Case applies to the name only: with "case:", "Src/Main" becomes the folder word "src"
        // and the name word "Main". The folder words stay folded.
        if (query.caseSensitive && components.size() >= 2) {
            const QStringList typed = key.split(u'/', Qt::SkipEmptyParts);
            components.back() = utf8(typed.isEmpty() ? QString() : typed.last());
        }
        // A slash at one end leaves a single component, so "docs/" is an ordinary term and not a
        // path.
        if (components.size() == 1)
            query.terms.push_back(components.front());
        else if (components.size() >= 2)
            query.pathTerms.push_back(std::move(components));
    } else if (!key.isEmpty()) {
        query.terms.push_back(utf8(key));
    }
}

// Words that name hidden or noise folders search among them too.
void setIncludeFlags(IndexQuery& query)
{
    QStringList words;
    const auto addWord = [&words](const std::string& bytes) {
        words.append(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toLower());
    };
    for (const std::string& term : query.terms)
        addWord(term);
    for (const auto& path : query.pathTerms)
        for (const std::string& component : path)
            addWord(component);
    for (const std::string& name : query.scopeNames)
        addWord(name);
    // Names given with "in:" are tested a second time below, against wider rules than ordinary
    // words get.
    QStringList scopeWords;
    for (const std::string& name : query.scopeNames)
        scopeWords.append(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    for (const QString& word : words) {
        query.includeHidden = query.includeHidden || word.startsWith(u'.');
        // noiseWords holds lower-case words and the match is on the whole word: "caches" includes
        // noise, "cache" does not.
        query.includeNoise = query.includeNoise || IndexQuery::noiseWords().contains(word);
    }
    for (const QString& word : scopeWords) {
        // "in:library" therefore turns on both flags, one here and one in the loop above. A build
        // folder's name counts only as a scope: "in:build" includes noise, while the plain word
        // "build" changes nothing.
        query.includeHidden = query.includeHidden || IndexQuery::noiseWords().contains(word);
        query.includeNoise = query.includeNoise || IndexQuery::buildFolderWords().contains(word);
    }
}

} // namespace

QString IndexQuery::rawValue(Kind kind)
{
    return QLatin1String(kKindNames[static_cast<std::size_t>(kind)]);
}

// The inverse of rawValue. It wants the exact stored name, so the synonyms of kindWords, such as
// "photo", give nothing.
std::optional<IndexQuery::Kind> IndexQuery::kindFromRawValue(const QString& rawValue)
{
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (rawValue == QLatin1String(kKindNames[i]))
            return static_cast<Kind>(i);
    return std::nullopt;
}

const QSet<QString>& IndexQuery::caseWords()
{
    static const QSet<QString> words{"case:", "case:yes", "case:on", "case:match", "case:sensitive"};
    return words;
}

const QSet<QString>& IndexQuery::noCaseWords()
{
    static const QSet<QString> words{"case:off", "case:no", "case:ignore"};
    return words;
}

const QSet<QString>& IndexQuery::noiseWords()
{
    static const QSet<QString> words{"library", "node_modules", "caches", "deriveddata", "pods", ".git"};
    return words;
}

const QSet<QString>& IndexQuery::buildFolderWords()
{
    static const QSet<QString> words{"target", "dist", "build", "bin", "obj", "out", "coverage"};
    return words;
}

QStringList IndexQuery::tokenize(const QString& text)
{
    QStringList tokens;
    for (const SearchTerms::Term& term : SearchTerms::split(text))
        tokens.append(term.value);
    return tokens;
}

QString IndexQuery::foldText(const QString& text)
{
    return TextFolding::fold(text);
}

// Folds a name held as UTF-8. Pure ASCII is lowered byte by byte without a round trip through
// QString; a single byte of 0x80 or above sends the whole name through foldText.
std::string IndexQuery::foldBytes(std::string_view bytes)
{
    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii)
        return utf8(foldText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    std::string lowered(bytes);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return lowered;
}

std::string IndexQuery::realHome()
{
    const QString home = QDir::homePath();
    const QString real = QDir(home).canonicalPath();
    // canonicalPath resolves symbolic links and is empty when the folder does not exist; the path
    // as given is used then.
    return QFile::encodeName(real.isEmpty() ? home : real).toStdString();
}

bool IndexQuery::isCaseSensitive(const QString& text)
{
    for (const QString& token : tokenize(text))
        if (caseWords().contains(token.toLower()))
            return true;
    return false;
}

// Takes out all case words of both sorts before adding one, so repeated switching never piles them
// up. The "case:" it appends is one that isCaseSensitive and parse recognize.
QString IndexQuery::settingCase(bool sensitive, const QString& text)
{
    QStringList kept;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString lower = word.toLower();
        if (!caseWords().contains(lower) && !noCaseWords().contains(lower))
            kept.append(word);
    }
    if (sensitive)
        kept.append(QStringLiteral("case:"));
    return kept.join(u' ');
}

IndexQuery IndexQuery::parse(const QString& text, const QDateTime& now, const std::optional<std::string>& home)
{
    IndexQuery query;
    const QStringList tokens = tokenize(text);
    // Case is settled in a pass of its own because readNameWord depends on it: in "Foo case:" the
    // switch comes after the word it governs. One word turning case on outweighs any that turn it
    // off.
    for (const QString& token : tokens)
        if (caseWords().contains(token.toLower()))
            query.caseSensitive = true;

    std::optional<QString> pattern;
    for (const QString& token : tokens) {
        const QString lower = token.toLower();
        if (caseWords().contains(lower) || noCaseWords().contains(lower))
            continue;
        if (lower.startsWith(QLatin1String("regex:")) || lower.startsWith(QLatin1String("re:"))) {
            // Cut from the token as typed, since lower-casing would change a pattern: "\S" would
            // become "\s". Only the first colon ends the prefix, so "re:a:b" gives "a:b". Of
            // several patterns the last one counts.
            const QString typed = token.mid(token.indexOf(u':') + 1);
            if (!typed.isEmpty())
                pattern = typed;
            continue;
        }
        if (readFilter(query, lower, now))
            continue;
        // Uses the token and not its lower-cased copy, because a path must keep its case. A later
        // path replaces an earlier one, whereas folder names are collected.
        if (QString rest; startsWithAny(token, {"in:", "In:", "IN:"}, &rest) && !rest.isEmpty()) {
            if (rest.startsWith(u'/')) {
                query.scopePath = QFile::encodeName(rest).toStdString();
            } else if (rest.startsWith(u'~')) {
                // Only "~" and "~/…": "~name" would need the password database, which can block.
                if (rest == u"~" || rest.startsWith(QLatin1String("~/")))
                    query.scopePath = (home ? *home : realHome()) + QFile::encodeName(rest.mid(1)).toStdString();
                else
                    query.scopePath = QFile::encodeName(rest).toStdString();
            } else if (const QString folded = foldText(rest); !folded.isEmpty()) {
                query.scopeNames.push_back(utf8(folded));
            }
            continue;
        }
        readNameWord(query, token, lower);
    }

    if (pattern) {
        // Made after the loop, so only the pattern that counts is compiled. A failure is recorded
        // in invalidRegex, which lets hasFilters and isEmpty still see that a pattern was typed.
        query.regex = NameRegex::make(*pattern, query.caseSensitive);
        query.invalidRegex = !query.regex;
    }

    setIncludeFlags(query);
    return query;
}

bool IndexQuery::hasFilters() const
{
    return !extensions.empty() || kind || minSize || maxSize || modifiedAfter || modifiedBefore
        || !excludedTerms.empty() || !scopeNames.empty() || !pathTerms.empty() || regex || invalidRegex || caseSensitive;
}

// Exclusions, the case switch and scopePath are not looked at, so "-draft" or "in:/tmp" alone
// counts as empty. A broken regular expression does not.
bool IndexQuery::isEmpty() const
{
    return terms.empty() && pathTerms.empty() && extensions.empty() && !kind && !minSize && !maxSize
        && !modifiedAfter && !modifiedBefore && scopeNames.empty() && !regex && !invalidRegex;
}

// Content is searched only for plain words: any filter rules it out, and so does a term that
// starts with a dot, such as ".txt".
bool IndexQuery::searchesContent() const
{
    if (hasFilters())
        return false;
    for (const std::string& term : terms)
        if (!term.empty() && term.front() == '.')
            return false;
    return true;
}

std::optional<std::int64_t> IndexQuery::bytes(const QString& text)
{
    // The first suffix that fits wins, so "b" must stay last: "10mb" ends in it too and would
    // leave "10m", which is no number. Suffixes are lower case, as is the text readFilter passes
    // on.
    static constexpr std::pair<const char*, double> units[] = {
        {"tib", 1'099'511'627'776.0}, {"gib", 1'073'741'824.0}, {"mib", 1'048'576.0}, {"kib", 1'024.0},
        {"tb", 1e12}, {"gb", 1e9}, {"mb", 1e6}, {"kb", 1e3}, {"t", 1e12}, {"g", 1e9}, {"m", 1e6}, {"k", 1e3}, {"b", 1.0},
    };
    double multiplier = 1;
    QString number = text;
    for (const auto& [suffix, factor] : units) {
        if (text.endsWith(QLatin1String(suffix))) {
            number = text.chopped(static_cast<qsizetype>(std::strlen(suffix)));
            multiplier = factor;
            break;
        }
    }
    const auto value = readDouble(number);
    if (!value || !std::isfinite(*value) || *value < 0)
        return std::nullopt;
    // "1.5kb" gives 1'500 and "2kib" gives 2'048; a number without a unit is in bytes. The product
    // can exceed 64 bits, hence the saturating conversion.
    return saturatingInt64(multiplier * *value);
}

// Both bounds belong to the range, which is why the strict comparisons move by one byte: ">1kb"
// starts at 1'001 and "<1kb" ends at 999.
IndexQuery::SizeRange IndexQuery::sizeRange(const QString& text)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();
    // An empty side can't be read as a size and so stays open: "1mb.." has a lower bound only.
    if (const qsizetype dots = text.indexOf(QLatin1String("..")); dots >= 0)
        return {bytes(text.left(dots)), bytes(text.mid(dots + 2))};
    QString rest;
    // The two-character operators must be tried before ">" and "<", which would otherwise match
    // and leave "=" in front of the number.
    if (startsWithAny(text, {">="}, &rest))
        return {bytes(rest), std::nullopt};
    if (startsWithAny(text, {"<="}, &rest))
        return {std::nullopt, bytes(rest)};
    if (startsWithAny(text, {">"}, &rest)) {
        const auto n = bytes(rest);
        if (!n)
            return {};
        // Adding one to the largest value would overflow, and a saturated size can be just that.
        return {*n == largest ? largest : *n + 1, std::nullopt};
    }
    if (startsWithAny(text, {"<"}, &rest)) {
        const auto n = bytes(rest);
        if (!n)
            return {};
        return {std::nullopt, *n == smallest ? smallest : *n - 1};
    }
    // The ranges from tiny to huge adjoin without overlapping; empty files are also tiny.
    static const QHash<QString, SizeRange> words{
        {QStringLiteral("empty"), {0, 0}},
        {QStringLiteral("tiny"), {0, 10'000}},
        {QStringLiteral("small"), {10'001, 1'000'000}},
        {QStringLiteral("medium"), {1'000'001, 100'000'000}},
        {QStringLiteral("large"), {100'000'001, 1'000'000'000}},
        {QStringLiteral("huge"), {1'000'000'001, std::nullopt}},
    };
    if (const auto it = words.constFind(text); it != words.cend())
        return *it;
    const auto n = bytes(text);
    // A bare size is exact, the same value on both sides; text that is no size leaves both open.
    return {n, n};
}

// A length of time in seconds from a number and a one-letter unit: "2w" gives 1'209'600 and "1.5d"
// gives 129'600. Here "m" is 30 days, not a minute, and "y" is 365 days. The letter is required.
std::optional<double> IndexQuery::duration(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    double unit = 0;
    switch (text.back().unicode()) {
    case 'h': unit = 3'600; break;
    case 'd': unit = 86'400; break;
    case 'w': unit = 604'800; break;
    case 'm': unit = 2'592'000; break;
    case 'y': unit = 31'536'000; break;
    default: return std::nullopt;
    }
    const auto number = readDouble(text.chopped(1));
    // The product is tested too, as a finite number can still overflow when multiplied by its
    // unit.
    if (!number || !std::isfinite(*number) || *number < 0 || !std::isfinite(*number * unit))
        return std::nullopt;
    return *number * unit;
}

// Reads a full date and time with its zone; anything less gives nothing, which lets callers try
// day next.
std::optional<QDateTime> IndexQuery::instant(const QString& text)
{
    // Qt's ISO reader would also take a date alone, or a time without a zone as local time.
    static const QRegularExpression form = compiled(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
    // The filter text arrives lower-cased, so "t" and "z" are raised again to fit the expression.
    const QRegularExpressionMatch match = form.match(text.toUpper());
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(7) != u"Z") {
        if (number(9) > 23 || number(10) > 59)
            return std::nullopt;
        // Seconds east of UTC: "+02:00" gives 7'200 and "-05:30" gives -19'800.
        offset = (number(9) * 3600 + number(10) * 60) * (match.captured(8) == u"-" ? -1 : 1);
    }
    const QDateTime at(date, time, QTimeZone(offset));
    return at.isValid() ? std::optional(at) : std::nullopt;
}

std::optional<QDateTime> IndexQuery::day(const QString& text, const QTimeZone& zone)
{
    static const QRegularExpression form = compiled(QStringLiteral("^\\d{1,4}-\\d{1,2}-\\d{1,2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The expression has ensured three parts made of digits, so indexing them and toInt can't
    // fail. Whether the day exists is left to QDate, which refuses 2024-2-30.
    const QStringList parts = text.split(u'-');
    const QDate date(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    if (!date.isValid())
        return std::nullopt;
    const QDateTime start = date.startOfDay(zone);
    return start.isValid() ? std::optional(start) : std::nullopt;
}

// Turns a date value into a lower and an upper stamp, trying the forms from most to least specific
// marks: a range, a fixed word, a comparison, a year, a day. Days begin in the time zone of now.
// Text that fits no form gives two open bounds.
IndexQuery::DateRange IndexQuery::dateRange(const QString& text, const QDateTime& now)
{
    const QTimeZone zone = now.timeZone();
    if (const qsizetype dots = text.indexOf(QLatin1String("..")); dots >= 0)
        return {sideValue(text.left(dots), zone), sideValue(text.mid(dots + 2), zone)};
    const QDateTime today = now.toTimeZone(zone).date().startOfDay(zone);
    if (text == u"today")
        return {indexStamp(today), std::nullopt};
    if (text == u"yesterday")
        return {indexStamp(addingDays(today, -1, zone)), indexStamp(today)};
    // Counted back from this moment: the last 7 days here and the last 30 below, not the calendar
    // week or month.
    if (text == u"thisweek" || text == u"week")
        return {indexStamp(now.addSecs(-604'800)), std::nullopt};
    if (text == u"thismonth" || text == u"month")
        return {indexStamp(now.addSecs(-2'592'000)), std::nullopt};

    qsizetype operatorLength = 0;
    while (operatorLength < text.size() && QStringView(u"<>=").contains(text[operatorLength]))
        ++operatorLength;
    const QString operand = text.mid(operatorLength);
    if (operatorLength > 0 && !operand.isEmpty()) {
        // Only the first character sets the direction, so "<=" reads like "<".
        const bool less = text.front() == u'<';
        std::optional<std::uint32_t> moment;
        if (const auto span = duration(operand)) {
            const auto p = indexStampOfSeconds(static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0 - *span);
            // An age runs against the clock, so the sides swap: "<7d" means younger than seven
            // days and sets the lower bound, ">7d" the upper. With now at 1'000'000 seconds, "<1d"
            // starts at 913'600. For the dates below, "<" sets the upper bound.
            return less ? DateRange{p, std::nullopt} : DateRange{std::nullopt, p};
        }
        if (const auto at = instant(operand))
            moment = indexStamp(*at);
        else if (const auto start = day(operand, zone))
            moment = indexStamp(*start);
        if (moment)
            return less ? DateRange{std::nullopt, moment} : DateRange{moment, std::nullopt};
    }

    // Four characters are tried as a year: "2023" runs from the start of 1 January 2023 to the
    // start of 1 January 2024.
    if (text.size() == 4) {
        static const QRegularExpression yearForm = compiled(QStringLiteral("^[+-]?\\d+$"));
        if (yearForm.match(text).hasMatch()) {
            const int year = text.toInt();
            const QDateTime first = QDate(year, 1, 1).startOfDay(zone);
            const QDateTime next = QDate(year + 1, 1, 1).startOfDay(zone);
            if (first.isValid() && next.isValid())
                return {indexStamp(first), indexStamp(next)};
        }
    }
    // A single day ends where the next one starts, found by calendar so that a clock change does
    // not shift the end.
    if (const auto start = day(text, zone))
        return {indexStamp(*start), indexStamp(addingDays(*start, 1, zone))};
    return {};
}

} // namespace vf
