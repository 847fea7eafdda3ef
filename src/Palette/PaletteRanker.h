#pragma once

#include "Palette/ChoiceList.h"
#include "Palette/PaletteItem.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <string>
#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Ranks a pick list's items for the typed text: fuzzy matches at once, then rows that come later
// without disturbing the user (an existing typed path, the owner's late items after a pause).
// Remembers the row pressed with the mouse and can hold a run back until the path check ends.
// Main thread only.
class PaletteRanker final : public QObject {
public:
    using LateItems = std::function<QCoro::Task<std::vector<PaletteItem>>(QString text, CancelToken token)>;
    struct Row {
        PaletteItem item;
        std::vector<int> matches;
    };
    // A matching item: one of `source` or of the rows the ranker holds itself (empty-text and
    // later rows), so a ranking of 100,000 items copies none.
    // The highlights are found for the published rows only.
    struct Scored {
        enum class Highlights { none, title, given };
        const PaletteItem* item = nullptr;
        Highlights highlights = Highlights::none;
        int score = 0;
    };
    static constexpr std::size_t rowLimit = 60;

    PaletteRanker();
    ~PaletteRanker() override;

    // Not changed between a rank() and the next one or cancel(): the scored rows point into it.
    std::vector<PaletteItem> source;
    LateItems lateItems;
    std::function<void(const URL&)> goToPath;
    std::function<std::vector<PaletteItem>(const std::vector<PaletteItem>&)> emptyResults;
    std::function<void(std::optional<PaletteItem::ID>)> lateArrived;
    std::function<std::optional<PaletteItem::ID>()> selectedIdentity;
    std::chrono::milliseconds lateDelay {0};
    // The user moved the selection or pressed a row since the text last changed.
    bool rowChosen = false;
    std::optional<PaletteItem> pressedItem;
    std::vector<Row> results;
    std::vector<Scored> scored;
    QString query;

    void rank(const QString& text);
    // Late rows for the ranked text made elsewhere, merged by their fixed scores as the owner's
    // late items are.
    void mergeLate(std::vector<PaletteItem> items) { merge(std::move(items)); }
    void press(int row);
    std::optional<PaletteItem> clickedItem(int row, bool byMouse);
    // The item a click in `table` ran: none when the button came up over another row.
    std::optional<PaletteItem> clickedItem(const PressedRowTable& table);
    void dropPending();
    void cancel();
    // Runs `run` once the running path check has ended, if the query is still the same then; at
    // once when no check is running.
    void afterPathLookup(std::function<void()> run);
    // Return in the field: runs at once when a row was chosen or no path check is running,
    // otherwise once the check has ended; a second Return while waiting adds nothing.
    void runChosen(std::function<void()> run);
    // An arrow key: marks a row as chosen and gives the row `delta` away from `current` (the
    // first when none is selected), or none when there are no results.
    std::optional<int> step(int current, int delta);
    // The identity of the result at `row`, none outside the results.
    std::optional<PaletteItem::ID> idAt(int row) const;
    // The row of the result with `id`, the first when there is none or it is gone.
    int rowOf(const std::optional<PaletteItem::ID>& id) const;

    // Whether later rows may still come for the query, and whether a run is held back.
    bool late() const noexcept { return m_lateRunning; }
    bool pathLookup() const noexcept { return m_pathRunning; }
    bool waitingRun() const noexcept { return bool(m_waitingRun); }
    void cancelWaitingRun() { m_waitingRun = nullptr; }

    // The score of an item for a trimmed, non-empty query and what it highlights; none when it
    // does not match.
    static std::optional<Scored> score(const PaletteItem& item, const QString& query);
    // The path a "/" or "~" text names, "~" and "~user" expanded; none for other texts or a user
    // who does not exist.
    static std::optional<URL> typedPath(const QString& text);

private:
    void merge(std::vector<PaletteItem> items);
    void publish();
    void pathLookupEnded();
    static QCoro::Task<void> pathItem(QPointer<PaletteRanker> self, QString text, URL url, CancelToken token);
    static QCoro::Task<void> fetchLate(QPointer<PaletteRanker> self, LateItems late, QString text, CancelToken token);

    // The source's titles folded once for the quick rejection of names (empty: not plain ASCII).
    void foldSource();
    std::vector<std::u16string> m_foldedTitles;
    std::vector<bool> m_asciiTitles;
    const PaletteItem* m_foldedFor = nullptr;
    std::size_t m_foldedCount = 0;
    std::deque<PaletteItem> m_held;
    QTimer m_lateTimer;
    std::optional<CancelSource> m_generation;
    bool m_lateRunning = false;
    bool m_pathRunning = false;
    std::function<void()> m_waitingRun;
    QString m_waitingQuery;
};

} // namespace vf
