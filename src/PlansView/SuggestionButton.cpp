/*
 * Reads the highlight colour once, at construction, and gives it to both the icon and the title.
 */
#include "PlansView/SuggestionButton.h"

#include "Icons/SymbolPixmap.h"
#include "WindowSheets/SheetFont.h"

namespace vf {

SuggestionButton::SuggestionButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    const QColor accent = palette().color(QPalette::Highlight);
    setIcon(symbolIcon(QStringLiteral("sparkles"), 11, accent));
    setIconSize(QSize(11, 11));
    setFont(sheetFont(12.5));
    // Inside a dialog, Return could otherwise press this button.
    setAutoDefault(false);
    QPalette colors = palette();
    colors.setColor(QPalette::ButtonText, accent);
    setPalette(colors);
}

} // namespace vf
