/*
 * Shows one page of a table and sorts, searches and copies it, with sorting and copying done on a
 * thread pool. The page is a shared, constant GridData, and m_order maps display rows to its rows;
 * the model and the search are given the same order. A change of sort descriptors starts a sort
 * whose result reaches applyOrder(), at once or after a drag ends. show(), beginPageLoad() and
 * stop() go through cancelWork(), which raises m_revision so that results begun earlier are
 * dropped. The paging buttons just ask the owner through onPage.
 */
#include "TablesView/GridView.h"

#include "Desktop/Clipboard.h"
#include "Icons/Symbols.h"
#include "Platform/CpuPool.h"
#include "Platform/RunElsewhere.h"
#include "Platform/Spawn.h"
#include "Tables/GridSearch.h"
#include "TablesView/GridModel.h"
#include "TablesView/GridTableView.h"
#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vf {

namespace {

QString scopeNote()
{
    return GridView::tr("Sorting applies to this page.");
}

// Callers name the work before awaiting it: g++ 12 mishandles a lambda temporary in an await.
template<class F>
auto onPool(F work)
{
    return runElsewhere([](auto job) { startOnPool(cpuPool(), std::move(job)); }, std::move(work));
}

// The text becomes the tooltip and the accessible name, not a visible label. The symbol is
// requested in device pixels: 12 px at a ratio of 2 asks for 24.
QToolButton* pageButton(QWidget* parent, const char* symbol, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(12, 12));
    if (const std::optional<QImage> image = Symbols::image(QString::fromLatin1(symbol), button->iconSize() * button->devicePixelRatio()))
        button->setIcon(QIcon(QPixmap::fromImage(*image)));
    button->setToolTip(text);
    button->setAccessibleName(text);
    return button;
}

// The identity order: three rows give {0, 1, 2}.
std::vector<int> pageOrder(std::size_t rows)
{
    std::vector<int> order(rows);
    for (std::size_t i = 0; i < rows; ++i)
        order[i] = static_cast<int>(i);
    return order;
}

// A column number written in decimal, with an optional sign; none for any other text or a
// negative number.
std::optional<int> columnNumber(const QString& key)
{
    bool ok = false;
    const int value = key.toInt(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// What the search needs of the table it selects in.
class SearchTable final : public GridSearchTable {
public:
    explicit SearchTable(GridTableView& table) : m_table(table) {}
    int numberOfRows() const override { return m_table.model() ? m_table.model()->rowCount() : 0; }
    int numberOfColumns() const override { return m_table.model() ? m_table.model()->columnCount() : 0; }
    void select(int row, int column, bool extending) override { m_table.select(row, column, extending); }
    void scrollRowToVisible(int row) override
    {
        // scrollTo() needs a whole cell, so the row is paired with the column at the left edge,
        // which keeps the view from jumping back to column 0. With no column there, -1 becomes 0.
        if (m_table.model())
            m_table.scrollTo(m_table.model()->index(row, std::max(m_table.columnAt(0), 0)));
    }
    void scrollColumnToVisible(int column) override
    {
        // The same the other way round: the topmost visible row keeps the vertical position.
        if (m_table.model())
            m_table.scrollTo(m_table.model()->index(std::max(m_table.rowAt(0), 0), column));
    }

private:
    GridTableView& m_table;
};

std::vector<QString> titles(const GridData& data)
{
    std::vector<QString> result;
    result.reserve(data.columns.size());
    for (const GridColumn& column : data.columns)
        result.push_back(column.title);
    return result;
}

} // namespace

GridView::GridView(Clipboard& clipboard, QWidget* parent)
    : QWidget(parent)
    , m_tableView(new GridTableView(this))
    , m_model(new GridModel(this))
    , m_clipboard(clipboard)
    , m_pageLabel(new QLabel(this))
    , m_previous(pageButton(this, "chevron.left", tr("Previous Page")))
    , m_next(pageButton(this, "chevron.right", tr("Next Page")))
    , m_scope(new ElidedLabel(Qt::ElideRight, this))
    , m_data(std::make_shared<const GridData>())
{
    m_tableView->setModel(m_model);
    QHeaderView* rows = m_tableView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);
    rows->setMinimumSectionSize(rowHeight);
    m_tableView->horizontalHeader()->setSectionsMovable(false);
    m_tableView->horizontalHeader()->setStretchLastSection(false);
    m_tableView->horizontalHeader()->setMinimumSectionSize(minimumColumnWidth);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The callbacks hold a guarded pointer, so a call from the table after the view is gone does
    // nothing.
    QPointer<GridView> self(this);
    m_tableView->onSelectionChanged = [self] {
        if (self)
            self->refreshSelection();
    };
    m_tableView->onCopy = [self] {
        if (self)
            self->copySelection();
    };
    m_tableView->onSelectionEnded = [self] {
        if (self)
            self->selectionEnded();
    };
    m_tableView->onSortDescriptorsChanged = [self](const std::vector<GridSortDescriptor>&) {
        if (self)
            self->sortDescriptorsDidChange();
    };
    configurePaging();
    // Both paging buttons start disabled, until the owner reports a page.
    setPage(0, false);
}

