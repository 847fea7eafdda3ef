#pragma once

#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"
#include "Tables/SQLiteReader.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

class Clipboard;
class FileReadSource;
class GridSourceView;

// The preview of a database: a picker of its tables and views with their row counts, a summary
// of how many there are, and the paged grid of the chosen one. Every read is the table worker's,
// over the file pinned when the first view arrived. Main thread.
class SQLitePreviewView final : public PreviewView {
    Q_OBJECT
public:
    static constexpr int pageSize = int(SQLiteReader::rowLimit);
    // Pages past this one would start beyond the largest row offset.
    static constexpr std::int64_t lastPage = (INT64_MAX - std::int64_t(pageSize)) / pageSize;

    SQLitePreviewView(const URL& url, Clipboard& clipboard, QWidget* parent = nullptr);
    ~SQLitePreviewView() override;

    using QWidget::show;

    PreviewDocumentSearch* documentSearch() override;
    void stop() override;

    // What the footer says of a page of a table.
    struct Footer {
        QStringList parts;
        std::optional<QString> note;
        std::optional<QString> warning;
        friend bool operator==(const Footer&, const Footer&) = default;
    };
    static Footer footerFor(const SQLiteRows& rows, const SQLiteTable& table);
    // "3 tables · 1 view"; empty for an empty list.
    static QString summaryOf(const std::vector<SQLiteTable>& tables);
    // "Database View" or "Table".
    static QString kindOf(const SQLiteTable& table);

    GridSourceView* sourceView() const noexcept { return m_sourceView; }
    // None until the first view arrives, and again once stopped.
    const std::shared_ptr<FileReadSource>& source() const noexcept { return m_source; }
    const std::vector<SQLiteTable>& tables() const noexcept { return m_tables; }
    int page() const noexcept { return m_page; }
    int shownTableIndex() const noexcept { return m_shownTableIndex; }

private:
    void showPage(int page);
    void pickTable();
    void show(SQLiteSnapshot snapshot);
    void show(const SQLiteRows& rows, const SQLiteTable& table);
    // A page that came back empty with a reason fails its load; the shown page stays.
    static QCoro::Task<SQLiteRows> readPage(std::shared_ptr<FileReadSource> source, QString table,
                                            std::int64_t offset, CancelToken token);

    GridSourceView* m_sourceView;
    std::shared_ptr<FileReadSource> m_source;
    std::vector<SQLiteTable> m_tables;
    int m_page = 0;
    int m_shownTableIndex = 0;
};

} // namespace vf
