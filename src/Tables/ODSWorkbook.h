#pragma once

#include "Platform/Cancel.h"
#include "Tables/SpreadsheetWorkbook.h"

#include <QByteArray>

#include <cstdint>
#include <memory>

namespace vf {

class URL;

// An OpenDocument spreadsheet opened for the preview. Only two members are read, both through the
// archive worker: "mimetype", which must name the spreadsheet type exactly, and "content.xml",
// which holds every sheet and is kept, so pages never read the file again.
class ODSWorkbook final : public SpreadsheetWorkbook {
public:
    static constexpr int entryLimit = 50'000;
    static constexpr std::int64_t mimetypeLimit = 256;
    static constexpr std::int64_t contentLimit = 8'388'608;

    // Blocking; run it off the main thread. Throws PreviewError (unsupported for a package that is
    // not an ODS spreadsheet, the limits message, "This workbook has no worksheets."), the file's
    // and the archive worker's errors, the sheet reader's, or Cancelled.
    static std::shared_ptr<ODSWorkbook> open(const URL& url, const CancelToken& token = {});

private:
    ODSWorkbook(QStringList sheetNames, QByteArray content)
        : SpreadsheetWorkbook(std::move(sheetNames))
        , m_content(std::move(content))
    {}

    WorkbookPage readPage(int sheet, int page, const CancelToken& token) override;

    const QByteArray m_content;
};

} // namespace vf
