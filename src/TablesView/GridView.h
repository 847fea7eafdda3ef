#pragma once

#include "Platform/Cancel.h"
#include "Previews/PreviewDocumentSearch.h"
#include "Tables/GridData.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QToolButton;

namespace vf {

class Clipboard;
class ElidedLabel;
class GridModel;
class GridSearch;
class GridSearchTable;
class GridTableView;

// The paged table every table preview shows: one page of cells over a bar with the grid's
// status on the left and the page buttons on the right. It reads nothing itself: the owner
// loads a page, hands it over with show() and setPage(), and hears through onPage which page
// the user asked for. Sorting and copying are computed on the CPU pool from a copy of the
// page; their results are dropped once the grid has moved on (revision), and a sort that ends
// while a mouse selection is being dragged waits for the button to be released. Main thread.
class GridView final : public QWidget, public PreviewDocumentSearch {
    Q_OBJECT
public:
    // The widest column the page's measuring makes.
    static constexpr double maxColumnWidth = GridData::kMaximumWidth;
    static constexpr int rowHeight = 22;
    static constexpr int barHeight = 28;
    static constexpr int minimumColumnWidth = 36;

    explicit GridView(Clipboard& clipboard, QWidget* parent = nullptr);
    ~GridView() override;

    using QWidget::show;
    // Shows a new page; the sort of the last page is kept when the column titles are the same.
    void show(GridData data);
    void setPage(int page, bool hasNext);
    // Asked for the page before or after the shown one; the page changes only with setPage().
    std::function<void(int)> onPage;
    // Before each load: the table and both buttons are disabled until show() or failPageLoad().
    void beginPageLoad();
    // The page shown before stays; the message becomes the status line.
    void failPageLoad(const QString& message);
    // The owner's preview stops: the search closes for good and running work ends.
    void stop();
    // Ends sorting, a held order and copying; the search drops its running work.
    void cancelWork();

    PreviewSearchScope searchScope() const override { return PreviewSearchScope::page; }
    void find(const QString& query) override;
    void findNext(bool backwards) override;

    // The text of a cell as the grid shows, copies and searches it.
    static QString display(const GridValue& value);

    void previousPage();
    void nextPage();

    GridTableView* tableView() const noexcept { return m_tableView; }
    // The shown page in display order, as the table shows it.
    GridModel* model() const noexcept { return m_model; }
    const GridData& data() const noexcept { return *m_data; }
    // Display row i shows data().rows[order()[i]].
    const std::vector<int>& order() const noexcept { return m_order; }
    const std::optional<std::vector<int>>& pendingOrder() const noexcept { return m_pendingOrder; }
    int page() const noexcept { return m_page; }
    bool hasNextPage() const noexcept { return m_hasNextPage; }
    bool isLoadingPage() const noexcept { return m_isLoadingPage; }
    std::int64_t revision() const noexcept { return m_revision; }
    bool isSorting() const noexcept { return m_sortTask.has_value(); }
    bool isCopying() const noexcept { return m_copyTask.has_value(); }
    // The search, once find() made it.
    GridSearch* search() const noexcept { return m_search.get(); }

    ElidedLabel* scope() const noexcept { return m_scope; }
    QLabel* pageLabel() const noexcept { return m_pageLabel; }
    QToolButton* previousButton() const noexcept { return m_previous; }
    QToolButton* nextButton() const noexcept { return m_next; }

private:
    struct SortRequest {
        std::shared_ptr<const GridData> data;
        int column = 0;
        bool ascending = true;
        std::int64_t revision = 0;
        CancelToken cancel;
    };
    struct CopyRequest {
        std::shared_ptr<const GridData> data;
        std::set<int> rows;
        std::set<int> columns;
        std::vector<int> order;
        std::int64_t revision = 0;
        std::int64_t generation = 0;
        std::int64_t changeCount = 0;
        CancelToken cancel;
    };

    void configurePaging();
    void buildColumns();
    void scrollToTopLeft();
    // The header's sort changed (a click, or show() putting a kept sort back).
    void sortDescriptorsDidChange();
    void applyOrder(std::vector<int> order);
    void refreshSelection();
    void copySelection();
    void selectionEnded();
    void rerunSearch();
    void setScope(const QString& text);
    static QCoro::Task<void> sortPage(QPointer<GridView> self, SortRequest request);
    static QCoro::Task<void> copyText(QPointer<GridView> self, CopyRequest request);

    GridTableView* m_tableView;
    GridModel* m_model;
    Clipboard& m_clipboard;
    QLabel* m_pageLabel;
    QToolButton* m_previous;
    QToolButton* m_next;
    ElidedLabel* m_scope;
    // The search's view of the table, made with the search.
    std::unique_ptr<GridSearchTable> m_searchTable;
    std::unique_ptr<GridSearch> m_search;
    std::vector<int> m_order;
    std::optional<std::vector<int>> m_pendingOrder;
    std::int64_t m_revision = 0;
    std::int64_t m_copyGeneration = 0;
    std::optional<CancelSource> m_sortTask;
    std::optional<CancelSource> m_copyTask;
    bool m_isLoadingPage = false;
    int m_page = 0;
    bool m_hasNextPage = false;
    std::shared_ptr<const GridData> m_data;
};

} // namespace vf
