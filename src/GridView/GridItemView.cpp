/*
 * Draws one grid cell and works out where its parts go. The frames derive from the current width
 * and the metrics at each call, so no placement is stored. The wrapped name is the exception: its
 * lines, their widths and their start positions are cached in mutable members, which ensureLines
 * fills for both lines() and paint(). The cache is guarded by a key string, and setWidth and
 * setState empty that key to force a new layout. A fade works without a timer here: setImage keeps
 * the former picture and a start time, and paint blends according to the time it is given.
 */
#include "GridView/GridItemView.h"

#include "Views/MatchedName.h"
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

// An emptied key never equals a built one, which contains line breaks, so the next lines() or
// paint() lays the name out again.
void GridItemView::setWidth(double width)
{
    if (width != m_width)
        m_linesKey.clear();
    m_width = width;
}

void GridItemView::setState(GridItemState state)
{
    // A change of dropTarget alone keeps the cached lines, since it affects only the icon square.
    if (state == m_state)
        return;
    if (state.selected != m_state.selected || state.emphasized != m_state.emphasized
        || state.dimmed != m_state.dimmed)
        m_linesKey.clear();
    m_state = state;
}

void GridItemView::setImage(QPixmap picture, bool animated, Clock::time_point now)
{
    // With no former picture there is nothing to fade from, so the new one appears at once even
    // when animated. The former picture must be saved before `image` is overwritten. A call in the
    // middle of a fade starts over from the latest picture, not from the blend on screen.
    if (animated && !image.isNull()) {
        m_fadingFrom = image;
        m_fadeStart = now;
    } else {
        m_fadingFrom = QPixmap();
        m_fadeStart.reset();
    }
    image = std::move(picture);
}

// Eases out: halfway, at 110 of 220 ms, t is 0.5 and the result is 1 - 0.5 * 0.5 = 0.75. A
// finished fade gives none, just like one that never ran, and paint then draws the picture at full
// strength.
std::optional<double> GridItemView::fadeProgress(Clock::time_point now) const
{
    if (!m_fadeStart)
        return std::nullopt;
    const double t = std::chrono::duration<double>(now - *m_fadeStart) / fadeDuration;
    if (t >= 1)
        return std::nullopt;
    // A `now` before the start counts as the start, which keeps the result within 0 to 1.
    const double clamped = std::max(t, 0.0);
    return 1 - (1 - clamped) * (1 - clamped);
}

QRectF GridItemView::cloudBadgeFrame() const
{
    // Reaches three pixels outside the picture's corner; a hidden badge gets zero width but keeps
    // its position and height.
    const QRectF frame = imageFrame();
    return {frame.left() - 3, frame.top() - 3, cloud.isVisible() ? CloudBadge::shownWidth + 4 : 0.0,
            CloudBadge::height + 4};
}

QRectF GridItemView::gitBadgeFrame() const
{
    // The tile and its plate, three pixels outside the picture's top right corner.
    const QRectF frame = imageFrame();
    const QSizeF tile = GitBadgePainter::tileSize;
    return {frame.right() + 3 - (tile.width() + 4), frame.top() - 3, tile.width() + 4, tile.height() + 4};
}

void GridItemView::paintBadges(QPainter& painter, const QPalette& palette) const
{
    if (cloud.isVisible())
        cloud.paint(painter, cloudBadgeFrame(), palette);
    if (!git)
        return;
    // On its plate, drawn alike whether the item is selected or not.
    GitBadgePainter::Style style;
    style.dark = GitColors::isDark(palette);
    style.backing = true;
    style.palette = palette;
    GitBadgePainter::paint(painter, gitBadgeFrame(), *git, style);
}

QRectF GridItemView::iconSquare() const
{
    // The left edge is rounded to a whole coordinate. In a cell narrower than the square it turns
    // negative, and the square sticks out on both sides.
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
    // Leaves four pixels free on each side of the cell. The floor of 1 keeps the width positive
    // before a real cell width is set.
    return std::max(1.0, std::min(m_width - 8, metrics.nameWidth()));
}

