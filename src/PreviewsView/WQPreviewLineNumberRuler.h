#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace vf {

class WQPreviewCodeTextView;

// One label to draw: a 1-based line number at a baseline in the ruler's coordinates.
struct WQPreviewLineLabel {
    qint64 number = 0;
    double baseline = 0;
    friend bool operator==(const WQPreviewLineLabel&, const WQPreviewLineLabel&) = default;
};

// Line numbers beside a code text view: one at the first fragment of every visible line,
// right-aligned 8 points from the text, one chosen line in bold red. Works from the line starts
// its owner measured, so it never scans the text. Every text call is guarded: an exception
// retires the text view instead of escaping. Main thread only.
class WQPreviewLineNumberRuler final : public QWidget {
    Q_OBJECT
public:
    // None when setup raised (the text view has then retired). `lineStarts` ascending, first 0.
    static WQPreviewLineNumberRuler* make(WQPreviewCodeTextView& textView, std::vector<qint64> lineStarts,
                                          std::optional<qint64> highlightedLine);

    int ruleThickness() const noexcept { return m_thickness; }
    int digits() const noexcept { return m_digits; }
    const std::optional<qint64>& highlightedLine() const noexcept { return m_highlightedLine; }
    // The labels of the lines now in view, in layout order.
    std::vector<WQPreviewLineLabel> labels() const;
    // The 0-based index of the last line whose start is at or before the offset.
    qsizetype lineIndexContaining(qint64 offset) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WQPreviewLineNumberRuler(WQPreviewCodeTextView& textView, std::vector<qint64> lineStarts,
                             std::optional<qint64> highlightedLine);
    bool textViewRetired() const;

    QPointer<WQPreviewCodeTextView> m_textView;
    std::vector<qint64> m_lineStarts;
    std::optional<qint64> m_highlightedLine;
    QFont m_font;
    QFont m_boldFont;
    int m_digits = 2;
    int m_thickness = 0;
};

} // namespace vf
