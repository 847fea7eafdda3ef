/*
 * Makes the sidebar's foot: a flat button in a strip of fixed height. A click goes out through the
 * command dispatcher, so this widget needs no link to the window that opens.
 */
#include "ShortcutsView/SidebarFooterController.h"

#include "Icons/SymbolPixmap.h"
#include "Theme/SystemColors.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace vf {

SidebarFooterController::SidebarFooterController(CommandDispatcher commands, QWidget* parent)
    : ThemeAccessoryView(ThemeSurfaceRole::sidebar, parent)
    , m_commands(std::move(commands))
    , m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("sidebarFooter"));
    setFixedHeight(footerHeight);
    m_button->setObjectName(QStringLiteral("shortcutsButton"));
    m_button->setText(tr("Keyboard Shortcuts"));
    m_button->setToolTip(tr("Every shortcut in VellFiles (Ctrl+/)"));
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setAutoRaise(true);
    // Clicking the button leaves the keyboard focus where it was.
    m_button->setFocusPolicy(Qt::NoFocus);
    QFont font = m_button->font();
    font.setPixelSize(12);
    m_button->setFont(font);
    QPalette palette = m_button->palette();
    // Read before the palette is changed, then used for both text and icon so that they match.
    const QColor tint = SystemColors::secondaryLabel(palette);
    palette.setColor(QPalette::ButtonText, tint);
    m_button->setPalette(palette);
    // A keyboard, not the other platform's command key: Ctrl is this one's. A missing symbol
    // leaves the title alone.
    m_button->setIcon(symbolIcon(QStringLiteral("keyboard"), 14, tint));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 0, 0);
    layout->addWidget(m_button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);

    // The dispatcher is a member, so the lambda can use it for as long as this widget, its
    // connection's context, exists.
    connect(m_button, &QToolButton::clicked, this,
            [this] { m_commands.perform(CommandItem(QByteArrayLiteral("showShortcuts:"))); });
}

} // namespace vf