// Cancelling lets running work end early. A coroutine that resumes later finds its view pointer
// null and touches nothing.
GridView::~GridView()
{
    if (m_sortTask)
        m_sortTask->cancel();
    if (m_copyTask)
        m_copyTask->cancel();
}

void GridView::configurePaging()
{
    QFont small = font();
    small.setPixelSize(11);
    m_scope->setFont(small);
    m_scope->setForegroundRole(QPalette::PlaceholderText);
    // The status gives way first when the bar is short.
    m_scope->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setScope(scopeNote());
    m_pageLabel->setFont(small);
    m_pageLabel->setTextFormat(Qt::PlainText);
    connect(m_previous, &QToolButton::clicked, this, &GridView::previousPage);
    connect(m_next, &QToolButton::clicked, this, &GridView::nextPage);

    auto* bar = new QWidget(this);
    bar->setFixedHeight(barHeight);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 0, 10, 0);
    barLayout->setSpacing(8);
    barLayout->addWidget(m_scope, 1);
    barLayout->addWidget(m_previous);
    barLayout->addWidget(m_pageLabel);
    barLayout->addWidget(m_next);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tableView, 1);
    layout->addWidget(bar);
}

void GridView::setScope(const QString& text)
{
    m_scope->setText(text);
    // The label cuts long text, so the tooltip carries all of it.
    m_scope->setToolTip(text);
}

// The order of steps matters. Old work is cancelled before the page is replaced, and the loading
// flag falls before the sort is put back, because sortDescriptorsDidChange() ignores changes while
// a page loads.
void GridView::show(GridData data)
{
    cancelWork();
    m_isLoadingPage = false;
    m_tableView->setEnabled(true);
    // Compared before m_data is replaced. The sort is kept only when the titles are the same in
    // the same order, since its key is a column number that could otherwise mean another column.
    const bool sameTitles = titles(*m_data) == titles(data);
    std::vector<GridSortDescriptor> kept = sameTitles ? m_tableView->sortDescriptors() : std::vector<GridSortDescriptor> {};
    m_tableView->restoreSelection({}, {});
    m_data = std::make_shared<const GridData>(std::move(data));
    setScope(scopeNote());
    m_order = pageOrder(m_data->rows.size());
    // The resulting report does nothing, as sortDescriptorsDidChange() returns on an empty list,
    // so the page starts in page order.
    m_tableView->setSortDescriptors({});
    buildColumns();
    scrollToTopLeft();
    // Put back after clearing, so the same sort is reported as a change and sorts the new page.
    if (!kept.empty())
        m_tableView->setSortDescriptors(std::move(kept));
    // Putting the sort back has already started its task if there is one to run, and applyOrder()
    // will then repeat the search. Searching here as well would go through an order about to be
    // replaced.
    if (!m_sortTask)
        rerunSearch();
}

void GridView::buildColumns()
{
    // The model takes its own copy of the page. It comes before the widths, because the header has
    // no sections for the new columns until the model does.
    m_model->setPage(*m_data);
    QHeaderView* header = m_tableView->horizontalHeader();
    // A width of 80.2 is rounded up to 81, and one below the minimum is raised to it.
    for (std::size_t i = 0; i < m_data->columns.size(); ++i)
        header->resizeSection(static_cast<int>(i), std::max(minimumColumnWidth, static_cast<int>(std::ceil(m_data->columns[i].width))));
}

void GridView::scrollToTopLeft()
{
    m_tableView->horizontalScrollBar()->setValue(m_tableView->horizontalScrollBar()->minimum());
    m_tableView->verticalScrollBar()->setValue(m_tableView->verticalScrollBar()->minimum());
}

