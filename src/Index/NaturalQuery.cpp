/*
 * Turns an English request into an index query. interpret() first runs the index's own parser and
 * steps aside if that finds any of its syntax, then lets QueryInterpreter read the text into a
 * filter and gives up if the filter holds nothing but words. query() does the translation, and
 * also serves callers that already have a filter.
 */
#include "Index/NaturalQuery.h"

#include "AI/QueryInterpreter.h"
#include "Index/IndexSearch.h"

#include <QTimeZone>

#include <cmath>

namespace vf::NaturalQuery {

namespace {

// Whole seconds since 1970, clamped to the index's 32-bit stamps.
std::uint32_t indexStamp(const QDateTime& date)
{
    const qint64 seconds = date.toSecsSinceEpoch();
    // The clamp must come before the cast, which would wrap a date just before 1970 to the far
    // future. Such dates become 0, and those past the 32-bit range, in 2106, become 4294967295.
    return static_cast<std::uint32_t>(std::clamp<qint64>(seconds, 0, 4294967295LL));
}

// The target is a set, so kinds that overlap can be added in any order without duplicates.
void add(std::set<QString>& into, std::initializer_list<const char*> extensions)
{
    for (const char* extension : extensions)
        into.insert(QString::fromLatin1(extension));
}

void add(std::set<QString>& into, IndexQuery::Kind kind)
{
    const std::set<QString>& own = IndexSearch::extensions(kind);
    into.insert(own.begin(), own.end());
}

bool isQueryLanguage(const IndexQuery& parsed)
{
    // Plain terms are left out on purpose of the test, since ordinary words parse as terms too. An
    // invalid regex counts, so a mistyped pattern is not reread as English. A new field of the
    // query syntax needs adding here.
    return !parsed.excludedTerms.empty() || !parsed.pathTerms.empty() || !parsed.extensions.empty() || parsed.kind
        || parsed.minSize || parsed.maxSize || parsed.modifiedAfter || parsed.modifiedBefore || parsed.scopePath
        || !parsed.scopeNames.empty() || parsed.regex || parsed.invalidRegex || parsed.caseSensitive;
}

} // namespace

IndexQuery query(const SearchFilter& filter)
{
    using Kind = SearchFilter::Kind;
    IndexQuery query;
    // A word that starts with a dot asks for hidden files: ".Git" becomes the term ".git" and
    // turns includeHidden on.
    auto addTerm = [&query](const QString& word) {
        const QString lower = word.toLower();
        if (lower.startsWith(QLatin1Char('.')))
            query.includeHidden = true;
        query.terms.push_back(lower.toStdString());
    };
    for (const QString& part : filter.nameContains)
        addTerm(part);
    for (const QString& keyword : filter.keywords)
        addTerm(keyword);
    for (const QString& extension : filter.extensions)
        query.extensions.insert(extension.toLower());
    // Kinds that map to extensions add up in one set, so pdf and image together accept either.
    // Folder and application set the single query.kind instead, where the last one wins. Folder
    // with pdf ends up as the pdf extension alone.
    for (const Kind kind : filter.kinds) {
        switch (kind.value()) {
        case Kind::folder: query.kind = IndexQuery::Kind::folder; break;
        case Kind::application: query.kind = IndexQuery::Kind::app; break;
        case Kind::document: add(query.extensions, IndexQuery::Kind::document); break;
        case Kind::pdf: add(query.extensions, {"pdf"}); break;
        case Kind::text: add(query.extensions, {"txt", "md", "markdown", "rtf", "log"}); break;
        case Kind::image: add(query.extensions, IndexQuery::Kind::image); break;
        case Kind::movie: add(query.extensions, IndexQuery::Kind::video); break;
        case Kind::audio: add(query.extensions, IndexQuery::Kind::audio); break;
        case Kind::archive: add(query.extensions, IndexQuery::Kind::archive); break;
        case Kind::code: add(query.extensions, IndexQuery::Kind::code); break;
        case Kind::spreadsheet: add(query.extensions, {"xls", "xlsx", "numbers", "csv", "ods", "tsv"}); break;
        case Kind::presentation: add(query.extensions, {"key", "ppt", "pptx", "odp"}); break;
        case Kind::diskImage: add(query.extensions, {"dmg", "iso", "img", "sparseimage"}); break;
        case Kind::book: add(query.extensions, IndexQuery::Kind::book); break;
        case Kind::comic: add(query.extensions, IndexQuery::Kind::comic); break;
        }
    }
    // Extensions restrict further than "a folder", so the folder kind gives way to them.
    if (!query.extensions.empty() && query.kind == IndexQuery::Kind::folder)
        query.kind.reset();
    query.minSize = filter.minSize;
    query.maxSize = filter.maxSize;
    if (filter.modifiedAfter)
        query.modifiedAfter = indexStamp(*filter.modifiedAfter);
    if (filter.modifiedBefore)
        query.modifiedBefore = indexStamp(*filter.modifiedBefore);
    return query;
}

std::optional<Interpreted> interpret(const QString& text, const QDateTime& now)
{
    // This parse serves only as a test and its result is dropped. Both parsers get the same now,
    // so relative dates have one reference.
    if (isQueryLanguage(IndexQuery::parse(text, now)))
        return std::nullopt;
    SearchFilter filter = QueryInterpreter::parse(text, now).filter;
    // Names and keywords alone are not enough: a request that yields only words returns none.
    if (filter.kinds.empty() && filter.extensions.empty() && !filter.minSize && !filter.maxSize
        && !filter.modifiedAfter && !filter.modifiedBefore)
        return std::nullopt;
    // The query must be built before the next line moves the filter away.
    IndexQuery read = query(filter);
    return Interpreted {std::move(read), std::move(filter)};
}

} // namespace vf::NaturalQuery
