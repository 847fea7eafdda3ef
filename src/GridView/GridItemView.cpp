#include "GridView/GridItemView.h"

#include "Views/TagDotsView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

bool isBreakMark(QChar c)
{
    return c == u' ' || c == u'-' || c == u'_';
}

} // namespace

void GridItemView::setWidth(double width)
{
    if (width != m_width)
        m_linesKey.clear();
    m_width = width;
}

void GridItemView::setState(GridItemState state)
{
    if (state == m_state)
        return;
    if (state.selected != m_state.selected || state.emphasized != m_state.emphasized
        || state.dimmed != m_state.dimmed)
        m_linesKey.clear();
    m_state = state;
}

QRectF GridItemView::iconSquare() const
{
    const double side = metrics.squareSide();
    return {std::round((m_width - side) * 0.5), metrics.topPad, side, side};
}

QRectF GridItemView::imageFrame() const
{
    const double pad = metrics.iconPad;
    return iconSquare().adjusted(pad, pad, -pad, -pad);
}

double GridItemView::nameWidth() const
{
    return std::max(1.0, std::min(m_width - 8, metrics.nameWidth()));
}

QRectF GridItemView::nameAreaRect() const
{
    const double wn = nameWidth();
    const double top = metrics.topPad + metrics.squareSide() + metrics.nameGap;
    return {std::round((m_width - wn) * 0.5), top, wn, 2 * metrics.lineHeight};
}

int GridItemView::friendlierBreak(const QString& text, int b)
{
    const int length = int(text.size());
    if (b <= 0 || b >= length || b == 1 || isBreakMark(text[b - 1]))
        return b;
    const int lowest = b == 2 ? 1 : b / 3;
    for (int p = b - 1; p >= lowest; --p) {
        if (isBreakMark(text[p]))
            return p + 1;
    }
    for (int p = b - 1; p >= lowest; --p) {
        if (text[p] == u'.')
            return p;
    }
    return b;
}

std::vector<QString> GridItemView::lines() const
{
    ensureLines();
    return m_lines;
}

void GridItemView::ensureLines() const
{
    const double wn = nameWidth();
    const QString key = QStringLiteral("%1\n%2\n%3%4%5")
                            .arg(name)
                            .arg(wn)
                            .arg(int(m_state.selected))
                            .arg(int(m_state.emphasized))
                            .arg(int(m_state.dimmed));
    if (key == m_linesKey)
        return;
    m_linesKey = key;
    m_lines.clear();
    m_widths.clear();
    const QFontMetricsF fm(metrics.typography.font);
    // The typesetter's break for the first line.
    QTextLayout layout(name, metrics.typography.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int suggested = int(name.size());
    if (line.isValid()) {
        line.setLineWidth(wn);
        suggested = line.textLength();
    }
    layout.endLayout();
    if (suggested <= 0 && !name.isEmpty()) {
        // Not even one word fits: break at the last grapheme that does.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        int fits = 0;
        for (int next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
            if (fm.horizontalAdvance(name.left(next)) > wn)
                break;
            fits = next;
        }
        suggested = std::max(fits, 1);
    }
    const int breakAt = friendlierBreak(name, suggested);
    if (breakAt >= name.size()) {
        m_lines.push_back(name);
        m_widths.push_back(std::min(wn, std::ceil(fm.horizontalAdvance(name))));
        return;
    }
    QString first = name.left(breakAt);
    while (!first.isEmpty() && first.back().isSpace())
        first.chop(1);
    const QString rest = name.mid(breakAt);
    m_lines.push_back(first);
    m_widths.push_back(std::min(wn, std::ceil(fm.horizontalAdvance(first))));
    const QString shown = fm.elidedText(rest, Qt::ElideMiddle, wn);
    m_lines.push_back(shown);
    m_widths.push_back(std::min(wn, std::ceil(fm.horizontalAdvance(shown))));
}

void GridItemView::paint(QPainter& painter, const QPalette& palette) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = iconSquare();
    const QColor accent = palette.color(QPalette::Highlight);
    if (m_state.selected || m_state.dropTarget) {
        QColor fill = palette.color(QPalette::Text);
        fill.setAlphaF(0.12);
        const double radius = std::min(square.width() * 0.09, 8.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(square, radius, radius);
        if (m_state.dropTarget) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(accent, 2));
            painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 7, 7);
        }
    }
    if (!image.isNull()) {
        // Fitted into the image frame, resting on its bottom edge.
        const QRectF frame = imageFrame();
        const QSizeF size = QSizeF(image.deviceIndependentSize()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.left() + (frame.width() - size.width()) * 0.5, frame.bottom() - size.height(),
                            size.width(), size.height());
        painter.setOpacity(m_state.dimmed ? 0.45 : 1.0);
        painter.drawPixmap(target, image, QRectF(image.rect()));
        painter.setOpacity(1.0);
    }
    if (isRenaming) {
        painter.restore();
        return;
    }
    ensureLines();
    const double top = metrics.topPad + metrics.squareSide() + metrics.nameGap;
    const double lh = metrics.lineHeight;
    const bool emphasized = m_state.selected && m_state.emphasized;
    if (m_state.selected && !m_lines.empty()) {
        QPainterPath capsule;
        capsule.setFillRule(Qt::WindingFill);
        const double radius = std::min(lh * 0.5, 6.0);
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            const double x = std::floor((m_width - m_widths[i]) * 0.5);
            double y = top + double(i) * lh - 0.5;
            double h = lh + 1;
            if (m_lines.size() == 2) {
                h += 2;
                if (i == 1)
                    y -= 2;
            }
            capsule.addRoundedRect(QRectF(x - 5, y, m_widths[i] + 11, h), radius, radius);
        }
        QColor fill = emphasized ? accent : palette.color(QPalette::Inactive, QPalette::Highlight);
        if (!emphasized)
            fill.setAlphaF(0.45);
        painter.fillPath(capsule.simplified(), fill);
    }
    QColor text = emphasized ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    if (m_state.dimmed)
        text.setAlphaF(0.5);
    painter.setPen(text);
    painter.setFont(metrics.typography.font);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const double x = std::floor((m_width - m_widths[i]) * 0.5);
        painter.drawText(QRectF(x, top + double(i) * lh, m_widths[i] + 1, lh), Qt::AlignHCenter | Qt::AlignTop,
                         m_lines[i]);
    }
    if (!tags.empty() && !m_lines.empty()) {
        const std::size_t last = m_lines.size() - 1;
        const double x = std::floor((m_width - m_widths[last]) * 0.5);
        const QSizeF dots = TagDotsView::size(tags.size(), tagDiameter);
        TagDotsView::draw(painter, tags,
                          QPointF(x - dots.width() - 2, top + double(last) * lh + (lh - tagDiameter) * 0.5),
                          tagDiameter, m_state.dimmed ? 0.45 : 1.0);
    }
    if (detail && !detail->isEmpty()) {
        const double wn = nameWidth();
        const QFont font = FileViewStyle::detailFont();
        QColor secondary = palette.color(QPalette::PlaceholderText);
        if (m_state.dimmed)
            secondary.setAlphaF(0.5);
        painter.setPen(secondary);
        painter.setFont(font);
        const QRectF where((m_width - wn) * 0.5, top + double(m_lines.size()) * lh + 2, wn, metrics.detailHeight);
        painter.drawText(where, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetricsF(font).elidedText(*detail, Qt::ElideRight, wn));
    }
    painter.restore();
}

} // namespace vf
