/*
 * Decides whether a file fits a search, puts the search into words, and converts it to and from
 * JSON. Matching takes the file's type and its name extension together, since either may be the
 * only clue to its kind. One table, indexed by the kind's value, supplies stored names, titles,
 * nouns and symbols, so its order must follow the enumeration. The display text is built from
 * chips, while encoded and decoded form a pair that must agree on keys, units and which keys may
 * be missing. Dates are a half-open range throughout: the start belongs to it, the end does not.
 */
#include "AI/SearchFilter.h"

#include "AI/Terms.h"
#include "Model/ContentType.h"
#include "Model/ContentTypeConformance.h"
#include "Model/FileEntry.h"
#include "Prefs/BookFormat.h"
#include "Support/FileTime.h"
#include "Support/Format.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vf {

namespace {

using Kind = SearchFilter::Kind;

// The title and noun are English source strings, only marked for translation in the table. The
// lookup happens in title() and noun() at each call, so the table can be constexpr and the text
// follows the language in force.
struct Names {
    const char* rawValue;
    const char* title;
    const char* noun;
    const char* symbol;
};

// In declaration order of Kind. Titles are also the names of folders a plan groups items into;
// nouns are used inside sentences ("only documents named “Invoice”").
constexpr std::array<Names, Kind::count> names = {{
    {"folder", QT_TRANSLATE_NOOP("SearchFilter", "Folders"), QT_TRANSLATE_NOOP("SearchFilter", "folders"), "folder"},
    {"document", QT_TRANSLATE_NOOP("SearchFilter", "Documents"), QT_TRANSLATE_NOOP("SearchFilter", "documents"),
     "doc.text"},
    {"pdf", QT_TRANSLATE_NOOP("SearchFilter", "PDFs"), QT_TRANSLATE_NOOP("SearchFilter", "PDFs"), "doc.richtext"},
    {"text", QT_TRANSLATE_NOOP("SearchFilter", "Text files"), QT_TRANSLATE_NOOP("SearchFilter", "text files"),
     "doc.plaintext"},
    {"image", QT_TRANSLATE_NOOP("SearchFilter", "Images"), QT_TRANSLATE_NOOP("SearchFilter", "images"), "photo"},
    {"movie", QT_TRANSLATE_NOOP("SearchFilter", "Movies"), QT_TRANSLATE_NOOP("SearchFilter", "movies"), "film"},
    {"audio", QT_TRANSLATE_NOOP("SearchFilter", "Audio"), QT_TRANSLATE_NOOP("SearchFilter", "audio"), "waveform"},
    {"archive", QT_TRANSLATE_NOOP("SearchFilter", "Archives"), QT_TRANSLATE_NOOP("SearchFilter", "archives"),
     "archivebox"},
    {"code", QT_TRANSLATE_NOOP("SearchFilter", "Code"), QT_TRANSLATE_NOOP("SearchFilter", "code"),
     "chevron.left.forwardslash.chevron.right"},
    {"spreadsheet", QT_TRANSLATE_NOOP("SearchFilter", "Spreadsheets"), QT_TRANSLATE_NOOP("SearchFilter", "spreadsheets"),
     "tablecells"},
    {"presentation", QT_TRANSLATE_NOOP("SearchFilter", "Presentations"),
     QT_TRANSLATE_NOOP("SearchFilter", "presentations"), "rectangle.on.rectangle.angled"},
    {"application", QT_TRANSLATE_NOOP("SearchFilter", "Apps"), QT_TRANSLATE_NOOP("SearchFilter", "apps"), "app.dashed"},
    {"diskImage", QT_TRANSLATE_NOOP("SearchFilter", "Disk images"), QT_TRANSLATE_NOOP("SearchFilter", "disk images"),
     "externaldrive"},
    {"book", QT_TRANSLATE_NOOP("SearchFilter", "Books"), QT_TRANSLATE_NOOP("SearchFilter", "books"), "book.closed"},
    {"comic", QT_TRANSLATE_NOOP("SearchFilter", "Comics"), QT_TRANSLATE_NOOP("SearchFilter", "comics"), "book.pages"},
}};

// These sets back up the type test where the type is missing or too general. Entries must be
// lower-case and without a dot, because extensionOf produces that form and the lookup is exact.
const QSet<QString> documentExtensions = {"docx", "doc", "pages", "odt", "md"};
const QSet<QString> spreadsheetExtensions = {"csv", "tsv", "xlsx", "xls", "numbers"};
const QSet<QString> presentationExtensions = {"key", "pptx", "ppt"};
const QSet<QString> diskImageExtensions = {"dmg", "iso", "img", "pkg"};
const QSet<QString> codeExtensions = {"swift", "py", "js", "ts", "go", "rs", "rb", "java", "kt",
                                      "c", "h", "m", "cpp", "cs", "sh", "json", "yaml", "yml"};

bool is(ContentType type, AbstractContentType abstract)
{
    return conforms(type, abstract);
}

// Plain text in the narrow sense: not code, scripts, marked-up or structured data, rich text or
// launchers, all of which the MIME database also makes kinds of text/plain.
bool isPlainText(ContentType type)
{
    using A = AbstractContentType;
    return is(type, A::plainText) && !is(type, A::sourceCode) && !is(type, A::script) && !is(type, A::json)
        && !is(type, A::html) && !is(type, A::yaml) && !is(type, A::xml) && !is(type, A::compositeContent)
        && !is(type, A::spreadsheet) && !is(type, A::application) && !is(type, A::propertyList);
}

// Kinds overlap on purpose: a PDF is both a pdf and a document, and a file with a comic extension
// counts as comic and as archive. The type passed in may be undefined, in which case the extension
// tests decide.
bool kindTest(Kind kind, ContentType type, bool isDirectory, bool isPackage, const QString& extension)
{
    using A = AbstractContentType;
    switch (kind.value()) {
    case Kind::folder:
        // A package is a directory that is shown as a single item, so it does not count as a
        // folder here or in the document case.
        return isDirectory && !isPackage;
    case Kind::pdf:
        return extension == u"pdf" || is(type, A::pdf);
    case Kind::text:
        return isPlainText(type);
    case Kind::image:
        return is(type, A::image);
    case Kind::movie:
        return is(type, A::movie);
    case Kind::audio:
        return is(type, A::audio);
    case Kind::archive:
        // A disk image whose type also conforms to archive is left to the diskImage kind.
        return (is(type, A::archive) && !is(type, A::diskImage))
            || (!isDirectory && BookFormat::comics().contains(extension));
    case Kind::code:
        return is(type, A::sourceCode) || is(type, A::script) || codeExtensions.contains(extension);
    case Kind::spreadsheet:
        return is(type, A::spreadsheet) || spreadsheetExtensions.contains(extension);
    case Kind::presentation:
        return is(type, A::presentation) || presentationExtensions.contains(extension);
    case Kind::application:
        return is(type, A::application) || extension == u"app";
    case Kind::diskImage:
        return is(type, A::diskImage) || diskImageExtensions.contains(extension);
    case Kind::book:
        return !isDirectory && BookFormat::books().contains(extension);
    case Kind::comic:
        return !isDirectory && BookFormat::comics().contains(extension);
    case Kind::document:
        // Without this test a plain folder named "notes.md" would pass as a document through its
        // extension.
        if (isDirectory && !isPackage)
            return false;
        // The document kind is built on the narrower ones, so an extension added to the
        // spreadsheet or presentation set widens it too.
        return kindTest(Kind::pdf, type, isDirectory, isPackage, extension)
            || kindTest(Kind::spreadsheet, type, isDirectory, isPackage, extension)
            || kindTest(Kind::presentation, type, isDirectory, isPackage, extension) || is(type, A::epub)
            || isPlainText(type) || is(type, A::compositeContent) || documentExtensions.contains(extension)
            || BookFormat::books().contains(extension);
    }
    return false;
}

// The text after the last dot of the last path component, lower-cased.
QString extensionOf(const QString& name)
{
    // Only the last path component is searched, so a dot in a folder name does not count.
    // "backup.tar.gz" gives "gz", ".profile" gives "profile", and "Makefile" or a name ending in a
    // dot gives an empty string.
    const QString last = name.section(u'/', -1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

QString tr(const char* text)
{
    return QCoreApplication::translate("SearchFilter", text);
}

// The locale's long date without the weekday, with abbreviated month names: "Jun 11, 2025".
QString abbreviatedDate(const QDateTime& instant)
{
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The pattern also takes the comma or full stop and the spaces after the weekday: "dddd, MMMM
    // d, yyyy" becomes "MMMM d, yyyy". Where the weekday comes last, the space before it remains,
    // and trimmed() below removes that.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return locale.toString(instant.toLocalTime().date(), format.trimmed());
}

QString listForm(const QStringList& values)
{
    QStringList quoted;
    for (const QString& value : values)
        quoted.append(u'"' + value + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QString debugDate(const QDateTime& instant)
{
    return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
constexpr qint64 referenceOffset = 978'307'200;
// Far beyond any date a file carries, well inside what QDateTime holds.
constexpr double largestStoredSeconds = 1e13;

[[noreturn]] void fail(SearchFilter::DecodingError::Code code, const QString& key)
{
    throw SearchFilter::DecodingError(code, key);
}

// The list keys are mandatory, unlike the optional values further down: a missing key is an error,
// not an empty list. encoded keeps its side of this by writing empty lists too.
QStringList stringList(const QJsonObject& object, const QString& key)
{
    using Code = SearchFilter::DecodingError::Code;
    if (!object.contains(key))
        fail(Code::keyNotFound, key);
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(Code::typeMismatch, key);
    QStringList strings;
    // One element of another type refuses the whole list, so no entry is lost silently.
    for (const QJsonValue element : value.toArray()) {
        if (!element.isString())
            fail(Code::typeMismatch, key);
        strings.append(element.toString());
    }
    return strings;
}

bool absent(const QJsonObject& object, const QString& key)
{
    return !object.contains(key) || object.value(key).isNull();
}

// A number stored under the key; none when the key is missing or null.
std::optional<QJsonValue> optionalNumber(const QJsonObject& object, const QString& key)
{
    if (absent(object, key))
        return std::nullopt;
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        fail(SearchFilter::DecodingError::Code::typeMismatch, key);
    return value;
}

std::optional<std::int64_t> optionalInteger(const QJsonObject& object, const QString& key)
{
    const auto value = optionalNumber(object, key);
    if (!value)
        return std::nullopt;
    // toInteger returns the given default when the number is not a whole 64-bit value, so the
    // smallest integer serves as a failure mark. The second test tells a real stored minimum from
    // a failure: 1.5 yields the mark but does not equal it, and is refused.
    const qint64 integer = value->toInteger(std::numeric_limits<qint64>::min());
    if (integer == std::numeric_limits<qint64>::min() && value->toDouble() != double(integer))
        fail(SearchFilter::DecodingError::Code::dataCorrupted, key);
    return integer;
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key)
{
    const auto value = optionalNumber(object, key);
    if (!value)
        return std::nullopt;
    const double seconds = value->toDouble();
    // The limit has to be tested before rounding, as std::llround has no defined result for a
    // value outside its range. At the limit the milliseconds are about 1e16, well below the 64-bit
    // maximum of about 9.2e18.
    if (!std::isfinite(seconds) || std::abs(seconds) > largestStoredSeconds)
        fail(SearchFilter::DecodingError::Code::dataCorrupted, key);
    // Stored dates count seconds from 2001, so the offset is added to reach the 1970 epoch: a
    // stored 0 becomes 978,307,200 s, which is midnight UTC on 1 January 2001.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((seconds + double(referenceOffset)) * 1000.0)),
                                          QTimeZone::utc());
}

} // namespace

const std::array<Kind, Kind::count>& SearchFilter::Kind::allCases()
{
    // The order here is visible outside: chips lists kinds in it, and the schema for the language
    // model offers its choices in it.
    static const std::array<Kind, count> cases = {
        folder, document, pdf,  text,         image,       movie,     audio, archive,
        code,   spreadsheet, presentation, application, diskImage, book,  comic,
    };
    return cases;
}

// The comparison is exact and case-sensitive: "pdf" is found, "PDF" is not. The raw values are
// also what encoded stores, so renaming one makes searches stored under the old name fail to
// decode.
std::optional<Kind> SearchFilter::Kind::fromRawValue(const QString& rawValue)
{
    for (const Kind kind : allCases()) {
        if (rawValue == QLatin1String(names[kind.value()].rawValue))
            return kind;
    }
    return std::nullopt;
}

QString SearchFilter::Kind::rawValue() const
{
    return QString::fromLatin1(names[m_value].rawValue);
}

QString SearchFilter::Kind::title() const
{
    return tr(names[m_value].title);
}

// Bypasses the translation, so the result is the same in every interface language.
QString SearchFilter::Kind::englishTitle() const
{
    return QString::fromLatin1(names[m_value].title);
}

QString SearchFilter::Kind::noun() const
{
    return tr(names[m_value].noun);
}

QString SearchFilter::Kind::symbol() const
{
    return QString::fromLatin1(names[m_value].symbol);
}

bool SearchFilter::Kind::matches(const std::optional<QMimeType>& type, bool isDirectory, bool isPackage,
                   const QString& extension) const
{
    // A folder is recognized by its flags alone, so the type need not be worked out.
    if (m_value == folder)
        return isDirectory && !isPackage;
    ContentType effective = ContentType::of(type);
    // When the entry brings no type, one is looked up from the extension through a made-up name
    // such as "x.pdf". A default result says nothing about the file, so the type then stays
    // undefined and only the extension tests in kindTest can succeed.
    if (!effective && !extension.isEmpty()) {
        const ContentType byName = ContentType::forFileName(("x." + extension).toUtf8().toStdString());
        if (!byName.isDefault())
            effective = byName;
    }
    return kindTest(*this, effective, isDirectory, isPackage, extension);
}

QString SearchFilter::DecodingError::message() const
{
    switch (code) {
    case Code::keyNotFound:
        return QCoreApplication::translate("SearchFilter", "The stored search lacks “%1”.").arg(key);
    case Code::typeMismatch:
        return QCoreApplication::translate("SearchFilter", "The stored search has a wrong value for “%1”.").arg(key);
    case Code::dataCorrupted:
        return QCoreApplication::translate("SearchFilter", "The stored search has an unreadable “%1”.").arg(key);
    }
    return {};
}

// Comparing with a fresh filter makes every field that operator== covers count, so a new field
// needs no change here.
bool SearchFilter::isEmpty() const
{
    return *this == SearchFilter();
}

QString SearchFilter::fileSize(std::int64_t bytes)
{
    return Format::bytes(bytes);
}

std::optional<QString> SearchFilter::dateDescription() const
{
    if (!modifiedAfter && !modifiedBefore)
        return std::nullopt;
    // With an open start the end is named as it stands: files from before 1 July read "before Jul
    // 1", which is correct because the end is exclusive.
    if (!modifiedAfter)
        return tr("Modified before %1").arg(abbreviatedDate(*modifiedBefore));
    if (!modifiedBefore)
        return tr("Modified since %1").arg(abbreviatedDate(*modifiedAfter));
    // Stepping back one second turns the exclusive end into the last day included: 1 June 00:00 to
    // 1 July 00:00 is shown as Jun 1 – Jun 30.
    const QDateTime last = modifiedBefore->addSecs(-1);
    // Both ends are compared as local days, so a range from midnight to the next midnight reads as
    // one date instead of a span.
    if (modifiedAfter->toLocalTime().date() == last.toLocalTime().date())
        //: Search condition: modified on a day
        return tr("Modified %1").arg(abbreviatedDate(*modifiedAfter));
    //: Search condition: modified between two days
    return tr("Modified %1 – %2").arg(abbreviatedDate(*modifiedAfter), abbreviatedDate(last));
}

// The chips come in a fixed order: kinds, extensions, size, dates, name parts, keywords, topic.
// summary joins their texts in the same order, so a change here alters both.
std::vector<SearchFilter::Chip> SearchFilter::chips() const
{
    std::vector<Chip> result;
    for (const Kind kind : Kind::allCases()) {
        if (kinds.contains(kind))
            result.push_back({kind.symbol(), kind.title()});
    }
    for (const QString& extension : extensions)   // a std::set of QString: code-unit order
        result.push_back({QStringLiteral("doc"), u'.' + extension});
    // With both bounds set, one chip shows the span; the separate chips for "over" and "under"
    // appear only when the other bound is missing.
    if (minSize && maxSize)
        result.push_back({QStringLiteral("scalemass"), fileSize(*minSize) + u'\u2013' + fileSize(*maxSize)});
    else if (minSize)
        //: Search condition: bigger than a size
        result.push_back({QStringLiteral("scalemass"), tr("Over %1").arg(fileSize(*minSize))});
    else if (maxSize)
        //: Search condition: smaller than a size
        result.push_back({QStringLiteral("scalemass"), tr("Under %1").arg(fileSize(*maxSize))});
    if (const auto dates = dateDescription())
        result.push_back({QStringLiteral("calendar"), *dates});
    for (const QString& part : nameContains)
        result.push_back({QStringLiteral("textformat"), tr("Name contains “%1”").arg(part)});
    for (const QString& keyword : keywords)
        result.push_back({QStringLiteral("character.textbox"), u'“' + keyword + u'”'});
    if (contentQuery)
        //: Search condition: what documents are about
        result.push_back({QStringLiteral("text.magnifyingglass"), tr("About “%1”").arg(*contentQuery)});
    return result;
}

QString SearchFilter::summary() const
{
    QStringList texts;
    for (const Chip& chip : chips())
        texts.append(chip.text);
    return texts.join(QStringLiteral(" · "));
}

// Unlike summary, this text is not translated, and it prints sizes as exact byte counts.
QString SearchFilter::description() const
{
    QStringList parts;
    if (!kinds.empty()) {
        QStringList raw;
        for (const Kind kind : kinds)
            raw.append(kind.rawValue());
        // Sorting by raw value makes the text independent of the order in which the set holds its
        // kinds.
        raw.sort();
        parts.append("kinds=" + listForm(raw));
    }
    if (!extensions.empty())
        parts.append("ext=" + listForm(QStringList(extensions.begin(), extensions.end())));
    if (minSize)
        parts.append("minSize=" + QString::number(*minSize));
    if (maxSize)
        parts.append("maxSize=" + QString::number(*maxSize));
    if (modifiedAfter)
        parts.append("after=" + debugDate(*modifiedAfter));
    if (modifiedBefore)
        parts.append("before=" + debugDate(*modifiedBefore));
    if (!nameContains.isEmpty())
        parts.append(QStringLiteral("name∋") + listForm(nameContains));
    if (!keywords.isEmpty())
        parts.append("keywords=" + listForm(keywords));
    if (contentQuery)
        parts.append(QStringLiteral("content=“") + *contentQuery + u'”');
    return parts.isEmpty() ? QStringLiteral("(everything)") : parts.join(u' ');
}

// The conditions must all hold, with the cheap ones tested before the name is folded. An empty
// condition lets everything through, so an empty filter matches every file. contentQuery is not
// looked at here, so a match says nothing about what the file contains.
bool SearchFilter::matches(const QString& name, const std::optional<QMimeType>& contentType, bool isDirectory,
                           bool isPackage, std::optional<std::int64_t> size,
                           const std::optional<QDateTime>& modified) const
{
    const QString extension = extensionOf(name);
    if (!kinds.empty() || !extensions.empty()) {
        const bool ofKind = std::any_of(kinds.begin(), kinds.end(), [&](Kind kind) {
            return kind.matches(contentType, isDirectory, isPackage, extension);
        });
        // Kinds and extensions widen each other: with kind image and extension "pdf", both a photo
        // and "report.pdf" pass. If only extensions are set, ofKind is false and the extension
        // alone decides.
        if (!ofKind && !extensions.contains(extension))
            return false;
    }
    // A file of unknown size fails as soon as a bound is set. Both bounds are inclusive, so a file
    // of exactly minSize or maxSize bytes passes.
    if (minSize && (!size || *size < *minSize))
        return false;
    if (maxSize && (!size || *size > *maxSize))
        return false;
    if (modifiedAfter && (!modified || *modified < *modifiedAfter))
        return false;
    // A file stamped exactly at the end is refused, so neighbouring ranges such as last month and
    // this month never both claim it. An unknown date fails either bound.
    if (modifiedBefore && (!modified || *modified >= *modifiedBefore))
        return false;
    if (nameContains.isEmpty() && keywords.isEmpty())
        return true;
    // Folding the name once serves all the tests below. Parts and keywords go through the same
    // fold, or the comparison would miss differences it is meant to level out.
    const QString folded = Terms::fold(name);
    // Every part must occur in the name, while a single keyword is enough further down: parts are
    // stated conditions, keywords are leftover words.
    for (const QString& part : nameContains) {
        if (!folded.contains(Terms::fold(part)))
            return false;
    }
    if (keywords.isEmpty())
        return true;
    // The keyword is folded before it is stemmed, and the stem may stand anywhere in the name,
    // even inside a longer word.
    return std::any_of(keywords.begin(), keywords.end(),
                       [&folded](const QString& keyword) { return folded.contains(Terms::stem(Terms::fold(keyword))); });
}

bool SearchFilter::matches(const FileEntry& entry) const
{
    const std::string& name = entry.name();
    std::optional<QDateTime> modified;
    if (const auto date = entry.modified())
        modified = dateTime(*date);
    // The length is passed along, so the conversion does not depend on a terminating zero. Bytes
    // that are not valid UTF-8 become replacement characters, and the name can still be tested.
    return matches(QString::fromUtf8(name.data(), qsizetype(name.size())), entry.contentType(), entry.isDirectory(),
                   entry.isPackage(), entry.size(), modified);
}

// The three optional groups (sizes, dates, topic) are written only when set, while the four lists
// are always written, because decoded refuses an object that lacks one.
QJsonObject SearchFilter::encoded() const
{
    QJsonObject object;
    QJsonArray kindValues;
    for (const Kind kind : kinds)
        kindValues.append(kind.rawValue());
    object.insert("kinds", kindValues);
    QJsonArray extensionValues;
    for (const QString& extension : extensions)
        extensionValues.append(extension);
    object.insert("extensions", extensionValues);
    if (minSize)
        object.insert("minSize", qint64(*minSize));
    if (maxSize)
        object.insert("maxSize", qint64(*maxSize));
    // This is the inverse of optionalDate and must use the same offset: 1,000,000,000 s since 1970
    // is stored as 21,692,800. Dividing by 1000.0 keeps the milliseconds as a fraction.
    const auto seconds = [](const QDateTime& date) {
        return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceOffset);
    };
    if (modifiedAfter)
        object.insert("modifiedAfter", seconds(*modifiedAfter));
    if (modifiedBefore)
        object.insert("modifiedBefore", seconds(*modifiedBefore));
    object.insert("nameContains", QJsonArray::fromStringList(nameContains));
    if (contentQuery)
        object.insert("contentQuery", *contentQuery);
    object.insert("keywords", QJsonArray::fromStringList(keywords));
    return object;
}

// Any fault throws a DecodingError that names the key, so the caller gets either a whole filter or
// none.
SearchFilter SearchFilter::decoded(const QJsonObject& object)
{
    SearchFilter filter;
    for (const QString& raw : stringList(object, "kinds")) {
        const auto kind = Kind::fromRawValue(raw);
        // An unknown kind is an error here, because dropping it would quietly change what the
        // stored search finds.
        if (!kind)
            fail(DecodingError::Code::dataCorrupted, "kinds");
        filter.kinds.insert(*kind);
    }
    // Extensions are taken as stored, without lower-casing or removing dots, so they match only if
    // they were already in that form.
    for (const QString& extension : stringList(object, "extensions"))
        filter.extensions.insert(extension);
    filter.minSize = optionalInteger(object, "minSize");
    filter.maxSize = optionalInteger(object, "maxSize");
    filter.modifiedAfter = optionalDate(object, "modifiedAfter");
    filter.modifiedBefore = optionalDate(object, "modifiedBefore");
    filter.nameContains = stringList(object, "nameContains");
    // A null topic counts as none, just like a missing key, while an empty string is kept as a
    // topic that is set.
    if (!absent(object, "contentQuery")) {
        if (!object.value("contentQuery").isString())
            fail(DecodingError::Code::typeMismatch, "contentQuery");
        filter.contentQuery = object.value("contentQuery").toString();
    }
    filter.keywords = stringList(object, "keywords");
    return filter;
}

std::size_t qHash(SearchFilter::Kind kind, std::size_t seed) noexcept
{
    // The leading :: is needed: an unqualified call would find the overloads in vf first and never
    // reach Qt's version for int.
    return ::qHash(int(kind.value()), seed);
}

std::size_t qHash(const SearchFilter::Chip& chip, std::size_t seed) noexcept
{
    return qHashMulti(seed, chip.symbol, chip.text);
}

// Each step feeds the seed into the next, so the order of the fields and of the list entries
// counts. Equal filters must give equal hashes, so nothing may be added here that operator==
// ignores.
std::size_t qHash(const SearchFilter& filter, std::size_t seed) noexcept
{
    for (const Kind kind : filter.kinds)
        seed = qHashMulti(seed, kind);
    for (const QString& extension : filter.extensions)
        seed = qHashMulti(seed, extension);
    const auto optional = [&seed](const auto& value) {
        // Hashing whether a value is present keeps its place in the sequence: a filter with only
        // minSize 5 and one with only maxSize 5 would otherwise feed in the same values.
        seed = qHashMulti(seed, value.has_value());
        if (value)
            seed = qHashMulti(seed, *value);
    };
    optional(filter.minSize);
    optional(filter.maxSize);
    optional(filter.modifiedAfter);
    optional(filter.modifiedBefore);
    seed = qHashMulti(seed, filter.nameContains);
    optional(filter.contentQuery);
    return qHashMulti(seed, filter.keywords);
}

} // namespace vf
