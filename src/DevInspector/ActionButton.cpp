/*
 * Sets up a small button whose icon takes the button text colour at construction, and passes each
 * click to the stored callback.
 */
#include "DevInspector/ActionButton.h"

#include "DevInspector/CardText.h"
#include "Icons/SymbolPixmap.h"

namespace vf {

ActionButton::ActionButton(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent), onClick(std::move(action)), m_symbol(symbol)
{
    setFont(CardText::font(11));
    setIcon(symbolIcon(symbol, 10, palette().color(QPalette::ButtonText)));
    setIconSize(QSize(10, 10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // In a dialog a push button is auto-default, so Enter could trigger it.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { clicked(); });
}

void ActionButton::clicked()
{
    // Calling an empty std::function would throw.
    if (onClick)
        onClick();
}

} // namespace vf
