/*
 * Shows a database as a picker of tables and one page of rows at a time. The constructor starts a
 * load that brings the source, the table list and the first page together; show() stores them,
 * fills the picker and passes the page to the grid. From then on a choice in the picker or a page
 * button leads to showPage(), which reads through the stored source and ends either in show() or
 * in a failure that leaves the old page in place. The callbacks hold the view by QPointer, so a
 * result that arrives after its destruction is dropped.
 */
#include "TablesView/SQLitePreviewView.h"

#include "Icons/SymbolPixmap.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "Support/Format.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridView.h"
#include "WindowSheets/ElidedLabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// The functions of this namespace are not class members, so the translation context is named here
// by hand.
QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("SQLitePreviewView", text, comment);
}

QString viewKind()
{
    return tr("Database View", "SQLite: a database view (a saved query), not a table");
}

QString tableKind()
{
    return tr("Table", "SQLite: a database table");
}

QString columnsText(std::size_t count)
{
    return Format::count(std::int64_t(count), tr("column", "plural"), tr("columns", "plural"));
}

// A known row count wins over the size of the page, so a counted table tells its full total on
// whichever page is shown. Without a count, a page shorter than pageSize is reported by its own
// length.
QString rowsText(const SQLiteRows& rows, const SQLiteTable& table)
{
    const std::size_t shown = rows.data.rows.size();
    if (table.rowCount)
        return Format::count(*table.rowCount, tr("row", "plural"), tr("rows", "plural"));
    // A view is not counted: a full page says only that there are at least that many.
    if (shown == std::size_t(SQLitePreviewView::pageSize))
        return QLocale().toString(qint64(shown)) + tr("+ rows", "plural");
    return Format::count(std::int64_t(shown), tr("row", "plural"), tr("rows", "plural"));
}

} // namespace

SQLitePreviewView::SQLitePreviewView(const URL& url, Clipboard& clipboard, QWidget* parent)
    : PreviewView(parent)
    , m_sourceView(new GridSourceView(clipboard, contentView()))
{
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sourceView);
    // Hidden until the snapshot arrives, so an empty picker and grid are not seen while the first
    // load runs; show() reveals it.
    m_sourceView->hide();

    const QPointer<SQLitePreviewView> self(this);
    m_sourceView->onSelect = [self](int index) {
        // The index must fit m_tables, because showPage() looks the chosen table up there. A new
        // table starts at page 0, whatever page the last one was on.
        if (self && index >= 0 && std::size_t(index) < self->m_tables.size()) {
            self->m_page = 0;
            self->showPage(0);
        }
    };
    m_sourceView->grid()->onPage = [self](int page) {
        if (self)
            self->showPage(page);
    };
    load<SQLiteSnapshot>(
        [url](CancelToken token) { return SQLiteReader::snapshot(url, std::move(token)); }, nullptr,
        [self](SQLiteSnapshot snapshot) {
            if (self)
                self->show(std::move(snapshot));
        });
}

SQLitePreviewView::~SQLitePreviewView() = default;

PreviewDocumentSearch* SQLitePreviewView::documentSearch()
{
    return m_sourceView->grid();
}

// Dropping the source comes first: showPage() returns at once without it, so no new read can
// begin. The callbacks are cleared before the load is cancelled and the grid stopped, so neither
// step can lead back into this view through them.
void SQLitePreviewView::stop()
{
    m_source.reset();
    m_sourceView->onSelect = nullptr;
    m_sourceView->grid()->onPage = nullptr;
    cancelLoad();
    m_sourceView->grid()->stop();
}

QString SQLitePreviewView::kindOf(const SQLiteTable& table)
{
    return table.isView ? viewKind() : tableKind();
}

QString SQLitePreviewView::summaryOf(const std::vector<SQLiteTable>& tables)
{
    const auto views = std::count_if(tables.begin(), tables.end(), [](const SQLiteTable& t) { return t.isView; });
    // Tables are what is left after the views: 4 entries with 1 view give 3. A kind with none is
    // left out, so a database of views alone has no "0 tables" part and no separator.
    const auto plain = std::int64_t(tables.size()) - views;
    QStringList parts;
    if (plain > 0)
        parts << Format::count(plain, tr("table", "plural"), tr("tables", "plural"));
    if (views > 0)
        parts << Format::count(views, tr("view", "plural"), tr("views", "plural"));
    return parts.join(QStringLiteral(" · "));
}

