/*
 * Draws one path bar crumb and supplies the text colours and tool tip escaping that the bar's
 * parts share. The constructor settles font, height and accessible name; sizeHint and paintEvent
 * then measure with that same font. Both must count insets, symbol and gap alike, or a crumb given
 * its hinted width would still cut its title.
 */
#include "PathBarView/CrumbButton.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/SheetFont.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vf {

QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // The paragraph tag makes Qt read the text as markup, so the escapes turn back into
    // characters. The pre style keeps runs of spaces and the line breaks that
    // GitBranchPill::toolTipText puts in.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QColor secondaryLabelColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.62f);
    return color;
}

QColor tertiaryLabelColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.36f);
    return color;
}

QColor hoverFillColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.08f);
    return color;
}

CrumbButton::CrumbButton(const QString& title, const QString& symbol, bool emphasized, QWidget* parent)
    : PathBarButton(cornerRadius, parent), m_symbol(symbol), m_emphasized(emphasized)
{
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(fixedHeight);
    setFont(titleFont());
    // A symbol without a title would leave a screen reader nothing to say, so it is announced as
    // Home.
    if (!symbol.isEmpty() && title.isEmpty())
        setAccessibleName(QCoreApplication::translate("PathBar", "Home", "Accessibility: the home folder crumb"));
    else
        setAccessibleName(title);
}

QFont CrumbButton::titleFont() const
{
    return sheetFont(fontSize, m_emphasized ? QFont::DemiBold : QFont::Normal);
}

QSize CrumbButton::sizeHint() const
{
    // A title 40.3 wide with a symbol gives 16 + 16 + 41 = 73; a symbol alone gives 14 + 12 = 26.
    int width = 2 * horizontalInset();
    if (!m_symbol.isEmpty())
        width += symbolSize + (text().isEmpty() ? 0 : symbolGap);
    // Rounded up: a width rounded down would cut the last letter off.
    if (!text().isEmpty())
        width += int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    return {width, fixedHeight};
}

void CrumbButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHover(painter);
    // The content is inset by the smaller of the inset and half the width.
    const int inset = std::max(0, std::min(horizontalInset(), width() / 2));
    QRect content = rect().adjusted(inset, 0, -inset, 0);
    if (!m_symbol.isEmpty() && content.width() > 0) {
        const qreal scale = devicePixelRatioF();
        // Rendered in device pixels to stay sharp: at scale 2 the glyph is 24 pixels wide and
        // still covers 12 points.
        QPixmap glyph = symbolPixmap(m_symbol, int(symbolSize * scale), secondaryLabelColor(palette()));
        if (!glyph.isNull()) {
            glyph.setDevicePixelRatio(scale);
            const int left = text().isEmpty() ? content.left() + (content.width() - symbolSize) / 2 : content.left();
            painter.drawPixmap(QPoint(left, (height() - symbolSize) / 2), glyph);
        }
        // The room is taken even when the glyph is null, because sizeHint counted it.
        if (!text().isEmpty())
            content.setLeft(content.left() + symbolSize + symbolGap);
    }
    if (!text().isEmpty() && content.width() > 0) {
        painter.setFont(font());
        painter.setPen(m_emphasized ? palette().color(QPalette::WindowText) : secondaryLabelColor(palette()));
        const QFontMetricsF metrics(font());
        const QString shown = metrics.horizontalAdvance(text()) <= content.width()
            ? text()
            : metrics.elidedText(text(), Qt::ElideRight, content.width());
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

} // namespace vf
