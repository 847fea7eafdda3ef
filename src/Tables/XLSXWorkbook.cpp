/*
 * Opens a workbook package and serves its sheets page by page. open() follows the package's
 * relationships: the root ones name the workbook part, whose own ones lead to the worksheets,
 * shared strings and styles. relationships() loads such a table, resolve() turns an entry into a
 * member path, and bytes() fetches the member within a size limit. Strings and styles are parsed
 * once in open() and kept, while sheets are only located there; readPage() loads a sheet's bytes
 * on first need, caches one sheet, and hands them to XLSXSheet with the strings and styles.
 */
#include "Tables/XLSXWorkbook.h"

#include "Files/FileReadSource.h"
#include "Platform/URL.h"
#include "Previews/PackagePath.h"
#include "Previews/PreviewError.h"
#include "Support/DisplayText.h"
#include "Support/UTF8Length.h"
#include "Tables/WorkbookXML.h"
#include "Tables/XLSXSheet.h"

#include <QCoreApplication>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace vf {

namespace {

using ElementPtr = BookXML::ElementPtr;

// Two forms of the relationship namespace are accepted. Each serves twice: as the namespace of a
// sheet's id attribute and, with a slash added, as the prefix of a relationship type.
const QString transitional = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString strict = QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

ElementPtr smallDocument(const QByteArray& data, const CancelToken& token)
{
    // Parsing builds a tree of the whole document, so size, encoding and declarations are checked
    // first.
    WorkbookXML::validate(data, XLSXWorkbook::smallPartLimit);
    return BookXML::parse(data, token);
}

// The strings' reader: the texts of "t" inside "si", outside phonetic runs.
class Strings {
public:
    // Text from all t elements of one si joins in m_current, so a rich string with the runs "Net "
    // and "sum" becomes the single entry "Net sum".
    bool receive(const WorkbookXML::Event& event)
    {
        switch (event.kind) {
        case WorkbookXML::Event::Kind::start:
            if (m_stack.isEmpty() && event.name.local != u"sst")
                refuse();
            m_stack.append(event.name.local);
            if (event.name.local == u"si") {
                m_current.clear();
                m_currentBytes = 0;
            }
            return true;
        case WorkbookXML::Event::Kind::text:
            if (!m_stack.isEmpty() && m_stack.last() == u"t" && m_stack.contains(u"si") && !m_stack.contains(u"rPh")) {
                const std::int64_t bytes = utf8Length(event.text);
                if (m_currentBytes + bytes > XLSXStrings::stringLimit)
                    throw WorkbookXML::limitsError();
                m_current.append(event.text);
                m_currentBytes += bytes;
            }
            return true;
        case WorkbookXML::Event::Kind::end:
            if (event.name.local == u"si") {
                if (m_strings.size() >= XLSXStrings::countLimit || m_total + m_currentBytes > XLSXStrings::totalLimit)
                    throw WorkbookXML::limitsError();
                m_total += m_currentBytes;
                // An si without text is still appended, as an empty string, because cells refer to
                // strings by position and a skipped one would shift the rest.
                m_strings.append(m_current);
            }
            if (!m_stack.isEmpty())
                m_stack.removeLast();
            return true;
        }
        return true;
    }

    QStringList m_strings;

private:
    QStringList m_stack;
    QString m_current;
    std::int64_t m_currentBytes = 0;
    std::int64_t m_total = 0;
};

} // namespace

QStringList XLSXStrings::read(const QByteArray& data, const CancelToken& token)
{
    Strings strings;
    WorkbookXML::read(data, [&strings](const WorkbookXML::Event& event) { return strings.receive(event); }, token);
    return std::move(strings.m_strings);
}

// What the loading steps need, held by reference for the span of a single call; the objects
// referred to must outlive it.
struct XLSXWorkbook::Package {
    const FileReadSource& source;
    const std::vector<ArchiveRecord>& records;
    const Archive& archive;
    const CancelToken& token;
};

XLSXWorkbook::XLSXWorkbook(std::shared_ptr<const FileReadSource> source, std::vector<ArchiveRecord> records,
                           std::vector<Sheet> sheets, QStringList strings, XLSXStyles styles, Archive archive)
    : SpreadsheetWorkbook([&] {
        // The base class is initialised before the members, so the names are copied out while
        // sheets still holds its entries; m_sheets takes them afterwards.
        QStringList names;
        for (const Sheet& sheet : sheets)
            names.append(sheet.name);
        return names;
    }())
    , m_source(std::move(source))
    , m_records(std::move(records))
    , m_sheets(std::move(sheets))
    , m_strings(std::move(strings))
    , m_styles(std::move(styles))
    , m_archive(std::move(archive))
{
}

