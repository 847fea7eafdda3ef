#pragma once

#include "Palette/ChoiceList.h"
#include "Palette/PaletteCell.h"
#include "Palette/PaletteItem.h"
#include "Palette/PaletteModel.h"
#include "Palette/PaletteRanker.h"

#include <QFrame>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

namespace vf {

// The card that floats over a browser window: a search field and up to eight rows. It is a child
// of the window (a top-level could not be placed relative to another on Wayland). Typing is
// debounced, the ranker gives the rows, the card keeps its height and the chosen row steady while
// later rows arrive, and a row runs after the card has closed. Main thread only.
class CommandPalette final : public QObject {
public:
    static constexpr int cardWidth = 660;
    static constexpr int minimumCardWidth = 320;
    static constexpr int topOffset = 110;
    static constexpr int headerHeight = 58;
    static constexpr int rowHeight = 46;
    static constexpr int listInset = 6;
    static constexpr int visibleRows = 8;
    static constexpr int cornerRadius = 22;
    static constexpr std::chrono::milliseconds debounce {50};
    static constexpr std::chrono::milliseconds lateDelay {120};
    static constexpr std::chrono::milliseconds fadeDuration {120};

    CommandPalette();
    ~CommandPalette() override;

    // Prepares the items and shows the card over `window`, the field taking the keyboard.
    void show(QWidget* window, std::vector<PaletteItem> items);
    // Stops all pending work and hides the card, giving the keyboard back.
    void close();
    bool isVisible() const;

    PaletteRanker& ranker() noexcept { return m_ranker; }
    QFrame* panel() const noexcept { return m_panel; }
    QLineEdit* field() const noexcept { return m_field; }
    PressedRowTable* table() const noexcept { return m_table; }
    PaletteModel* model() const noexcept { return m_model; }
    int listRows() const noexcept { return m_listRows; }
    // The height of the card for `rows` visible row slots.
    static int contentHeight(int rows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a row shows; the list reloads only when this changes.
    struct ShownRow {
        PaletteItem::ID id;
        QString title;
        QString subtitle;
        QString kind;
        std::optional<QString> shortcut;
        std::vector<int> matches;
        friend bool operator==(const ShownRow&, const ShownRow&) = default;
    };

    void buildContent();
    void prepare(std::vector<PaletteItem> items);
    void update();
    void scheduleUpdate();
    void showResults(std::optional<PaletteItem::ID> keeping);
    void place();
    int selectedRow() const;
    void select(int row);
    void moveSelection(int delta);
    void runSelected();
    void run(int row);
    void rowClicked();
    void focusMoved(QWidget* now);
    QString trimmedTypedQuery() const;

    PaletteRanker m_ranker;
    QPointer<QFrame> m_panel;
    QPointer<QLineEdit> m_field;
    QPointer<PressedRowTable> m_table;
    QPointer<PaletteModel> m_model;
    QPointer<PaletteCell> m_cell;
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_returnFocus;
    QTimer m_pendingUpdate;
    std::optional<std::vector<ShownRow>> m_shownRows;
    int m_listRows = 0;
};

} // namespace vf
