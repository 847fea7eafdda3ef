#include "Theme/NativePalette.h"

#include <QGuiApplication>
#include <QPixmap>

namespace vf::NativePalette {

namespace {

QPalette makeDark()
{
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabledText(0x80, 0x80, 0x80);
    const QColor highlight(0x2a, 0x82, 0xda);
    QPalette palette(text, window, QColor(0x4b, 0x4b, 0x4b), QColor(0x23, 0x23, 0x23), QColor(0x2d, 0x2d, 0x2d),
                     text, QColor(Qt::white), base, window);
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, QColor(0x5a, 0xa8, 0xf0));
    palette.setColor(QPalette::LinkVisited, QColor(0x9a, 0x7a, 0xe0));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    palette.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

// Qt's default light palette, for a process without a GUI application (the theme's own tests),
// where Qt has no platform palette to give.
QPalette makeLight()
{
    const QColor window(0xef, 0xef, 0xef);
    QPalette palette(QColor(Qt::black), window, QColor(Qt::white), QColor(0x9f, 0x9f, 0x9f), QColor(0xb8, 0xb8, 0xb8),
                     QColor(Qt::black), QColor(Qt::white), QColor(Qt::white), window);
    palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    return palette;
}

// High contrast: black on white or white on black, secondary and disabled texts, the selection
// and the frames at 4.5:1 or more against what they are drawn on. Fusion draws frames in the
// window colour darkened, too faint on white; a window brush with a texture makes it draw them
// in black at 63 % instead (on black it has no light frame to draw).
QPalette makeHighContrast(bool dark)
{
    const QColor back = dark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor muted = dark ? QColor(0xb3, 0xb3, 0xb3) : QColor(0x4d, 0x4d, 0x4d);
    QPixmap tile(1, 1);
    tile.fill(back);
    const QBrush window = dark ? QBrush(back) : QBrush(back, tile);
    QPalette palette(QBrush(ink), window, QBrush(back), QBrush(ink), QBrush(muted), QBrush(ink), QBrush(ink),
                     QBrush(back), window);
    palette.setColor(QPalette::Midlight, back);
    palette.setColor(QPalette::AlternateBase, dark ? QColor(0x1a, 0x1a, 0x1a) : QColor(0xf0, 0xf0, 0xf0));
    palette.setColor(QPalette::Highlight, dark ? QColor(0x99, 0xc1, 0xf1) : QColor(0x0b, 0x3d, 0x91));
    palette.setColor(QPalette::HighlightedText, dark ? QColor(Qt::black) : QColor(Qt::white));
    palette.setColor(QPalette::Link, dark ? QColor(0x99, 0xc1, 0xf1) : QColor(0x0b, 0x3d, 0x91));
    palette.setColor(QPalette::LinkVisited, dark ? QColor(0xdc, 0xb4, 0xff) : QColor(0x5c, 0x1a, 0x8c));
    palette.setColor(QPalette::ToolTipBase, back);
    palette.setColor(QPalette::ToolTipText, ink);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Shadow, ink);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(QPalette::Disabled, role, muted);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, muted);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, back);
    // A list without focus keeps the selection as strong.
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    return palette;
}

bool isLight(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness() > 128;
}

} // namespace

QPalette startup()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        static const QPalette fallback = makeLight();
        return fallback;
    }
    static const QPalette palette = QGuiApplication::palette();
    return palette;
}

QPalette dark()
{
    static const QPalette palette = makeDark();
    return palette;
}

QPalette highContrast(bool dark)
{
    static const QPalette light = makeHighContrast(false);
    static const QPalette darkOne = makeHighContrast(true);
    return dark ? darkOne : light;
}

QPalette of(const Appearance& appearance)
{
    if (appearance.isHighContrast && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return highContrast(appearance.isDark);
    const QPalette first = startup();
    return appearance.isDark && isLight(first) ? dark() : first;
}

} // namespace vf::NativePalette