QRectF GridItemView::nameAreaRect() const
{
    const double wn = nameWidth();
    const double top = metrics.topPad + metrics.squareSide() + metrics.nameGap;
    // Two lines high even when the name takes only one.
    return {std::round((m_width - wn) * 0.5), top, wn, 2 * metrics.lineHeight};
}

// Looks back over at most about two thirds of the suggested line, so the first line does not
// become too short. In "holiday-photos" a break at 10 moves to 8, leaving "holiday-" on the first
// line; in "screenshot.png" a break at 12 moves to 10, which puts ".png" on the second.
int GridItemView::friendlierBreak(const QString& text, int b)
{
    const int length = int(text.size());
    if (b <= 0 || b >= length || b == 1 || isBreakMark(text[b - 1]))
        return b;
    // For b == 2 the division would give 0, and a name starting with a dot could then break at 0
    // and leave the first line empty.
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
    // Name, matches and metrics are public fields that change without a setter, so the key is
    // built and compared on each call instead of relying on the setters to clear it.
    QStringList matched;
    for (int m : matches)
        matched.append(QString::number(m));
    const QString key = QStringLiteral("%1\n%2\n%3\n%4%5%6")
                            .arg(name)
                            .arg(wn)
                            .arg(matched.join(u','))
                            .arg(int(m_state.selected))
                            .arg(int(m_state.emphasized))
                            .arg(int(m_state.dimmed));
    if (key == m_linesKey)
        return;
    m_linesKey = key;
    m_lines.clear();
    m_widths.clear();
    m_starts.clear();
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
        // At least one UTF-16 unit goes on the first line, even when the first grapheme is wider
        // than the line.
        suggested = std::max(fits, 1);
    }
    const int breakAt = friendlierBreak(name, suggested);
    // The whole name fits. An empty name also ends here and yields one empty line, so m_lines has
    // an entry after each layout.
    if (breakAt >= name.size()) {
        m_starts.push_back(0);
        m_lines.push_back(name);
        m_widths.push_back(std::min(wn, std::ceil(fm.horizontalAdvance(name))));
        return;
    }
    QString first = name.left(breakAt);
    // Spaces at the break would shift the centring. Only the end is trimmed, so the positions in
    // the line still match those in the name.
    while (!first.isEmpty() && first.back().isSpace())
        first.chop(1);
    const QString rest = name.mid(breakAt);
    m_starts.push_back(0);
    m_lines.push_back(first);
    m_widths.push_back(std::min(wn, std::ceil(fm.horizontalAdvance(first))));
    // Eliding in the middle keeps the end of the name, and with it the extension, in view.
    // Positions after an ellipsis no longer match the name, hence no start for such a line.
    const QString shown = fm.elidedText(rest, Qt::ElideMiddle, wn);
    m_starts.push_back(shown == rest ? std::optional<int>(breakAt) : std::nullopt);
    m_lines.push_back(shown);
    m_widths.push_back(std::min(wn, std::ceil(fm.horizontalAdvance(shown))));
}

// Needs the cached lines, so ensureLines must have run; the pen and font for plain text are those
// paint has set.
void GridItemView::drawLine(QPainter& painter, std::size_t i, const QRectF& rect, const QColor& text,
                            const QColor& match) const
{
    const QString& line = m_lines[i];
    QList<QTextLayout::FormatRange> ranges;
    if (m_starts[i] && !matches.isEmpty()) {
        const int start = *m_starts[i];
        const int end = start + int(line.size());
        for (QTextLayout::FormatRange range :
             MatchedName::highlights(name, matches, metrics.typography.bold, match)) {
            // Clips each highlight to this line and shifts it to the line's own positions. With a
            // break at 8, a range from 6 to 10 becomes 6 to 8 on an eight-character first line and
            // 0 to 2 on the second.
            const int from = std::max(range.start, start);
            const int to = std::min(range.start + range.length, end);
            if (from >= to)
                continue;
            range.start = from - start;
            range.length = to - from;
            ranges.append(range);
        }
    }
    if (ranges.isEmpty()) {
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignTop, line);
        return;
    }
    // Bold characters are wider: the line is centred again at its drawn width.
    QTextLayout layout(line, metrics.typography.font);
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine laid = layout.createLine();
    // Wide enough that the bold text does not wrap again; the break was already decided in
    // ensureLines.
    laid.setLineWidth(1e6);
    layout.endLayout();
    const double width = std::min(laid.naturalTextWidth(), nameWidth());
    QPen pen(text);
    painter.setPen(pen);
    layout.draw(&painter, QPointF(std::floor((m_width - width) * 0.5), rect.top()));
}

