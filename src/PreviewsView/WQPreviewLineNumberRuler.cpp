/*
 * Draws line numbers beside a code text view, working from a sorted list of line starts handed
 * over at creation. Painting asks the text view for its visible lines, looks each one up by binary
 * search in that list, and draws its number against the right edge at the line's own baseline.
 * Setup, layout and drawing pass whatever they catch to the text view, and once that view holds an
 * error or is gone, labels come back empty and painting stops.
 */
#include "PreviewsView/WQPreviewLineNumberRuler.h"

#include "PreviewsView/WQPreviewCodeTextView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vf {

namespace {

// Fixed-width digits at 10 layout points.
QFont rulerFont(QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // 10 * 72 / 96 is 7.5 typographic points, which comes to 10 pixels at 96 dots per inch.
    font.setPointSizeF(10 * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

} // namespace

WQPreviewLineNumberRuler* WQPreviewLineNumberRuler::make(WQPreviewCodeTextView& textView,
                                                         std::vector<qint64> lineStarts,
                                                         std::optional<qint64> highlightedLine)
{
    WQPreviewLineNumberRuler* ruler = nullptr;
    try {
        ruler = new WQPreviewLineNumberRuler(textView, std::move(lineStarts), highlightedLine);
    } catch (...) {
        textView.retireAfterException(std::current_exception(), QStringLiteral("line number setup"));
        return nullptr;
    }
    return ruler;
}

WQPreviewLineNumberRuler::WQPreviewLineNumberRuler(WQPreviewCodeTextView& textView, std::vector<qint64> lineStarts,
                                                   std::optional<qint64> highlightedLine)
    : QWidget(&textView)
    , m_textView(&textView)
    , m_lineStarts(std::move(lineStarts))
    , m_highlightedLine(highlightedLine)
    , m_font(rulerFont(QFont::Normal))
    , m_boldFont(rulerFont(QFont::Bold))
{
    // Room is kept for the largest number: 1,234 lines need 4 digits, while 5 lines still get 2.
    m_digits = std::max<int>(2, int(QString::number(qint64(m_lineStarts.size())).size()));
    // Of the 16 extra units, paintEvent leaves 8 between the number and the right edge; the rest
    // pads the left.
    m_thickness = int(std::ceil(QFontMetricsF(m_font).horizontalAdvance(QLatin1Char('8')) * m_digits)) + 16;
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool WQPreviewLineNumberRuler::textViewRetired() const
{
    return !m_textView || m_textView->renderingError();
}

qsizetype WQPreviewLineNumberRuler::lineIndexContaining(qint64 offset) const
{
    qsizetype low = 0;
    qsizetype high = qsizetype(m_lineStarts.size()) - 1;
    while (low < high) {
        // Rounding up is what ends the loop: with low 0 and high 1, rounding down would pick 0
        // again and again. For starts 0, 10, 25 and offset 12, middle 1 sets low to 1, then middle
        // 2 sets high to 1. An empty list also returns 0, so callers check for that before
        // indexing.
        const qsizetype middle = low + (high - low + 1) / 2;
        if (m_lineStarts[std::size_t(middle)] > offset)
            high = middle - 1;
        else
            low = middle;
    }
    return low;
}

std::vector<WQPreviewLineLabel> WQPreviewLineNumberRuler::labels() const
{
    std::vector<WQPreviewLineLabel> found;
    if (textViewRetired() || m_lineStarts.empty())
        return found;
    try {
        // Moves baselines from the viewport's coordinates to the ruler's; both y() values are
        // measured in their parent.
        const int top = m_textView->viewport()->y() - y();
        for (const auto& line : m_textView->visibleLines()) {
            const qsizetype index = lineIndexContaining(line.position);
            // A block that starts inside a line (never in practice) gets no number.
            if (m_lineStarts[std::size_t(index)] != line.position)
                continue;
            found.push_back({index + 1, line.baseline + top});
        }
    } catch (...) {
        m_textView->retireAfterException(std::current_exception(), QStringLiteral("line number layout"));
        found.clear();
    }
    return found;
}

void WQPreviewLineNumberRuler::paintEvent(QPaintEvent*)
{
    if (textViewRetired())
        return;
    try {
        const auto shown = labels();
        // The labels() call can itself retire the view, so the check is repeated before drawing.
        if (textViewRetired())
            return;
        QPainter painter(this);
        const QColor normal = palette().color(QPalette::PlaceholderText);
        const QFontMetricsF regular(m_font);
        const QFontMetricsF bold(m_boldFont);
        for (const WQPreviewLineLabel& label : shown) {
            // Numbers start at 1, so the fallback 0 matches no line.
            const bool highlighted = label.number == m_highlightedLine.value_or(0);
            const QString text = QString::number(label.number);
            painter.setFont(highlighted ? m_boldFont : m_font);
            painter.setPen(highlighted ? QColor(0xFF, 0x3B, 0x30) : normal);
            const double width = (highlighted ? bold : regular).horizontalAdvance(text);
            painter.drawText(QPointF(ruleThickness() - 8 - width, label.baseline), text);
        }
    } catch (...) {
        m_textView->retireAfterException(std::current_exception(), QStringLiteral("line number drawing"));
    }
}

} // namespace vf
