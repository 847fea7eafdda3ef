#pragma once

#include "Palette/ChoiceList.h"
#include "Palette/DockSearchItems.h"
#include "Palette/PaletteCell.h"
#include "Palette/PaletteItem.h"
#include "Palette/PaletteModel.h"
#include "Palette/PaletteRanker.h"

#include <QByteArray>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class ShortcutStore;

// The quick search: a small window of its own, opened from anywhere on the desktop (the command
// line, the launcher's action, the tray icon), that finds folders, workspaces, applications,
// commands and indexed files as the user types. It ranks with the command palette's ranker and
// rows, grows downward from a fixed top, and goes away once focus has left it or an item ran.
// Main thread only.
class DockSearch final : public QObject {
public:
    static constexpr int cardWidth = 560;
    static constexpr int searchRowHeight = 52;
    static constexpr int rowHeight = 46;
    static constexpr int listInset = 6;
    static constexpr int visibleRows = 8;
    static constexpr int cornerRadius = 12;
    static constexpr int fieldPointSize = 15;
    static constexpr std::chrono::milliseconds debounce {50};
    static constexpr std::chrono::milliseconds lateDelay {180};
    static constexpr std::chrono::milliseconds focusCheck {250};

    DockSearch(BrowserServices& services, DockSearchItems::Actions actions, const ShortcutStore* shortcuts = nullptr);
    ~DockSearch() override;

    // Brings the window up with fresh rows and the field taking the keyboard; a text replaces
    // the field's. `activationToken` is the asking start's (XDG_ACTIVATION_TOKEN or
    // DESKTOP_STARTUP_ID), so that the desktop lets the window come forward.
    void open(const std::optional<QString>& text = std::nullopt, const QByteArray& activationToken = {});
    // Hides the window, the text kept.
    void hide();
    bool isShown() const;
    // The program's window that was active when the search last opened; none when the desktop
    // had another program's in front. What the search shows goes there, as a panel gives the
    // keyboard back to the window it was opened over.
    QWidget* windowBefore() const noexcept { return m_windowBefore; }

    // Where the late rows come from (the program's index unless replaced).
    DockSearchItems::Sources sources;

    QWidget* window() const noexcept { return m_window; }
    QLineEdit* field() const noexcept { return m_field; }
    PressedRowTable* table() const noexcept { return m_table; }
    PaletteModel* model() const noexcept { return m_model; }
    PaletteRanker& ranker() noexcept { return m_ranker; }
    int cardRows() const noexcept { return m_cardRows; }
    // The window's height for `rows` visible rows.
    static int windowHeight(int rows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hides the window when the user ends the search (Escape, an item run).
    void dismiss();
    void build();
    void rank();
    void finishTyping();
    void showResults(std::optional<PaletteItem::ID> keeping);
    void placeResults();
    void place();
    int selectedRow() const;
    void select(int row);
    void moveSelection(int delta);
    void returnPressed(bool reveal);
    void run(int row, bool reveal);
    void run(const PaletteItem& item, bool reveal);
    void clickedRow();
    void clear();
    void focusLeft();
    static QCoro::Task<std::vector<PaletteItem>> lateRows(QPointer<DockSearch> self, QString text, CancelToken token);

    struct ShownRow {
        QString title;
        QString subtitle;
        std::vector<int> matches;
        friend bool operator==(const ShownRow&, const ShownRow&) = default;
    };

    BrowserServices& m_services;
    DockSearchItems::Actions m_actions;
    const ShortcutStore* m_shortcuts;
    PaletteRanker m_ranker;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_windowBefore;
    QPointer<QLineEdit> m_field;
    QPointer<PressedRowTable> m_table;
    QPointer<PaletteModel> m_model;
    QTimer m_pendingRank;
    QTimer m_focusCheck;
    std::vector<ShownRow> m_shownRows;
    int m_cardRows = 0;
};

} // namespace vf
