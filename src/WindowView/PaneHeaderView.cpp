/*
 * Draws a pane's header as an icon and a title, or a path bar in their place, over a two-pixel
 * underline. `configure` stores the title, symbol and active state, and `updateColors` turns that
 * state and the current palette into colours; it runs again when the palette changes. A mouse
 * press anywhere the children leave it to the header goes to `onClick`.
 */
#include "WindowView/PaneHeaderView.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/ElidedLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace vf {

namespace {

QColor tertiary(const QPalette& palette)
{
    // Fades the placeholder colour further by scaling its own alpha: an opaque 1.0 becomes 0.6,
    // and 0.5 becomes 0.3.
    QColor color = palette.color(QPalette::PlaceholderText);
    color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

} // namespace

PaneHeaderView::PaneHeaderView(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_label(new ElidedLabel(Qt::ElideMiddle, this))
    , m_underline(new QWidget(this))
{
    setAutoFillBackground(true);
    setFixedHeight(fixedHeight);

    m_icon->setFixedSize(14, 14);
    m_icon->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    m_label->setFont(font);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_underline->setAutoFillBackground(true);
    m_underline->setFixedHeight(2);

    auto* row = new QHBoxLayout;
    m_row = row;
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(6);
    row->addWidget(m_icon);
    row->addWidget(m_label, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row, 1);
    column->addWidget(m_underline);
    updateColors();
}

void PaneHeaderView::configure(const QString& title, const QString& symbol, bool active)
{
    // Asked after every listing: the symbol is drawn again only when something changed.
    if (m_configured && title == m_label->text() && symbol == m_symbol && active == m_isActive)
        return;
    // The flag lets the first call through even when its arguments equal the initial state (empty
    // texts, inactive), so the accessible name is set at least once.
    m_configured = true;
    m_label->setText(title);
    setAccessibleName(active ? tr("%1, focused pane", "Accessibility: the pane header; where the pane is").arg(title)
                             : tr("%1, pane", "Accessibility: the pane header; where the pane is").arg(title));
    m_symbol = symbol;
    m_isActive = active;
    updateColors();
}

void PaneHeaderView::setPathBar(QWidget* bar)
{
    m_pathBar = bar;
    m_row->addWidget(bar, 1);
    // Until a bar exists the flag stays false, so the first bar installed starts hidden whatever
    // was asked for earlier.
    bar->setVisible(m_showsPathBar);
}

void PaneHeaderView::setShowsPathBar(bool shows)
{
    // Without a bar the request is dropped and the title stays, so the header is never left blank.
    m_showsPathBar = shows && m_pathBar;
    m_label->setVisible(!m_showsPathBar);
    m_icon->setVisible(!m_showsPathBar);
    if (m_pathBar)
        m_pathBar->setVisible(m_showsPathBar);
}

void PaneHeaderView::updateColors()
{
    const QPalette colors = palette();
    QPalette labelPalette = m_label->palette();
    labelPalette.setColor(QPalette::WindowText,
                          m_isActive ? colors.color(QPalette::WindowText) : colors.color(QPalette::PlaceholderText));
    m_label->setPalette(labelPalette);
    // The colour is part of the pixmap, so the icon has to be drawn again for a new state or
    // palette, unlike the label and underline, which only need new palette entries.
    m_icon->setPixmap(symbolPixmap(m_symbol, 14, m_isActive ? colors.color(QPalette::Highlight) : tertiary(colors)));
    QPalette line = m_underline->palette();
    line.setColor(QPalette::Window, m_isActive ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid));
    m_underline->setPalette(line);
}

void PaneHeaderView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (onClick)
        onClick();
}

void PaneHeaderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palettes set in `updateColors` belong to the child widgets, whose change events go to
    // them and not to this header, so this does not call itself in a loop.
    if (event->type() == QEvent::PaletteChange)
        updateColors();
}

} // namespace vf
