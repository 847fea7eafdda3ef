/*
 * Maps a file's name and content type to a preview kind through an ordered chain of rules, where
 * the first match returns. Folder-like and alias types are turned away first, then names are
 * tried, and the broader content types come last. Reordering the rules changes results for files
 * that match more than one.
 */
#include "Previews/PreviewFormat.h"

#include "Model/ContentTypeConformance.h"

#include <QCoreApplication>

namespace vf {

// Entries in these lists are lower case and without a dot, because they are compared with the
// lowered extension.
const QStringList PreviewFormat::markdownExtensions = {"md", "markdown", "mdown", "mkd", "mkdn", "mdx"};
const QStringList PreviewFormat::jsonExtensions = {"json",     "jsonc", "json5", "geojson",    "topojson",
                                                   "webmanifest", "har",   "jsonld", "avsc",    "ipynb",
                                                   "xcstrings", "code-workspace", "gltf"};
const QStringList PreviewFormat::sqliteExtensions = {"sqlite", "sqlite3", "db", "db3", "sqlitedb", "gpkg", "mbtiles"};

namespace {

PreviewFormat of(PreviewFormat::Kind kind)
{
    return PreviewFormat{kind, std::nullopt, std::nullopt, std::nullopt};
}

// A language named after the type's description, for source the catalogue does not know.
Language describedLanguage(ContentType type)
{
    QString name = type.comment();
    if (name.isEmpty())
        name = QCoreApplication::translate("PreviewFormat", "Source", "Fallback name of a source code file type");
    return Language{name, Lexer::plain()};
}

} // namespace

std::optional<PreviewFormat> PreviewFormat::make(const URL& url, ContentType type)
{
    using K = Kind;
    using A = AbstractContentType;
    const std::string lastComponent = url.lastPathComponent();
    const QString name = QString::fromUtf8(lastComponent).toLower();
    const QString ext = QString::fromUtf8(url.pathExtension()).toLower();
    // False for every type when the content type is missing, so such a file passes the type rules
    // untouched.
    const auto is = [&](A abstract) { return type && conforms(type, abstract); };

    // Ahead of the name rules, so a directory called "book.epub" gets no preview of this sort.
    if (is(A::directory) || is(A::package) || is(A::aliasFile))
        return std::nullopt;
    if (ext == u"epub")
        return of(K::epub);
    if (ext == u"one")
        return of(K::onenote);
    if (ext == u"onetoc2")
        return of(K::onenoteContents);
    if (ext == u"html" || ext == u"htm" || ext == u"xhtml")
        return of(K::html);
    // Either is enough: a PDF type is recognised under an extension that no earlier rule claims.
    if (ext == u"pdf" || is(A::pdf))
        return of(K::pdf);
    if (markdownExtensions.contains(ext))
        return of(K::markdown);
    // Whole names are compared in lower case too, so "Package.resolved" matches.
    if (jsonExtensions.contains(ext) || name == u"package.resolved" || name == u".babelrc")
        return of(K::json);
    if (ext == u"csv")
        return of(K::delimited);
    // These extensions settle the separator, unlike "csv" above, which leaves it to be detected.
    if (ext == u"tsv" || ext == u"tab")
        return PreviewFormat{K::delimited, std::nullopt, std::uint8_t(9), std::nullopt};
    if (ext == u"psv")
        return PreviewFormat{K::delimited, std::nullopt, std::uint8_t(124), std::nullopt};
    // A macro-enabled workbook holds the same sheets; its macros are never read.
    if (ext == u"xlsx" || ext == u"xlsm")
        return of(K::xlsx);
    if (ext == u"ods")
        return of(K::ods);
    if (ext == u"stl")
        return of(K::stl);
    if (ext == u"3mf")
        return of(K::threeMF);
    if (sqliteExtensions.contains(ext))
        return of(K::sqlite);
    // Asked after the document and workbook extensions, so those keep their own previews whatever
    // `archiveKind` would say of them. It gets the name in its original case.
    if (auto archive = archiveKind(lastComponent))
        return PreviewFormat{K::archive, std::nullopt, std::nullopt, archive};
    if (auto language = Languages::detect(lastComponent))
        return PreviewFormat{K::code, language, std::nullopt, std::nullopt};
    if (!type)
        return std::nullopt;
    if (is(A::movie))
        return of(K::video);
    if (is(A::audio))
        return of(K::audio);
    // A type may conform to several kinds. One that is both an image and XML is kept from being
    // shown as code by this rule.
    if (!is(A::image) && !is(A::audiovisualContent)
        && (is(A::sourceCode) || is(A::script) || is(A::shellScript) || is(A::xml)))
        return PreviewFormat{K::code, describedLanguage(type), std::nullopt, std::nullopt};
    if (is(A::json))
        return of(K::json);
    // Plain text comes last, so a type that also conforms to JSON has already been given the JSON
    // preview.
    if (is(A::plainText))
        return PreviewFormat{K::code, describedLanguage(type), std::nullopt, std::nullopt};
    return std::nullopt;
}

} // namespace vf