std::unique_ptr<XLSXWorkbook> XLSXWorkbook::open(const URL& url, const CancelToken& token)
{
    token.throwIfCancelled();
    return open(std::make_shared<FileReadSource>(url), token);
}

std::unique_ptr<XLSXWorkbook> XLSXWorkbook::open(std::shared_ptr<const FileReadSource> source, const CancelToken& token,
                                                 const Archive& archive)
{
    token.throwIfCancelled();
    std::vector<ArchiveRecord> records = archive.list(*source, token);
    if (records.size() > std::size_t(recordLimit))
        throw WorkbookXML::limitsError();
    QSet<QString> paths;
    for (const ArchiveRecord& record : records) {
        // Compared as joined text, so the lists {a/b} and {a, b} clash too. bytes() relies on this
        // uniqueness when it looks up a member by name.
        const QString joined = record.path.join(u'/');
        if (paths.contains(joined))
            throw WorkbookXML::limitsError();
        paths.insert(joined);
    }
    const Package package{*source, records, archive, token};

    const Relationships root = relationships(package, {QStringLiteral("_rels"), QStringLiteral(".rels")});
    const auto office = std::ranges::count_if(root, [](const Relationship& r) { return r.kind == u"officeDocument"; });
    if (office != 1)
        refuse();
    const QStringList workbookPath
        = resolve(*std::ranges::find_if(root, [](const Relationship& r) { return r.kind == u"officeDocument"; }), {});
    const ElementPtr workbook = smallDocument(bytes(package, workbookPath, smallPartLimit), token);
    if (workbook->name() != u"workbook")
        refuse();

    // For a workbook at xl/workbook.xml the folder is xl and its relationships sit in
    // xl/_rels/workbook.xml.rels. Targets in them are resolved against that folder.
    const QStringList folder = workbookPath.mid(0, workbookPath.size() - 1);
    const Relationships own
        = relationships(package, folder + QStringList{QStringLiteral("_rels"), workbookPath.last() + QStringLiteral(".rels")});
    std::vector<Sheet> sheets = readSheets(*workbook, own, folder);
    if (sheets.empty())
        throw PreviewError::message(QCoreApplication::translate(
            "WorkbookPreview", "This workbook has no worksheets.", "Workbook preview: only chart or other sheets."));

    QStringList strings;
    // The part is optional. Without it the list stays empty, and a cell that gives a shared string
    // index is refused when its sheet is read.
    if (const auto data = single(package, own, QStringLiteral("sharedStrings"), folder, largePartLimit))
        strings = XLSXStrings::read(*data, token);
    const std::optional<QByteArray> styles = single(package, own, QStringLiteral("styles"), folder, smallPartLimit);
    const ElementPtr properties = workbook->firstChild(u"workbookPr");
    const QString date1904 = properties ? properties->attribute(QStringLiteral("date1904")).value_or(QString()) : QString();
    XLSXStyles parsedStyles(styles, date1904 == u"1" || date1904 == u"true");

    token.throwIfCancelled();
    // package refers to records, which is moved away here, so it must not be used from this point
    // on.
    return std::unique_ptr<XLSXWorkbook>(new XLSXWorkbook(std::move(source), std::move(records), std::move(sheets),
                                                          std::move(strings), std::move(parsedStyles), archive));
}

// Lists the worksheets in workbook order. Names and ids must be unique, and an id must have a
// relationship even when the entry turns out to be no worksheet; such entries are checked and then
// left out, so a sheet index counts worksheets only.
std::vector<XLSXWorkbook::Sheet> XLSXWorkbook::readSheets(const BookXML::Element& workbook,
                                                          const Relationships& relationships, const QStringList& folder)
{
    const ElementPtr list = workbook.firstChild(u"sheets");
    if (!list)
        refuse();
    std::vector<Sheet> sheets;
    QSet<QString> names;
    QSet<QString> ids;
    for (const ElementPtr& entry : list->children()) {
        if (entry->name() != u"sheet")
            continue;
        if (sheets.size() >= std::size_t(sheetLimit))
            refuse();
        const std::optional<QString> name = entry->attribute(QStringLiteral("name"));
        // The name is checked as written, with its length in UTF-8 bytes; only the copy for
        // display goes through DisplayText.
        if (!name || name->isEmpty() || name->toUtf8().size() > sheetNameLimit || names.contains(*name))
            refuse();
        names.insert(*name);
        std::optional<QString> id = entry->attribute(QStringLiteral("id"), transitional);
        if (!id)
            id = entry->attribute(QStringLiteral("id"), strict);
        if (!id || ids.contains(*id))
            refuse();
        ids.insert(*id);
        const auto relationship = relationships.constFind(*id);
        if (relationship == relationships.cend())
            refuse();
        // Chart, dialog and macro sheets have no cells to show.
        if (relationship->kind == u"worksheet")
            sheets.push_back({DisplayText::oneLine(*name), resolve(*relationship, folder)});
    }
    return sheets;
}

