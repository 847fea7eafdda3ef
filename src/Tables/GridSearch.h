#pragma once

#include "Platform/Cancel.h"
#include "Platform/SerialQueue.h"
#include "Tables/GridData.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

struct GridMatch {
    int row = 0;    // display row position in the current order
    int column = 0; // column index
    friend bool operator==(const GridMatch&, const GridMatch&) = default;
};

struct GridMatches {
    // Reading order: display row by display row, columns left to right.
    std::vector<GridMatch> cells;
    // More matches exist than the list holds.
    bool truncated = false;
};

// What a search needs of the grid it selects in (the grid table view gives it).
class GridSearchTable {
public:
    virtual ~GridSearchTable() = default;
    virtual int numberOfRows() const = 0;
    virtual int numberOfColumns() const = 0;
    virtual void select(int row, int column, bool extending) = 0;
    virtual void scrollRowToVisible(int row) = 0;
    virtual void scrollColumnToVisible(int column) = 0;
};

// The matching of one search, on a thread of its own so two queries of one grid never match at once.
class GridFinder {
public:
    static constexpr std::size_t kMaximumMatches = 10'000;
    static constexpr qsizetype kMaximumQueryBytes = 4'096;

    GridFinder();

    // Cells whose display text holds the query, ignoring case and diacritics. Throws vf::Cancelled.
    static GridMatches matches(const GridData& page, const std::vector<int>& order, const QString& query,
                               const CancelToken& cancel);
    // The same on the finder's thread; the caller resumes on its own.
    QCoro::Task<GridMatches> run(GridData page, std::vector<int> order, QString query, CancelToken cancel) const;

private:
    std::shared_ptr<SerialQueue> m_queue;
};

// Find in the shown page of a grid: collects the matching cells off the main thread, then selects
// and reveals one at a time and reports "Cell n of total". Main thread only; a QObject only so
// that its running task can hold it weakly.
class GridSearch : public QObject {
public:
    using Read = std::function<QCoro::Task<GridMatches>(GridData page, std::vector<int> order, QString query,
                                                        CancelToken cancel)>;
    // Absent: no search status (the grid shows its default note).
    using Status = std::function<void(const std::optional<QString>& text)>;

    // The table must outlive the search.
    GridSearch(GridSearchTable& table, Status status);
    // With another matching operation in place of the own finder's (tests).
    GridSearch(GridSearchTable& table, Status status, Read read);
    ~GridSearch() override;

    void find(const QString& query, const GridData& page, const std::vector<int>& order);
    void findNext(bool backwards);
    // Stops for good: later calls and late results do nothing.
    void close();
    // Drops running work; the query, matches and current match stay.
    void cancel();

    const QString& query() const noexcept { return m_query; }
    const GridMatches& matches() const noexcept { return m_matches; }
    int current() const noexcept { return m_current; }
    bool isSearching() const noexcept { return m_task.has_value(); }

private:
    QCoro::Task<void> search(GridData page, std::vector<int> order, QString query, long long revision,
                             CancelToken cancel);
    void dropTask();

    GridSearchTable& m_table;
    Status m_status;
    GridFinder m_finder;
    Read m_read;
    QString m_query;
    GridMatches m_matches;
    int m_current = -1;
    long long m_revision = 0;
    bool m_closed = false;
    std::optional<CancelSource> m_task;
};

} // namespace vf
