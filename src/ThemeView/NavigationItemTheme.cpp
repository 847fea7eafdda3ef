#include "ThemeView/NavigationItemTheme.h"

#include "Theme/ThemeStyle.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QToolButton>

namespace vf {

namespace {

// The sizes an icon is drawn at in toolbars when it names none itself (a scalable icon).
constexpr int drawnSizes[] = {16, 22, 24, 32, 48};

} // namespace

NavigationItemTheme::NavigationItemTheme(const QAction& action, const QToolButton* button)
    : m_original(action.icon()), m_autoRaise(button ? button->autoRaise() : true)
{
}

QIcon NavigationItemTheme::recoloured(const QIcon& icon, const QColor& colour)
{
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        for (int side : drawnSizes)
            sizes.append(QSize(side, side));
    QIcon made;
    // The disabled form is recoloured too: it keeps its own fading, which is its alpha.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        for (const QSize& size : sizes) {
            QImage image = icon.pixmap(size, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                continue;
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), colour);
            painter.end();
            made.addPixmap(QPixmap::fromImage(std::move(image)), mode);
        }
    return made;
}

void NavigationItemTheme::apply(QAction& action, QToolButton* button)
{
    const ColorThemeOptions& options = ThemeStyle::options();
    const bool highContrast = ThemeStyle::highContrast();
    // A new icon from the item's owner becomes the native one.
    if (action.icon().cacheKey() != m_original.cacheKey() && action.icon().cacheKey() != m_colored.cacheKey()) {
        m_original = action.icon();
        m_colored = QIcon();
    }
    QIcon wanted = m_original;
    if (!options.palette.isSystem() && options.tintsWindow && !highContrast && !m_original.isNull()) {
        const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
        if (m_colored.isNull() || ink != m_coloredWith) {
            m_colored = recoloured(m_original, ink);
            m_coloredWith = ink;
        }
        wanted = m_colored;
    }
    if (action.icon().cacheKey() != wanted.cacheKey())
        action.setIcon(wanted);
    if (button) {
        const bool autoRaise = highContrast ? false : m_autoRaise;
        if (button->autoRaise() != autoRaise)
            button->setAutoRaise(autoRaise);
    }
}

} // namespace vf
