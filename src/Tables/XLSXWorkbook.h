#pragma once

#include "Archives/ArchiveReader.h"
#include "Platform/Cancel.h"
#include "PreviewWeb/BookXML.h"
#include "PreviewWeb/EPUBBook.h"
#include "Tables/SpreadsheetWorkbook.h"
#include "Tables/XLSXStyles.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class FileReadSource;
class URL;

// The shared strings of an XLSX workbook, in file order: rich runs joined, phonetic runs left out.
namespace XLSXStrings {
inline constexpr int countLimit = 50'000;
inline constexpr std::int64_t stringLimit = 262'144;   // UTF-8 bytes of one string
inline constexpr std::int64_t totalLimit = 8'388'608;  // of all of them
// Blocking. Throws PreviewError (the limits message, unsupported), WorkbookXML::ParseError, Cancelled.
QStringList read(const QByteArray& data, const CancelToken& token = {});
} // namespace XLSXStrings

// An opened XLSX package: the worksheets in workbook order, the shared strings, the styles and
// the date system, read once through the archive worker; afterwards pages of 200 nonempty rows.
// Only the last worksheet read is kept, so turning its pages reads no member again.
class XLSXWorkbook final : public SpreadsheetWorkbook {
public:
    // Members come the same way as a book's: the sandboxed worker, or the tests' own.
    using Archive = EPUBBook::Archive;

    struct Sheet {
        QString name;       // one-line
        QStringList path;   // of the worksheet part
        friend bool operator==(const Sheet&, const Sheet&) = default;
    };

    static constexpr int recordLimit = 50'000;
    static constexpr int relationshipLimit = 2'000;
    static constexpr std::int64_t targetLimit = 4'096;
    static constexpr int sheetLimit = 500;
    static constexpr std::int64_t sheetNameLimit = 1'024;
    static constexpr std::int64_t smallPartLimit = 524'288;   // relationships, workbook, styles
    static constexpr std::int64_t largePartLimit = 8'388'608; // shared strings, worksheets

    // Blocking; run it off the main thread. Throws PreviewError (unsupported for a package that
    // is no usable workbook, the limits message, "This workbook has no worksheets."), and what
    // the archive, the file and the XML readers throw, Cancelled included.
    static std::unique_ptr<XLSXWorkbook> open(const URL& url, const CancelToken& token = {});
    static std::unique_ptr<XLSXWorkbook> open(std::shared_ptr<const FileReadSource> source,
                                              const CancelToken& token = {}, const Archive& archive = Archive::worker());

    const std::vector<Sheet>& sheets() const noexcept { return m_sheets; }
    const QStringList& strings() const noexcept { return m_strings; }
    const XLSXStyles& styles() const noexcept { return m_styles; }

private:
    struct Relationship {
        QString kind;     // "worksheet", "sharedStrings" …; empty for an unknown namespace
        QString target;
        bool external = false;
    };
    using Relationships = QHash<QString, Relationship>;
    struct Package;

    XLSXWorkbook(std::shared_ptr<const FileReadSource> source, std::vector<ArchiveRecord> records,
                 std::vector<Sheet> sheets, QStringList strings, XLSXStyles styles, Archive archive);

    WorkbookPage readPage(int sheet, int page, const CancelToken& token) override;

    static QByteArray bytes(const Package& package, const QStringList& path, std::int64_t limit);
    static Relationships relationships(const Package& package, const QStringList& path);
    static QStringList resolve(const Relationship& relationship, const QStringList& base);
    static std::vector<Sheet> readSheets(const BookXML::Element& workbook, const Relationships& relationships,
                                         const QStringList& folder);
    static std::optional<QByteArray> single(const Package& package, const Relationships& relationships,
                                            const QString& kind, const QStringList& folder, std::int64_t limit);

    const std::shared_ptr<const FileReadSource> m_source;
    const std::vector<ArchiveRecord> m_records;
    const std::vector<Sheet> m_sheets;
    const QStringList m_strings;
    const XLSXStyles m_styles;
    const Archive m_archive;
    // Touched only under the workbook's reading lock.
    std::optional<std::pair<int, QByteArray>> m_cached;
};

} // namespace vf
