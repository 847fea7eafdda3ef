/*
 * Lays out a symbol and a text in one row and paints a capsule behind them. set() switches between
 * hidden, the model's look and the rules' look, and for a given source it updates m_symbol, the
 * symbol's visibility, the text and the tooltip together.
 */
#include "PlansView/BadgeView.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/SheetFont.h"
#include "Theme/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vf {

BadgeView::BadgeView(QWidget* parent)
    : QWidget(parent)
    , m_stars(new QLabel(this))
    , m_label(new QLabel(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 3, 9, 3);
    row->setSpacing(0);
    row->addWidget(m_stars);
    row->addWidget(m_label);
    // Keeps QLabel from guessing that a title is rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(sheetFont(11, QFont::Medium));
    QPalette colors = m_label->palette();
    colors.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette()));
    m_label->setPalette(colors);
    // The symbol starts hidden and appears only once set() is given the model as source.
    m_stars->hide();
}

void BadgeView::set(std::optional<Plan::Source> source)
{
    if (!source) {
        hide();
        return;
    }
    show();
    const bool byModel = *source == Plan::Source::model;
    m_symbol = byModel ? QStringLiteral("sparkles") : QString();
    m_stars->setVisible(byModel);
    if (byModel)
        m_stars->setPixmap(symbolPixmap(m_symbol, 10, SystemColors::secondaryLabel(palette())));
    // The space after the stars belongs to the text, as it would after an inline symbol.
    m_label->setText(byModel ? u' ' + Plan::title(*source) : Plan::title(*source));
    setToolTip(byModel ? tr("Planned on this computer by the on-device model", "Badge tooltip")
                       : tr("Planned by VellFiles’s built-in rules — no AI involved", "Badge tooltip"));
}

void BadgeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::quaternaryFill(palette()));
    // A radius of half the height makes both ends half circles: a height of 20 gives 10.
    const qreal radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace vf
