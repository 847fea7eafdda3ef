#pragma once

#include "Desktop/Clipboard.h"

#include <QFrame>
#include <QPointer>
#include <QPushButton>

class QLabel;
class QTableView;

namespace vf {

class ClipboardInspection;

// The status line's button that says what the program itself put on the clipboard ("Copied: 3
// items", "Cut: 1 item"); hidden while the clipboard holds nothing of the program's. A click
// opens a popup listing the paths, with Clear. Main thread only.
class ClipboardIndicator final : public QPushButton {
    Q_OBJECT
public:
    explicit ClipboardIndicator(Clipboard& clipboard, QWidget* parent = nullptr);
    ~ClipboardIndicator() override;

    Clipboard& clipboard() const noexcept { return m_clipboard; }
    // Title, symbol, tooltip and visibility from the clipboard's record. (QWidget::update is
    // Qt's repaint, hence the name.)
    void updateContents();
    void changed();
    void inspect();
    static QString title(const Clipboard::Contents& contents);
    // The symbol shown: "scissors" for a cut, else "doc.on.clipboard".
    const QString& symbol() const noexcept { return m_symbol; }
    // The open inspection popup, if any.
    ClipboardInspection* popover() const { return m_popover; }

private:
    Clipboard& m_clipboard;
    QPointer<ClipboardInspection> m_popover;
    QString m_symbol;
};

// The popup of the indicator: a snapshot of the clipboard's record, its paths (the first 200)
// and Clear. Every clipboard change closes it.
class ClipboardInspection final : public QFrame {
    Q_OBJECT
public:
    static constexpr int rowHeight = 24;
    static constexpr int tableWidth = 420;
    static constexpr int tableMaxHeight = 300;
    static constexpr int pathLimit = 4096;

    ClipboardInspection(Clipboard::Contents contents, Clipboard& clipboard, QWidget* parent = nullptr);

    const Clipboard::Contents& contents() const noexcept { return m_contents; }
    QLabel* heading() const noexcept { return m_heading; }
    QTableView* table() const noexcept { return m_table; }
    // The "Showing first …" line; none when every path is listed.
    QLabel* shownLine() const noexcept { return m_shown; }
    QPushButton* clearButton() const noexcept { return m_clearButton; }
    void clear();

private:
    Clipboard::Contents m_contents;
    Clipboard& m_clipboard;
    QLabel* m_heading;
    QTableView* m_table;
    QLabel* m_shown = nullptr;
    QPushButton* m_clearButton;
};

} // namespace vf