void GridView::setPage(int page, bool hasNext)
{
    m_page = page;
    m_hasNextPage = hasNext;
    // Pages count from 0 and the label from 1, so page 0 reads "Page 1". Widening before adding
    // keeps the largest int from overflowing.
    m_pageLabel->setText(tr("Page %1", "Preview table page number").arg(static_cast<qint64>(page) + 1));
    m_previous->setEnabled(page > 0);
    m_next->setEnabled(hasNext);
}

// m_page stays as it is until the owner calls setPage(). From the button the number is never below
// 0, as setPage() disables it on page 0.
void GridView::previousPage()
{
    if (onPage)
        onPage(m_page - 1);
}

void GridView::nextPage()
{
    if (onPage)
        onPage(m_page + 1);
}

// The old page stays visible but disabled. m_page and m_hasNextPage are left alone, so
// failPageLoad() can restore the buttons from them.
void GridView::beginPageLoad()
{
    cancelWork();
    m_isLoadingPage = true;
    m_tableView->setEnabled(false);
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
}

void GridView::failPageLoad(const QString& message)
{
    m_isLoadingPage = false;
    m_tableView->setEnabled(true);
    setPage(m_page, m_hasNextPage);
    setScope(message);
}

// The page and its selection stay on screen; just the search and the background work end.
void GridView::stop()
{
    if (m_search)
        m_search->close();
    cancelWork();
}

void GridView::cancelWork()
{
    // Checked before the increment, because signed overflow is undefined and the revisions have to
    // stay distinct.
    if (m_revision == std::numeric_limits<std::int64_t>::max())
        qFatal("GridView: revision overflow");
    // A cancelled token may come too late for a result already on its way back; the changed
    // revision still marks that result as old.
    ++m_revision;
    if (m_search)
        m_search->cancel();
    // An order held back during a drag belongs to the old page and would otherwise be applied to
    // the next one at the mouse release.
    m_pendingOrder.reset();
    if (m_sortTask)
        m_sortTask->cancel();
    m_sortTask.reset();
    if (m_copyTask)
        m_copyTask->cancel();
    m_copyTask.reset();
}

// The search is made at the first query, after the table adapter it is built on. When it reports
// no text, the status line returns to the note about sorting.
void GridView::find(const QString& query)
{
    if (!m_search) {
        QPointer<GridView> self(this);
        m_searchTable = std::make_unique<SearchTable>(*m_tableView);
        m_search = std::make_unique<GridSearch>(*m_searchTable, [self](const std::optional<QString>& text) {
            if (self)
                self->setScope(text.value_or(scopeNote()));
        });
    }
    m_search->find(query, *m_data, m_order);
}

void GridView::findNext(bool backwards)
{
    if (m_search)
        m_search->findNext(backwards);
}

// Repeats the current query on the present page and order; before the first find() it does
// nothing.
void GridView::rerunSearch()
{
    if (m_search)
        m_search->find(m_search->query(), *m_data, m_order);
}

QString GridView::display(const GridValue& value)
{
    return GridData::displayText(value);
}

void GridView::sortDescriptorsDidChange()
{
    if (m_isLoadingPage)
        return;
    const std::vector<GridSortDescriptor>& descriptors = m_tableView->sortDescriptors();
    if (descriptors.empty())
        return;
    // Only the first descriptor sorts the page; the ones after it are kept in the table's list but
    // not read here.
    const std::optional<int> column = columnNumber(descriptors.front().key);
    if (!column || *column >= static_cast<int>(m_data->columns.size()))
        return;
    const bool ascending = descriptors.front().ascending;
    // The newest sort wins: the running one is cancelled and a waiting order dropped, or the next
    // mouse release would put the older sort in place.
    if (m_sortTask)
        m_sortTask->cancel();
    m_pendingOrder.reset();
    m_sortTask.emplace();
    // The request shares ownership of the page, so the sort can finish on it even after show() has
    // put another in m_data.
    spawn(sortPage(QPointer<GridView>(this), SortRequest {m_data, *column, ascending, m_revision, m_sortTask->token()}),
          "GridView.sort");
}