// Chooses between three cases. A page with an error gives the kind and the column count, with the
// error as warning and no note. A full page of a table known to hold more rows gets the "first"
// note. Otherwise a view is named as such in the note, and a plain table has none.
SQLitePreviewView::Footer SQLitePreviewView::footerFor(const SQLiteRows& rows, const SQLiteTable& table)
{
    const QString columns = columnsText(rows.data.columns.size());
    // An incomplete page has no row count worth telling.
    if (rows.error)
        return Footer {{kindOf(table), columns}, std::nullopt, rows.error};
    std::optional<QString> note;
    const std::size_t shown = rows.data.rows.size();
    // The comparison is strict: a table with exactly pageSize rows fills the page but has nothing
    // beyond it, so it gets no note.
    if (shown == std::size_t(pageSize) && table.rowCount && *table.rowCount > pageSize)
        note = tr("Showing first %1", "Preview footer note: only the first part is shown (a count or a size)")
                   .arg(QLocale().toString(qint64(pageSize)));
    else if (table.isView)
        note = viewKind();
    return Footer {{rowsText(rows, table) + QStringLiteral(" × ") + columns}, note, std::nullopt};
}

// Takes over the source and table list before anything is shown, since showPage() needs both. The
// picker is filled in the order of m_tables, which is what lets its index serve as an index into
// that list.
void SQLitePreviewView::show(SQLiteSnapshot snapshot)
{
    m_source = std::move(snapshot.source);
    m_tables = std::move(snapshot.tables);
    m_sourceView->picker()->clear();
    const QColor tint = palette().color(QPalette::Text);
    for (const SQLiteTable& table : m_tables) {
        const QString symbol = table.isView ? QStringLiteral("eye") : QStringLiteral("tablecells");
        m_sourceView->addSource(table.name, table.rowCount, symbolIcon(symbol, 16, tint), kindOf(table));
    }
    m_sourceView->summary()->setText(summaryOf(m_tables));
    // Reveals every direct child of the content view, among them the source view hidden by the
    // constructor.
    for (QWidget* child : contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
    // The snapshot's rows belong to the first table. A database without tables or views shows an
    // empty picker and no page.
    if (!m_tables.empty())
        show(snapshot.rows, m_tables.front());
}

void SQLitePreviewView::show(const SQLiteRows& rows, const SQLiteTable& table)
{
    // Recorded only once rows are there to show, so a failed load can still find the table that
    // was on screen before it.
    m_shownTableIndex = m_sourceView->picker()->currentIndex();
    GridView* grid = m_sourceView->grid();
    grid->show(rows.data);
    grid->setPage(m_page, rows.hasMore);
    const Footer shown = footerFor(rows, table);
    footer()->show(shown.parts, shown.note, shown.warning);
}

// The table is the one the picker shows now, which may differ from m_shownTableIndex until the
// load ends. Out-of-range pages, an empty picker and a stopped view are ignored before the grid is
// disabled, as no load would follow to enable it again.
void SQLitePreviewView::showPage(int page)
{
    const int index = m_sourceView->picker()->currentIndex();
    if (page < 0 || page > lastPage || index < 0 || std::size_t(index) >= m_tables.size() || !m_source)
        return;
    // A copy, so the completion below describes the table that was asked for without reaching into
    // m_tables later.
    const SQLiteTable table = m_tables[std::size_t(index)];
    m_sourceView->grid()->beginPageLoad();
    const QPointer<SQLitePreviewView> self(this);
    // Widened before multiplying, so the product is not computed in int; the lastPage check above
    // keeps it within 64 bits. Page 0 starts at row 0, page 2 at 2 × pageSize.
    const std::int64_t offset = std::int64_t(page) * pageSize;
    load<SQLiteRows>(
        [source = m_source, name = table.name, offset](CancelToken token) {
            // The arguments go by value into the coroutine's own frame, so the read depends
            // neither on this lambda nor on the view staying alive.
            return readPage(source, name, offset, std::move(token));
        },
        [self](const QString& message) {
            if (!self)
                return;
            // The picker goes back to the table whose rows are still shown.
            self->m_sourceView->picker()->setCurrentIndex(self->m_shownTableIndex);
            self->m_sourceView->grid()->failPageLoad(message);
        },
        [self, page, table](SQLiteRows rows) {
            if (!self)
                return;
            // The page number moves only on success, just before show() passes it to the grid.
            self->m_page = page;
            self->show(rows, table);
        });
}

void SQLitePreviewView::pickTable()
{
    m_sourceView->pickSource();
}

QCoro::Task<SQLiteRows> SQLitePreviewView::readPage(std::shared_ptr<FileReadSource> source, QString table,
                                                    std::int64_t offset, CancelToken token)
{
    SQLiteRows rows = co_await SQLiteReader::rows(std::move(source), std::move(table), offset, std::move(token));
    // Rows that came with an error are still returned, and footerFor() turns that error into a
    // warning. Only an error with no rows at all is thrown, which sends the load to its failure
    // callback.
    if (rows.data.rows.empty() && rows.error)
        throw PreviewError::message(*rows.error, QStringLiteral("exclamationmark.triangle"));
    co_return rows;
}

} // namespace vf
