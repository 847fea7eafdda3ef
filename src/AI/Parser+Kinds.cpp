/*
 * Recognises file kinds and extensions in the request and adds them to the filter's kinds and
 * extensions sets. kindsPass drives the work from narrow to broad: screenshots and screen
 * recordings, application or language names that stand for extensions, bare extensions, general
 * kind words, and last a clean-up of the document kind. Since consume blanks each accepted phrase,
 * a broad word inside a narrow phrase is not counted a second time. The alias table at the end
 * serves the typed operators, such as "type:", and not this pass.
 */
#include "AI/Parser.h"

#include <QStringList>

namespace vf {

namespace {

using Kind = SearchFilter::Kind;

// One phrase standing for a family of extensions, which are added together: "word docs" asks for
// both doc and docx.
struct ExtensionGroup {
    const char* pattern;
    QStringList extensions;
};

// One phrase standing for a general kind. Rows are tried from top to bottom, so their position in
// the table is part of their meaning.
struct KindWord {
    const char* pattern;
    Kind kind;
};

} // namespace

// Has to come before the general words, where "recordings" alone means audio. Besides the kind, a
// name part is added, so "screenshots" asks for images whose name contains "Screenshot".
void Parser::screenKinds()
{
    consume(QStringLiteral("\\bscreen\\s*shots?\\b"), [this](const Match&) {
        filter.kinds.insert(Kind::image);
        addName(QStringLiteral("Screenshot"));
        return true;
    });
    consume(QStringLiteral("\\bscreen\\s+recordings?\\b"), [this](const Match&) {
        filter.kinds.insert(Kind::movie);
        addName(QStringLiteral("Screen Recording"));
        return true;
    });
}

// Lets a precise request win over the word "documents". "pdf documents" first yields pdf and
// document, and only pdf remains; "docx documents" keeps the extension and no kind at all. Next to
// an unrelated kind, as in "documents and photos", the word was meant by itself and stays.
void Parser::dropBroaderDocumentKind()
{
    if (!filter.kinds.contains(Kind::document) || (filter.kinds.size() <= 1 && filter.extensions.empty()))
        return;
    for (const Kind kind : filter.kinds) {
        if (kind != Kind::document && kind != Kind::pdf && kind != Kind::text && kind != Kind::spreadsheet
            && kind != Kind::presentation)
            return;
    }
    // Erased only after the loop has ended, since removing an element while iterating over the set
    // could invalidate the iterator.
    filter.kinds.erase(Kind::document);
}

void Parser::kindsPass()
{
    screenKinds();
    // Names that are also everyday words, such as "pages", "numbers" or "swift", need a noun like
    // "files" after them. "excel" and "markdown" count alone.
    static const ExtensionGroup extensionGroups[] = {
        {"\\bword\\s+(?:documents?|docs?|files?)\\b", {"doc", "docx"}},
        {"\\bexcel(?:\\s+(?:files?|sheets?|spreadsheets?|workbooks?))?\\b", {"xls", "xlsx"}},
        {"\\b(?:power\\s*points?|ppts?)\\b", {"ppt", "pptx"}},
        {"\\bkeynotes?\\b", {"key"}},
        {"\\b(?:pages)\\s+(?:files?|documents?|docs?)\\b", {"pages"}},
        {"\\b(?:numbers)\\s+(?:files?|spreadsheets?|sheets?)\\b", {"numbers"}},
        {"\\b(?:swift)\\s+(?:files?|code|sources?)\\b", {"swift"}},
        {"\\b(?:python)\\s+(?:files?|code|scripts?|sources?)\\b", {"py"}},
        {"\\b(?:javascript|js)\\s+(?:files?|code|sources?)\\b", {"js", "mjs"}},
        {"\\b(?:typescript|ts)\\s+(?:files?|code|sources?)\\b", {"ts", "tsx"}},
        {"\\b(?:markdown)(?:\\s+(?:files?|notes?|docs?))?\\b", {"md", "markdown"}},
        {"\\b(?:jpe?gs?)\\b", {"jpg", "jpeg"}},
        {"\\b(?:tiffs?|tifs?)\\b", {"tif", "tiff"}},
        {"\\b(?:ya?mls?)\\b", {"yaml", "yml"}},
        {"\\b(?:html?)(?:\\s+files?)?\\b", {"html", "htm"}},
    };
    for (const ExtensionGroup& group : extensionGroups) {
        consume(QString::fromLatin1(group.pattern), [this, &group](const Match&) {
            for (const QString& extension : group.extensions)
                filter.extensions.insert(extension);
            return true;
        });
    }
    // The extension must follow a space or the start of the text, with at most a dot between, so
    // the ending of a full name such as "photo.png" is not taken for a request. The group leaves
    // out the dot and the plural "s": ".pngs" adds png.
    consume(QStringLiteral("(?:^|\\s)\\.?(png|heic|gif|svg|webp|mp4|mov|m4v|mkv|avi|mp3|wav|m4a|aac|flac|csv|tsv|json|"
                           "xml|xlsx|xls|docx|pptx|txt|rtf|epub|psd|sketch|zip|rar|7z|tar|gz|dmg|iso|pkg|ics|vcf|srt)"
                           "s?(?:\\s+files?)?\\b"),
            [this](const Match& match) {
                filter.extensions.insert(*match[1]);
                return true;
            });
    // Phrases precede the single words they contain. "comic books" must be gone before the row for
    // books, and "disk images" before the row for images, or each would add a second, wrong kind.
    static const KindWord kindWords[] = {
        {"\\b(?:comic\\s+books?|comics?)\\b", Kind::comic},
        {"\\b(?:books?|ebooks?)\\b", Kind::book},
        {"\\b(?:disk\\s+images?|installers?)\\b", Kind::diskImage},
        {"\\b(?:source\\s+code|source\\s+files?|code\\s+files?|code|scripts?)\\b", Kind::code},
        {"\\b(?:text\\s+files?|plain\\s+text|txt\\s+files?)\\b", Kind::text},
        {"\\bpdfs?\\b", Kind::pdf},
        {"\\b(?:images?|photos?|pictures?|pics|imgs?|graphics|wallpapers?)\\b", Kind::image},
        {"\\b(?:videos?|movies?|films?|clips?|footage)\\b", Kind::movie},
        {"\\b(?:audio|music|songs?|tracks?|podcasts?|sounds?|voice\\s+memos?|recordings?)\\b", Kind::audio},
        {"\\b(?:spreadsheets?|sheets|workbooks?)\\b", Kind::spreadsheet},
        {"\\b(?:presentations?|slides?|slide\\s+decks?|decks?)\\b", Kind::presentation},
        {"\\b(?:archives?|zips?|zip\\s+files?|compressed\\s+files?|tarballs?)\\b", Kind::archive},
        {"\\b(?:folders?|directories|directory|dirs?)\\b", Kind::folder},
        {"\\b(?:apps?|applications?|programs?)\\b", Kind::application},
        {"\\b(?:documents?|docs?|paperwork|notes)\\b", Kind::document},
    };
    for (const KindWord& word : kindWords) {
        consume(QString::fromLatin1(word.pattern), [this, &word](const Match&) {
            filter.kinds.insert(word.kind);
            return true;
        });
    }
    dropBroaderDocumentKind();
}

// Words accepted after an operator like "type:", all in lower case to suit the lower-cased text
// they are looked up with. A word missing here, such as "docx", is treated by operators() as an
// extension. The table is built once, on first use, and the reference stays valid afterwards.
const QHash<QString, SearchFilter::Kind>& Parser::kindAliases()
{
    static const QHash<QString, Kind> aliases = [] {
        const std::pair<Kind, QStringList> table[] = {
            {Kind::folder, {"folder", "folders", "dir", "directory"}},
            {Kind::document, {"document", "documents", "doc", "docs"}},
            {Kind::pdf, {"pdf", "pdfs"}},
            {Kind::text, {"text"}},
            {Kind::image, {"image", "images", "photo", "photos", "picture", "pictures"}},
            {Kind::movie, {"movie", "movies", "video", "videos"}},
            {Kind::audio, {"audio", "music"}},
            {Kind::archive, {"archive", "archives"}},
            {Kind::code, {"code"}},
            {Kind::spreadsheet, {"spreadsheet", "spreadsheets"}},
            {Kind::presentation, {"presentation", "presentations"}},
            {Kind::application, {"app", "apps", "application", "applications"}},
            {Kind::diskImage, {"diskimage", "dmg"}},
            {Kind::book, {"book", "books", "ebook", "ebooks"}},
            {Kind::comic, {"comic", "comics"}},
        };
        QHash<QString, Kind> words;
        for (const auto& [kind, names] : table) {
            // No word stands in two rows. If one did, the later row would replace the earlier
            // kind, because insert overwrites.
            for (const QString& name : names)
                words.insert(name, kind);
        }
        return words;
    }();
    return aliases;
}

} // namespace vf
