/*
 * Opens an OpenDocument package through the archive worker and serves its sheets page by page.
 * open() lists the package, checks its type, loads the content member and takes the sheet names
 * from it. The content then stays in memory, and readPage() parses it again for each page.
 */
#include "Tables/ODSWorkbook.h"

#include "Archives/ArchiveReader.h"
#include "Files/FileReadSource.h"
#include "Previews/PreviewError.h"
#include "Tables/ODSSheet.h"
#include "Tables/WorkbookXML.h"

#include <QCoreApplication>
#include <QSet>

#include <chrono>
#include <variant>

namespace vf {

namespace {

using namespace std::chrono_literals;
// One worker run per member; an 8 MiB content member is far from needing this.
constexpr auto workerTimeout = 30s;

const QByteArray spreadsheetType = QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet");

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

std::vector<ArchiveRecord> listing(const FileReadSource& source, const CancelToken& token)
{
    ArchiveReadListing listing = ArchiveReader::list(source, workerTimeout, token);
    if (const auto* stopped = std::get_if<ArchiveReadListing::Stopped>(&listing.end))
        throw ArchiveReadError(*stopped);
    // The worker cuts a listing at its entry limit, which is the package's.
    if (std::holds_alternative<ArchiveReadListing::MoreEntries>(listing.end)
        || listing.records.size() > std::size_t(ODSWorkbook::entryLimit))
        throw WorkbookXML::limitsError();
    // A repeated path is refused, so the entry that member() finds by name, and whose size it
    // checks, is the only one with that name.
    QSet<QString> paths;
    paths.reserve(qsizetype(listing.records.size()));
    for (const ArchiveRecord& record : listing.records) {
        const QString path = record.path.join(u'/');
        if (paths.contains(path))
            throw WorkbookXML::limitsError();
        paths.insert(path);
    }
    // The records are a member of the local listing, so without the move they would be copied.
    return std::move(listing.records);
}

// The bytes of a file member at the package's root, listed and read within `limit`.
QByteArray member(const FileReadSource& source, const std::vector<ArchiveRecord>& records, const QString& name,
                  std::int64_t limit, const CancelToken& token)
{
    const auto listed = std::find_if(records.cbegin(), records.cend(),
                                     [&](const ArchiveRecord& record) { return record.path.join(u'/') == name; });
    // The listed size is checked before the worker is asked for any bytes, so an oversized member
    // is refused without being read.
    if (listed == records.cend() || listed->kind != 1 || listed->size < 0 || listed->size > limit)
        refuse();
    QByteArray bytes = ArchiveReader::read(source, {name}, workerTimeout, token);
    // The size in the listing is only what the package states; the bytes that arrived are measured
    // as well.
    if (bytes.size() > limit)
        refuse();
    return bytes;
}

} // namespace

std::shared_ptr<ODSWorkbook> ODSWorkbook::open(const URL& url, const CancelToken& token)
{
    token.throwIfCancelled();
    const FileReadSource source(url, true);
    const std::vector<ArchiveRecord> records = listing(source, token);
    // Other OpenDocument types (text documents, templates) stop here.
    if (member(source, records, QStringLiteral("mimetype"), mimetypeLimit, token) != spreadsheetType)
        refuse();
    QByteArray content = member(source, records, QStringLiteral("content.xml"), contentLimit, token);
    // Collecting the names parses the content to its end, so malformed XML fails here rather than
    // on a later page. Values inside rows and cells are not examined until their page is read.
    QStringList names = ODSSheet::names(content, token);
    if (names.isEmpty())
        throw PreviewError::message(QCoreApplication::translate("ODSWorkbook", "This workbook has no worksheets."),
                                    QStringLiteral("exclamationmark.triangle"));
    token.throwIfCancelled();
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<ODSWorkbook>(new ODSWorkbook(std::move(names), std::move(content)));
}

WorkbookPage ODSWorkbook::readPage(int sheet, int page, const CancelToken& token)
{
    token.throwIfCancelled();
    if (sheet < 0 || sheet >= sheetNames().size() || page < 0 || page > lastPage)
        refuse();
    // The offset counts nonempty rows, not sheet rows. The last page gives 5'242 * 200 =
    // 1'048'400, still within ODSSheet::offsetLimit; one page more would exceed it.
    return ODSSheet::read(m_content, sheet, page * pageRows, token);
}

} // namespace vf
