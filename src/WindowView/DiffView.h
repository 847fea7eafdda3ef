#pragma once

#include "Transfers/LineDiff.h"

#include <QFont>
#include <QWidget>

#include <vector>

namespace vf {

// The numbered lines of a text difference, drawn row by row: a gutter of old and new numbers, a
// marker and the text, coloured by kind; left-out runs as gap rows. Only the rows that meet the
// dirty rectangle are drawn. Main thread only.
class DiffView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 16;
    static constexpr int maxCharacters = 400;

    explicit DiffView(std::vector<LineDiff::Row> rows, QWidget* parent = nullptr);

    const std::vector<LineDiff::Row>& rows() const noexcept { return m_rows; }
    const QFont& font() const noexcept { return m_font; }
    const QFont& numberFont() const noexcept { return m_numberFont; }
    // The width of one line-number column.
    int numberWidth() const noexcept { return m_numberWidth; }
    // The width given to the line texts.
    int textWidth() const noexcept { return m_textWidth; }
    int contentHeight() const noexcept { return contentHeight(m_rows.size()); }
    static int contentHeight(std::size_t rowCount) { return int(rowCount) * rowHeight + 8; }

    // "+3  −2": the added count in green, the removed one in red after a minus sign, as rich text
    // in the locale's digits; shown in `summaryFont()`.
    static QString summary(int added, int removed);
    static QFont summaryFont();
    // The text drawn for a line: at most 400 characters and "…", tabs as four spaces.
    static QString shownText(const QString& text);
    // "⋯  12 unchanged lines".
    static QString gapText(int count);
    // The rows the dirty band from `top` to `bottom` meets, as first and last index; first > last
    // when none.
    std::pair<int, int> rowsBetween(double top, double bottom) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<LineDiff::Row> m_rows;
    QFont m_font;
    QFont m_numberFont;
    int m_numberWidth = 0;
    int m_textWidth = 0;
};

// A rounded box around a scrolling `DiffView`: as tall as its rows up to 204 points, scrolling for
// the rest; as wide as its place, the view scrolling sideways when its lines are wider.
class DiffBox final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxRowsHeight = 204;

    explicit DiffBox(DiffView* diffView, QWidget* parent = nullptr);

    DiffView* diffView() const noexcept { return m_diffView; }
    // min(rows × 16 + 8, 204) + 2.
    static int boxHeight(std::size_t rowCount);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiffView* m_diffView;
};

} // namespace vf
