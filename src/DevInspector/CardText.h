#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace vf {

class ElidedLabel;

// Fonts, colours and one-line labels of the developer cards. Sizes are given in the inspector's
// points: 12 is the desktop's own font size. Main thread.
namespace CardText {

enum class Tone { primary, secondary, tertiary, accent };

QFont font(double points, QFont::Weight weight = QFont::Normal, bool monospaced = false);
// Digits of even width: the fixed-pitch font, which every desktop font set provides.
QFont digitsFont(double points);
QColor color(Tone tone, const QWidget& widget);
// A label that keeps to one line and cuts its plain text as `mode` says.
ElidedLabel* label(const QString& text, const QFont& font, Tone tone, Qt::TextElideMode mode, QWidget* parent = nullptr);

} // namespace CardText
} // namespace vf
