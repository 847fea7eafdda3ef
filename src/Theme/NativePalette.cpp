#include "Theme/NativePalette.h"

#include <QGuiApplication>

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

QPalette of(const Appearance& appearance)
{
    const QPalette first = startup();
    return appearance.isDark && isLight(first) ? dark() : first;
}

} // namespace vf::NativePalette
