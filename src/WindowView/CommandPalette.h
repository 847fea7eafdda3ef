#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "WindowView/PaletteItem.h"

#include <qcoro/qcorotask.h>

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>


namespace vf {

// Ranks the palette's rows for the typed text: the fuzzy match of the title plus the row's
// boost (a folder's subtitle or the first matching keyword count half, less 10); rows found later
// for the text (an existing typed path, the owner's late rows) are merged in by their fixed score.
// At most 60 rows, no URL twice. Main thread only.
class PaletteRanker final : public QObject {
public:
    // Further rows for the typed text, asked after the late delay; the token is cancelled when the
    // text changes or the palette closes.
    using LateItems = std::function<QCoro::Task<std::vector<PaletteItem>>(QString text, CancelToken token)>;
    static constexpr int lateDelayMilliseconds = 120;
    static constexpr std::size_t rowLimit = 60;

    PaletteRanker();
    ~PaletteRanker() override;

    std::function<void(const URL&)> goToPath;
    LateItems lateItems;

    void setSource(std::vector<PaletteItem> items);
    const std::vector<PaletteItem>& source() const noexcept { return m_source; }
    // Ranks the source for the text now; checks a typed path and asks the late rows after the delay.
    void setText(const QString& text);
    // The published rows, best first.
    const std::vector<PaletteItem>& ranked() const noexcept { return m_ranked; }
    // Stops the typed-path check and the late rows.
    void cancel();
    // Called when the published rows changed.
    std::function<void()> onChange;

    // The item's score for the (trimmed, non-empty) text; none when it does not match.
    static std::optional<int> score(const PaletteItem& item, const QString& text);
    // A typed path as a URL: bytes as typed, only "~" and "~/…" expanded; none for other text.
    static std::optional<URL> typedPath(const QString& text);

private:
    struct Scored {
        PaletteItem item;
        int score = 0;
    };
    void merge(std::vector<PaletteItem> items);
    void publish();
    static QCoro::Task<void> askLate(QPointer<PaletteRanker> self, LateItems late, QString text, CancelToken token);
    static QCoro::Task<void> checkPath(QPointer<PaletteRanker> self, QString text, URL url, CancelToken token);

    std::vector<PaletteItem> m_source;
    std::vector<Scored> m_scored;
    std::vector<PaletteItem> m_ranked;
    QString m_query;
    QTimer m_lateTimer;
    std::optional<CancelSource> m_run;
};

// Stand-in for the command palette of a window (the palette subsystem replaces it): a frameless
// panel near the top of the window with a field and a list. Typing ranks the rows, Return runs
// the chosen one, Escape closes it. Main thread only.
class CommandPalette final : public QObject {
public:
    CommandPalette();
    ~CommandPalette() override;

    // Shows the rows over `window` with an empty field that takes the keyboard focus.
    void show(QWidget* window, std::vector<PaletteItem> items);
    void close();
    bool isVisible() const;

    PaletteRanker& ranker() noexcept { return m_ranker; }
    QFrame* panel() const noexcept { return m_panel; }
    QLineEdit* field() const noexcept { return m_field; }
    QListWidget* list() const noexcept { return m_list; }
    // Runs the row shown at `row` (the list's current row when none) after closing.
    void runRow(std::optional<int> row = std::nullopt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void place();

    PaletteRanker m_ranker;
    QPointer<QFrame> m_panel;
    QPointer<QLineEdit> m_field;
    QPointer<QWidget> m_returnFocus;   // what had the keyboard before the palette took it
    QPointer<QListWidget> m_list;
};

} // namespace vf
