/*
 * Paints a branch name, its counts and an operation badge in one line of fixed height. countsText
 * and badgeText make the strings, reservedWidth measures them, layout gives the name what remains,
 * and paintEvent draws from left to right by that result. Measuring and drawing have to use the
 * same fonts and gaps, or the texts would overlap or be cut off. The summary is copied at
 * construction and not changed afterwards, so the accessible name and tool tip are set just once.
 */
#include "DevInspector/BranchLine.h"

#include "Dev/GitStatusBadge.h"
#include "DevInspector/CardText.h"
#include "Icons/SymbolPixmap.h"
#include "Inspecting/InspectorColors.h"
#include "Theme/ThemeStyle.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vf {

namespace {

constexpr int kHeight = 20;
constexpr int kSymbolSize = 14;
constexpr double kGap = 8;
constexpr char kDetachedSymbol[] = "smallcircle.filled.circle";

QString text(const char* source, const char* comment)
{
    return QCoreApplication::translate("ProjectInspectorView", source, comment);
}

} // namespace

// The line is painted, so a screen reader has only this text to go by. Three commits ahead and
// none behind on main reads "Branch main, 3 ahead"; zero counts are left out.
BranchLine::BranchLine(const ProjectGitSummary& git, QWidget* parent) : QWidget(parent), m_git(git)
{
    QStringList parts;
    const QString name = m_git.branch.displayName();
    parts.push_back(m_git.branch.isDetached() ? text("Detached at %1", "Git: HEAD is detached at this commit").arg(name)
                                               : text("Branch %1", "Git: the current branch").arg(name));
    if (m_git.branch.ahead > 0)
        parts.push_back(text("%1 ahead", "plural").arg(m_git.branch.ahead));
    if (m_git.branch.behind > 0)
        parts.push_back(text("%1 behind", "plural").arg(m_git.branch.behind));
    if (m_git.operation)
        parts.push_back(m_git.operation->title());
    setAccessibleName(parts.join(QStringLiteral(", ")));
    if (m_git.branch.oid)
        setToolTip(QStringLiteral("HEAD ") + m_git.branch.oid->left(12));
    // Ignored across: a long branch name does not widen the card, and the line takes the width it
    // is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString BranchLine::countsText() const
{
    QStringList parts;
    if (m_git.branch.ahead > 0)
        parts.push_back(QStringLiteral("↑") + QString::number(m_git.branch.ahead));
    if (m_git.branch.behind > 0)
        parts.push_back(QStringLiteral("↓") + QString::number(m_git.branch.behind));
    return parts.join(u' ');
}

// Empty also means "no badge": reservedWidth and paintEvent both test for it.
QString BranchLine::badgeText() const
{
    return m_git.operation ? m_git.operation->title().toUpper() : QString();
}

// A detached head shows a commit, hence the fixed-pitch font, set slightly smaller.
QFont BranchLine::nameFont() const
{
    return m_git.branch.isDetached() ? CardText::font(12.5, QFont::DemiBold, true) : CardText::font(13, QFont::DemiBold);
}

QFont BranchLine::countsFont() const
{
    QFont font = CardText::digitsFont(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont BranchLine::badgeFont() const
{
    QFont font = CardText::font(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}

// Each text is rounded up and brings the gap in front of it. Counts 30.2 wide and a badge 50 wide
// reserve 31 + 8 + 50 + 8 = 97; with neither, the name may use the whole width.
double BranchLine::reservedWidth() const
{
    double reserved = 0;
    if (const QString counts = countsText(); !counts.isEmpty())
        reserved += std::ceil(QFontMetricsF(countsFont()).horizontalAdvance(counts)) + kGap;
    if (const QString badge = badgeText(); !badge.isEmpty())
        reserved += std::ceil(QFontMetricsF(badgeFont()).horizontalAdvance(badge)) + kGap;
    return reserved;
}

// At width 200 with the symbol and 97 reserved, the name may have 200 - 22 - 97 = 81: one 60 wide
// keeps 60, one 120 wide is cut to 81. At width 100 the sum is -19, which becomes 0.
BranchLine::Layout BranchLine::layout(double width) const
{
    Layout made;
    // This pixmap only shows whether the symbol can be had, so its colour does not matter. Without
    // it the name starts at the edge.
    const bool symbol = m_git.branch.isDetached() && !symbolPixmap(QLatin1String(kDetachedSymbol), kSymbolSize, Qt::black).isNull();
    made.nameX = symbol ? 22 : 0;
    const QFontMetricsF metrics(nameFont());
    const QString name = m_git.branch.displayName();
    // A narrow card leaves the name no room at all, never less.
    made.nameWidth = std::max(0.0, std::min(width - made.nameX - reservedWidth(), std::ceil(metrics.horizontalAdvance(name))));
    // At zero width nothing is shown, not even an ellipsis.
    made.shownName = made.nameWidth > 0 ? metrics.elidedText(name, Qt::ElideMiddle, made.nameWidth) : QString();
    return made;
}

QSize BranchLine::sizeHint() const
{
    const double name = std::ceil(QFontMetricsF(nameFont()).horizontalAdvance(m_git.branch.displayName()));
    return {int(std::ceil((m_git.branch.isDetached() ? 22 : 0) + name + reservedWidth())), kHeight};
}

// Zero width lets the card shrink freely; layout then cuts the name.
QSize BranchLine::minimumSizeHint() const
{
    return {0, kHeight};
}

void BranchLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double lineHeight = height();
    const Layout placed = layout(width());
    // A positive nameX means that layout found the symbol, so the pixmap is not tested again.
    if (placed.nameX > 0) {
        const QPixmap symbol = symbolPixmap(QLatin1String(kDetachedSymbol), kSymbolSize,
                                            CardText::color(CardText::Tone::secondary, *this));
        // In logical units, as the pixmap may hold more pixels on a dense screen. It is centred in
        // a column 16 wide, 6 short of the name.
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF((16 - size.width()) / 2, (lineHeight - size.height()) / 2), symbol);
    }
    // drawText wants the baseline. A font 15 high with an ascent of 12 in a line of 20 lands at
    // 2.5 + 12 = 14.5. The returned width is rounded up just as in reservedWidth.
    auto drawAt = [&painter, lineHeight](double x, const QString& shown, const QFont& font, const QColor& color) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(x, (lineHeight - metrics.height()) / 2 + metrics.ascent()), shown);
        return std::ceil(metrics.horizontalAdvance(shown));
    };
    drawAt(placed.nameX, placed.shownName, nameFont(), CardText::color(CardText::Tone::primary, *this));
    // Advances by the width granted to the name, not the width drawn, since a cut name can come
    // out narrower.
    double x = placed.nameX + placed.nameWidth + kGap;
    if (const QString counts = countsText(); !counts.isEmpty())
        x += drawAt(x, counts, countsFont(), CardText::color(CardText::Tone::secondary, *this)) + kGap;
    if (const QString badge = badgeText(); !badge.isEmpty()) {
        // Worked out at each paint, so the badge follows a palette change at the next repaint.
        const bool dark = GitColors::isDark(palette());
        drawAt(x, badge, badgeFont(),
               InspectorColors::conflict(ThemeStyle::appearance(), GitColors::conflicted().resolved(dark)));
    }
}

} // namespace vf