// Fetches a part the workbook may have at most once: none gives no value, one gives its bytes, and
// a second is refused because nothing says which one counts.
std::optional<QByteArray> XLSXWorkbook::single(const Package& package, const Relationships& relationships,
                                               const QString& kind, const QStringList& folder, std::int64_t limit)
{
    const auto matching = [&kind](const Relationship& r) { return r.kind == kind; };
    const auto count = std::ranges::count_if(relationships, matching);
    if (count > 1)
        refuse();
    if (count == 0)
        return std::nullopt;
    return bytes(package, resolve(*std::ranges::find_if(relationships, matching), folder), limit);
}

XLSXWorkbook::Relationships XLSXWorkbook::relationships(const Package& package, const QStringList& path)
{
    const ElementPtr root = smallDocument(bytes(package, path, smallPartLimit), package.token);
    if (root->name() != u"Relationships")
        refuse();
    Relationships found;
    for (const ElementPtr& entry : root->children()) {
        if (entry->name() != u"Relationship")
            continue;
        if (found.size() >= relationshipLimit)
            refuse();
        const std::optional<QString> id = entry->attribute(QStringLiteral("Id"));
        const std::optional<QString> type = entry->attribute(QStringLiteral("Type"));
        const std::optional<QString> target = entry->attribute(QStringLiteral("Target"));
        const std::optional<QString> mode = entry->attribute(QStringLiteral("TargetMode"));
        if (!id || id->isEmpty() || found.contains(*id) || !type || !target || target->toUtf8().size() > targetLimit
            || (mode && *mode != u"Internal" && *mode != u"External"))
            refuse();
        // A type made of either prefix plus /worksheet gives the kind worksheet. Other types leave
        // the kind empty; the entry is kept, but no search by kind matches it.
        QString kind;
        if (type->startsWith(transitional + u'/'))
            kind = type->mid(transitional.size() + 1);
        else if (type->startsWith(strict + u'/'))
            kind = type->mid(strict.size() + 1);
        // External targets are marked, not refused, so a workbook may carry outside links;
        // resolve() refuses one only when it is needed as a part. A missing mode compares unequal
        // and so means internal.
        found.insert(*id, {kind, *target, mode == u"External"});
    }
    return found;
}

QStringList XLSXWorkbook::resolve(const Relationship& relationship, const QStringList& base)
{
    if (relationship.external)
        refuse();
    // Serves only as a check of the form; the path is worked out from the target text itself.
    const QUrl url(relationship.target, QUrl::StrictMode);
    if (!url.isValid() || url.hasFragment())
        refuse();
    return PackagePath::resolve(relationship.target, base);
}

QByteArray XLSXWorkbook::bytes(const Package& package, const QStringList& path, std::int64_t limit)
{
    package.token.throwIfCancelled();
    const auto same = std::ranges::find_if(package.records, [&](const ArchiveRecord& r) { return r.path == path; });
    // A member the package does not have is no workbook of ours, not a limit.
    if (same == package.records.end())
        refuse();
    if (same->kind != 1 || same->size > limit)
        throw WorkbookXML::limitsError();
    const QString joined = path.join(u'/');
    // open() has ruled out two records with one joined path, so this finds the same record as
    // above; what it adds is the test for a negative size.
    const auto named
        = std::ranges::find_if(package.records, [&](const ArchiveRecord& r) { return r.path.join(u'/') == joined; });
    if (named == package.records.end() || named->kind != 1 || named->size < 0 || named->size > limit)
        refuse();
    QByteArray body = package.archive.read(package.source, path, package.token);
    // The size tested before came from the archive's listing; this tests what reading actually
    // produced.
    if (body.size() > limit)
        refuse();
    return body;
}

WorkbookPage XLSXWorkbook::readPage(int sheet, int page, const CancelToken& token)
{
    token.throwIfCancelled();
    if (sheet < 0 || sheet >= int(m_sheets.size()) || page < 0 || page > lastPage)
        refuse();
    // Paging within a sheet parses the cached bytes again without going back to the archive. A
    // failed or cancelled read throws before emplace(), so the previous sheet stays cached.
    if (!m_cached || m_cached->first != sheet) {
        const Package package{*m_source, m_records, m_archive, token};
        QByteArray data = bytes(package, m_sheets[std::size_t(sheet)].path, largePartLimit);
        token.throwIfCancelled();
        m_cached.emplace(sheet, std::move(data));
    }
    // The page number becomes a count of nonempty rows to skip: with 200 rows a page, page 2
    // starts after 400.
    return XLSXSheet::read(m_cached->second, m_strings, m_styles, page * pageRows, token);
}

} // namespace vf
