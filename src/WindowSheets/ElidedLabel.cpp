#include "WindowSheets/ElidedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

#include <algorithm>

namespace vf {

namespace {

// A name is cut to no fewer characters than this.
constexpr qsizetype shortestName = 8;

// The name cut in its middle to the width, keeping more of its end (where versions, dates and
// extensions are) than of its start; never shorter than `shortestName`, always shorter than the name.
QString cutInTheMiddle(const QString& name, const QFontMetrics& metrics, int width)
{
    QString cut;
    for (qsizetype kept = name.size() - 2; kept >= shortestName - 1; --kept) {
        const qsizetype tail = std::max(kept / 2, std::min<qsizetype>(kept - 4, 16));
        cut = name.left(kept - tail) + u'…' + name.right(tail);
        if (metrics.horizontalAdvance(cut) <= width)
            break;
    }
    return cut;
}

} // namespace

QString fittedSentence(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode elide)
{
    // Names tell items apart as often by their ends ("…2026-11.pdf") as by their starts, and the
    // words around them say what happened: a sentence too long gives up the middles of its
    // names first.
    QString shown = text;
    while (metrics.horizontalAdvance(shown) > width) {
        qsizetype from = -1;
        qsizetype length = 0;
        for (qsizetype open = shown.indexOf(u'“'); open >= 0; open = shown.indexOf(u'“', open + 1)) {
            const qsizetype close = shown.indexOf(u'”', open + 1);
            if (close < 0)
                break;
            if (close - open - 1 > length) {
                from = open + 1;
                length = close - open - 1;
            }
            open = close;
        }
        if (from < 0 || length <= shortestName)
            break;
        const QString name = shown.mid(from, length);
        const int excess = metrics.horizontalAdvance(shown) - width;
        shown = shown.left(from) + cutInTheMiddle(name, metrics, metrics.horizontalAdvance(name) - excess) + shown.mid(from + length);
    }
    // With its names as short as they go, a sentence cut in its middle would lose the name
    // there, down to "“…”": its words after the names give way instead.
    if (elide == Qt::ElideMiddle && shown.contains(u'“'))
        elide = Qt::ElideRight;
    return metrics.elidedText(shown, elide, width);
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QString ElidedLabel::shownText() const
{
    return fittedSentence(m_text, fontMetrics(), contentsRect().width(), m_mode);
}

QSize ElidedLabel::sizeHint() const
{
    // Eliding measures in fractions of a pixel: a hint rounded down would cut a text that fits.
    const QFontMetricsF metrics(font());
    return QSize(qCeil(metrics.horizontalAdvance(m_text)) + 1, fontMetrics().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(m_alignment), shownText());
}

} // namespace vf
