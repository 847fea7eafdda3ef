#include "TransfersView/TransferTextLine.h"

#include "WindowSheets/ElidedLabel.h"
#include "Theme/SystemColors.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace vf {

namespace {

constexpr int wrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

TransferTextLine::TransferTextLine(Qt::TextElideMode elide, int pixelSize, QFont::Weight weight, QWidget* parent)
    : QWidget(parent)
    , m_elide(elide)
    , m_colour(palette().color(QPalette::WindowText))
{
    QFont shown = font();
    shown.setPixelSize(pixelSize);
    shown.setWeight(weight);
    setFont(shown);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Opaque: a new status repaints the line alone, not the row and list behind it.
    setAutoFillBackground(true);
}

void TransferTextLine::setContent(const QString& text, bool twoLines, qsizetype redFrom, qsizetype redLength)
{
    if (text == m_text && twoLines == m_twoLines && redFrom == m_redFrom && redLength == m_redLength)
        return;
    const bool relayout = twoLines != m_twoLines || (twoLines && text != m_text);
    m_text = text;
    m_twoLines = twoLines;
    m_redFrom = redFrom;
    m_redLength = redLength;
    if (relayout) {
        setSizePolicy(QSizePolicy::Ignored, twoLines ? QSizePolicy::Preferred : QSizePolicy::Fixed);
        updateGeometry();
    }
    update();
}

void TransferTextLine::setColour(const QColor& colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

QStringList TransferTextLine::wrappedLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    qsizetype secondFrom = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < 3; line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        if (lines.size() == 1)
            secondFrom = line.textStart();
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.size() <= 2)
        return lines;
    // Clipped at two lines the end went unseen, with no sign of it: the rest is cut to the
    // second line instead.
    lines.resize(1);
    lines.append(fittedSentence(text.mid(secondFrom).trimmed(), QFontMetrics(font), width, Qt::ElideRight));
    return lines;
}

QSize TransferTextLine::sizeHint() const
{
    return {0, fontMetrics().height()};
}

QSize TransferTextLine::minimumSizeHint() const
{
    return sizeHint();
}

int TransferTextLine::heightForWidth(int width) const
{
    if (!m_twoLines)
        return fontMetrics().height();
    if (m_text.contains(QLatin1Char('\n')))
        return fontMetrics().height() + fontMetrics().lineSpacing();
    const QRect needed = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), 10'000), wrapFlags, m_text);
    return std::clamp(needed.height(), fontMetrics().height(), 2 * fontMetrics().lineSpacing());
}

void TransferTextLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    const QFontMetrics metrics = fontMetrics();
    if (m_twoLines && m_text.contains(QLatin1Char('\n'))) {
        // Lines of their own (an item and its reason, then how many more): each cut to fit, so a
        // long first line never pushes the second out.
        painter.setPen(m_redFrom >= 0 ? SystemColors::red() : m_colour);
        const QStringList lines = m_text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), 2); ++i)
            painter.drawText(0, int(i) * metrics.lineSpacing() + metrics.ascent(),
                             fittedSentence(lines[i], metrics, area.width(), m_elide));
        return;
    }
    if (m_twoLines) {
        painter.setPen(m_redFrom >= 0 ? SystemColors::red() : m_colour);
        const QStringList lines = wrappedLines(m_text, font(), area.width());
        for (qsizetype i = 0; i < lines.size(); ++i)
            painter.drawText(0, int(i) * metrics.lineSpacing() + metrics.ascent(), lines[i]);
        return;
    }
    const QString shown = fittedSentence(m_text, metrics, area.width(), m_elide);
    const int baseline = (area.height() - metrics.height()) / 2 + metrics.ascent();
    // The red run counts only while the cut text still holds it where the full text has it, or
    // as far from the end when a name before it was cut.
    qsizetype redFrom = m_redFrom;
    if (redFrom >= 0 && shown.endsWith(m_text.mid(redFrom)))
        redFrom = shown.size() - (m_text.size() - m_redFrom);
    const bool red = redFrom >= 0 && redFrom + m_redLength <= shown.size()
        && shown.mid(redFrom, m_redLength) == m_text.mid(m_redFrom, m_redLength);
    if (!red) {
        painter.setPen(m_colour);
        painter.drawText(0, baseline, shown);
        return;
    }
    const QString parts[] = {shown.left(redFrom), shown.mid(redFrom, m_redLength), shown.mid(redFrom + m_redLength)};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        painter.setPen(i == 1 ? SystemColors::red() : m_colour);
        painter.drawText(x, baseline, parts[i]);
        x += metrics.horizontalAdvance(parts[i]);
    }
}

} // namespace vf