// Static, with a guarded pointer instead of this, because the view may be destroyed while the sort
// is awaited; self is tested before it is used again.
QCoro::Task<void> GridView::sortPage(QPointer<GridView> self, SortRequest request)
{
    std::vector<int> order;
    try {
        auto work = [data = request.data, column = request.column, ascending = request.ascending, cancel = request.cancel] {
            return data->orderedRows(column, ascending, cancel);
        };
        order = co_await onPool(std::move(work));
    } catch (const Cancelled&) {
        co_return;
    }
    // The token catches a newer sort, which does not raise the revision; the revision catches a
    // page change; the null test catches a closed view.
    if (request.cancel.isCancelled() || !self || self->m_revision != request.revision)
        co_return;
    // Moving rows during a drag would put other cells under the pointer and the anchor, so the
    // order waits for selectionEnded().
    if (self->m_tableView->isSelecting())
        self->m_pendingOrder = std::move(order);
    else
        self->applyOrder(std::move(order));
    // Reached only by the current sort, since a newer one has cancelled this token, so it cannot
    // clear another sort's task.
    self->m_sortTask.reset();
}

void GridView::selectionEnded()
{
    if (!m_pendingOrder)
        return;
    std::vector<int> order = std::move(*m_pendingOrder);
    m_pendingOrder.reset();
    applyOrder(std::move(order));
}

// Keeps the same page rows selected while they move. With the order {0, 1, 2} and display row 0
// selected, page row 0 is remembered; the new order {2, 0, 1} has it at display row 1, which
// becomes the selected row.
void GridView::applyOrder(std::vector<int> order)
{
    std::set<int> sourceRows;
    // Has to run before m_order is replaced, because the selected display rows have meaning only
    // in the old order.
    for (const int row : m_tableView->selectedRows()) {
        if (row >= 0 && static_cast<std::size_t>(row) < m_order.size())
            sourceRows.insert(m_order[static_cast<std::size_t>(row)]);
    }
    const std::set<int> columns = m_tableView->selectedColumns();
    m_order = std::move(order);
    m_model->setOrder(m_order);
    std::set<int> rows;
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        if (sourceRows.contains(m_order[i]))
            rows.insert(static_cast<int>(i));
    }
    m_tableView->restoreSelection(rows, columns);
    // The search was given the old order, so it is run again with the new one.
    rerunSearch();
}

void GridView::refreshSelection()
{
    // Selected cells paint themselves; only what is on screen needs drawing again.
    m_tableView->viewport()->update();
}

void GridView::copySelection()
{
    if (m_isLoadingPage || m_tableView->selectedRows().empty() || m_tableView->selectedColumns().empty())
        return;
    if (m_copyTask)
        m_copyTask->cancel();
    ++m_copyGeneration;
    m_copyTask.emplace();
    // The request takes its own copies of the selection and the order, so a later click or sort
    // does not change what is copied. The clipboard's change count is noted now to tell later
    // whether something else was put there meanwhile.
    CopyRequest request {m_data,        m_tableView->selectedRows(), m_tableView->selectedColumns(),
                         m_order,       m_revision,                  m_copyGeneration,
                         m_clipboard.changeCount(), m_copyTask->token()};
    spawn(copyText(QPointer<GridView>(this), std::move(request)), "GridView.copy");
}

QCoro::Task<void> GridView::copyText(QPointer<GridView> self, CopyRequest request)
{
    std::optional<QString> text;
    bool failed = false;
    try {
        // The reference is to the coroutine's own parameter, which lives in its frame across the
        // await, so the sets and the order need not be copied again.
        auto work = [&request] { return request.data->copiedText(request.rows, request.columns, request.order, request.cancel); };
        text = co_await onPool(std::move(work));
    } catch (...) {
        // A cancelled copy can land here too, but then the token makes current false and no
        // message is shown.
        failed = true;
    }
    const bool current = !request.cancel.isCancelled() && self && self->m_revision == request.revision;
    // If the clipboard changed while the text was being built, the newer content stays and this
    // copy is dropped without a message.
    if (current && text && self->m_clipboard.changeCount() == request.changeCount)
        self->m_clipboard.copyText(*text);
    else if (current && failed)
        self->m_scope->setText(tr("Selection is too large to copy."));
    // When copy 2 has replaced copy 1, the generation is 2, so copy 1 ending late leaves the task
    // of copy 2 in place.
    if (self && self->m_copyGeneration == request.generation)
        self->m_copyTask.reset();
}

} // namespace vf
