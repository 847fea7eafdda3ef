/*
 * Fills a grid with delimited text one page at a time, keeping a list of cursors that says where
 * each known page starts. A page request from the grid reaches showPage, which passes that page's
 * cursor to the loader; the result returns through pageLoaded, which updates the cursor list, the
 * grid and the footer. A page can be asked for only once the page before it has delivered a
 * cursor.
 */
#include "TablesView/DelimitedPreviewView.h"

#include "Platform/Plural.h"
#include "PreviewsView/PreviewFooter.h"
#include "TablesView/GridView.h"

#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace vf {

DelimitedPreviewView::DelimitedPreviewView(URL url, std::optional<char> separator, Clipboard& clipboard,
                                           QWidget* parent)
    : PreviewView(parent)
    , m_url(std::move(url))
    , m_separator(separator)
    , m_grid(new GridView(clipboard, contentView()))
{
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // Guarded pointers turn null when the view is destroyed, so a callback that arrives late does
    // nothing.
    QPointer<DelimitedPreviewView> self(this);
    m_grid->onPage = [self](int page) {
        if (self)
            self->showPage(page);
    };
    showPage(0);
}

PreviewDocumentSearch* DelimitedPreviewView::documentSearch()
{
    return m_grid;
}

void DelimitedPreviewView::stop()
{
    cancelLoad();
    m_grid->stop();
}

void DelimitedPreviewView::showPage(int page)
{
    // The list starts with one empty entry, so page 0 passes at once. When page 0 delivers a next
    // cursor the size is 2: page 1 passes, page 2 is refused.
    if (page < 0 || std::size_t(page) >= m_cursors.size())
        return;
    std::optional<DelimitedCursor> cursor = m_cursors[std::size_t(page)];
    m_grid->beginPageLoad();
    QPointer<DelimitedPreviewView> self(this);
    std::function<void(QString)> failed;
    // A later page that fails leaves the page on screen and says why in the grid's status line.
    if (page > 0) {
        failed = [self](const QString& message) {
            if (self)
                self->m_grid->failPageLoad(message);
        };
    }
    load<DelimitedTable>(
        [url = m_url, separator = m_separator, cursor = std::move(cursor)](CancelToken token) {
            return DelimitedLoader::load(url, separator, cursor, token);
        },
        std::move(failed),
        [self, page](DelimitedTable table) {
            if (self)
                self->pageLoaded(page, std::move(table));
        });
}

void DelimitedPreviewView::pageLoaded(int page, DelimitedTable table)
{
    const std::int64_t rowOffset = m_cursors[std::size_t(page)] ? m_cursors[std::size_t(page)]->rowOffset : 0;
    // Loading an earlier page forgets what lay beyond it: with five entries, page 1 cuts the list
    // to two and its own next cursor makes it three.
    m_cursors.resize(std::size_t(page) + 1);
    if (table.next)
        m_cursors.push_back(table.next);
    // Both values are taken before the table's data is moved into the grid.
    const QString counts = countText(table, rowOffset);
    const bool hasNext = table.next.has_value();
    m_grid->show(std::move(table.data));
    m_grid->setPage(page, hasNext);
    footer()->show({counts}, std::nullopt, std::nullopt);
}

QString DelimitedPreviewView::countText(const DelimitedTable& table, std::int64_t rowOffset)
{
    const QLocale locale;
    QString rows;
    if (table.totalRows) {
        const std::int64_t n = *table.totalRows;
        rows = plural(n, tr("%1 row"), tr("%1 rows")).arg(locale.toString(qlonglong(n)));
    } else {
        // Counts up to the end of this page: an offset of 2,000 and 500 rows here give 2,500 and a
        // plus sign.
        const std::int64_t n = rowOffset + std::int64_t(table.data.rows.size());
        rows = plural(n, tr("%1+ row"), tr("%1+ rows")).arg(locale.toString(qlonglong(n)));
    }
    const auto columns = std::int64_t(table.data.columns.size());
    return rows + QStringLiteral(" × ")
        + plural(columns, tr("%1 column"), tr("%1 columns")).arg(locale.toString(qlonglong(columns)));
}

} // namespace vf