void GridItemView::paint(QPainter& painter, const QPalette& palette, Clock::time_point now) const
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
            // Inset by one pixel so that the outer edge of the two-pixel stroke ends at the
            // square's edge.
            painter.drawRoundedRect(square.adjusted(1, 1, -1, -1), 7, 7);
        }
    }
    if (!image.isNull()) {
        // Fitted into the image frame, resting on its bottom edge.
        const QRectF frame = imageFrame();
        const QSizeF size = QSizeF(image.deviceIndependentSize()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.left() + (frame.width() - size.width()) * 0.5, frame.bottom() - size.height(),
                            size.width(), size.height());
        const double opacity = m_state.dimmed ? 0.45 : 1.0;
        const std::optional<double> fade = fadeProgress(now);
        if (fade && !m_fadingFrom.isNull()) {
            const QSizeF before = QSizeF(m_fadingFrom.deviceIndependentSize()).scaled(frame.size(), Qt::KeepAspectRatio);
            // The former picture goes underneath and fades out while the new one fades in: at a
            // progress of 0.75 they are drawn at 0.25 and 0.75, both scaled by the dimming. Each
            // is fitted on its own, as their proportions may differ.
            painter.setOpacity(opacity * (1 - *fade));
            painter.drawPixmap(QRectF(frame.left() + (frame.width() - before.width()) * 0.5,
                                      frame.bottom() - before.height(), before.width(), before.height()),
                               m_fadingFrom, QRectF(m_fadingFrom.rect()));
        }
        painter.setOpacity(opacity * fade.value_or(1.0));
        painter.drawPixmap(target, image, QRectF(image.rect()));
        // Reset so that the badges and the name do not inherit the picture's opacity.
        painter.setOpacity(1.0);
    }
    paintBadges(painter, palette);
    // The rename field takes the place of the name, so lines, tags and detail are left out. The
    // early return needs its own restore to balance the save.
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
            // Two lines get taller boxes that overlap, so they merge into one shape. With a line
            // height of 16 they span -0.5 to 18.5 and 13.5 to 32.5 below `top`.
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
        // Filling the united outline once keeps the overlap from showing darker when the fill is
        // translucent.
        painter.fillPath(capsule.simplified(), fill);
    }
    QColor text = emphasized ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    if (m_state.dimmed)
        text.setAlphaF(0.5);
    painter.setPen(text);
    painter.setFont(metrics.typography.font);
    // On the emphasized capsule the accent is the background colour, so matches there stand out by
    // weight alone.
    const QColor match = emphasized ? text : accent;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const double x = std::floor((m_width - m_widths[i]) * 0.5);
        drawLine(painter, i, QRectF(x, top + double(i) * lh, m_widths[i] + 1, lh), text, match);
    }
    if (!tags.empty() && !m_lines.empty()) {
        const std::size_t last = m_lines.size() - 1;
        const double x = std::floor((m_width - m_widths[last]) * 0.5);
        const QSizeF dots = TagDotsView::size(tags.size(), tagDiameter);
        // The dots sit to the left of the last line without moving it; the name stays centred as
        // if it had no tags.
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
        // Follows the lines actually laid out, so the detail moves up under a one-line name.
        const QRectF where((m_width - wn) * 0.5, top + double(m_lines.size()) * lh + 2, wn, metrics.detailHeight);
        painter.drawText(where, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetricsF(font).elidedText(*detail, Qt::ElideRight, wn));
    }
    painter.restore();
}

} // namespace vf
