/*
 * Derives the cards' fonts and colours from the desktop font, the current appearance and a
 * widget's palette. label puts both to use in an ElidedLabel.
 */
#include "DevInspector/CardText.h"

#include "Inspecting/InspectorColors.h"
#include "Theme/ThemeStyle.h"
#include "WindowSheets/ElidedLabel.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QWidget>

namespace vf::CardText {

QFont font(double points, QFont::Weight weight, bool monospaced)
{
    QFont made = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QGuiApplication::font();
    // pointSizeF is -1 for a font sized in pixels; 10 then stands in.
    const double base = QGuiApplication::font().pointSizeF() > 0 ? QGuiApplication::font().pointSizeF() : 10.0;
    // With a desktop font of 10, a size of 11 becomes 10 * 11 / 12, about 9.17. The fixed-pitch
    // font is scaled from the same base, so both kinds match.
    made.setPointSizeF(base * points / 12.0);
    made.setWeight(weight);
    return made;
}

QFont digitsFont(double points)
{
    return font(points, QFont::Normal, true);
}

QColor color(Tone tone, const QWidget& widget)
{
    const Appearance appearance = ThemeStyle::appearance();
    const QPalette& palette = widget.palette();
    switch (tone) {
    case Tone::primary:
        return InspectorColors::primary(appearance, palette);
    case Tone::secondary:
        return InspectorColors::secondary(appearance, palette);
    case Tone::tertiary:
        return InspectorColors::tertiary(appearance, palette);
    case Tone::accent:
        return InspectorColors::accent(appearance, palette);
    }
    // Reached only by a value outside the four tones.
    return palette.color(QPalette::WindowText);
}

ElidedLabel* label(const QString& text, const QFont& font, Tone tone, Qt::TextElideMode mode, QWidget* parent)
{
    auto* made = new ElidedLabel(mode, parent);
    made->setFont(font);
    QPalette palette = made->palette();
    // The colour is fixed here; a label does not follow later theme changes by itself.
    palette.setColor(QPalette::WindowText, color(tone, *made));
    made->setPalette(palette);
    made->setText(text);
    return made;
}

} // namespace vf::CardText
