/*
 * Lays out a one-line notice as icon, text and button in a row of fixed height, and passes each
 * button click to the closure held in `action`. The owner supplies the text, symbol and closure;
 * without a closure a click does nothing.
 */
#include "WindowView/NoticeBar.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/ElidedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vf {

NoticeBar::NoticeBar(QWidget* parent)
    : ThemeAccessoryView(ThemeSurfaceRole::content, parent)
    , m_icon(new QLabel(this))
    , m_label(new ElidedLabel(Qt::ElideRight, this))
    , m_button(new QPushButton(this))
{
    setAutoFillBackground(true);
    setFixedHeight(fixedHeight);

    m_icon->setFixedSize(16, 16);
    m_icon->setAlignment(Qt::AlignCenter);

    QFont font = m_label->font();
    font.setPixelSize(12);
    m_label->setFont(font);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    // The label gives way before the button, which keeps its whole title.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    m_button->setFlat(false);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_button, &QPushButton::clicked, this, &NoticeBar::buttonClicked);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);
    row->addWidget(m_icon);
    // The only stretch in the row: the label takes whatever the 16-pixel icon and the fixed button
    // leave, and elides its text there.
    row->addWidget(m_label, 1);
    row->addWidget(m_button);
}

void NoticeBar::setSymbol(const QString& symbol)
{
    // The colour is drawn into the pixmap, taken from the palette at the time of this call.
    m_icon->setPixmap(symbolPixmap(symbol, 14, palette().color(QPalette::PlaceholderText)));
}

void NoticeBar::buttonClicked()
{
    if (action) {
        // The action may replace itself (a new notice); run a copy.
        auto run = action;
        run();
    }
}

} // namespace vf
