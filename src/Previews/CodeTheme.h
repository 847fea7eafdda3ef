#pragma once

#include "Syntax/Lexer.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

#include <vector>

class QPalette;
class QTextDocument;

namespace vf::CodeTheme {

// Sizes are layout points (one point is one device-independent pixel).
inline constexpr double fontSize = 11.5;

enum class Appearance { light, dark };

// Dark when the window colour is dark; every other palette takes the light colours.
Appearance appearance(const QPalette& palette);

// The system's fixed-width font at the size, regular or semibold.
QFont font(double size = fontSize);
QFont boldFont(double size = fontSize);
// The width of one character cell.
double advance(const QFont& font);
// size × 1.45, rounded half away from zero: 17 at 11.5.
int lineHeight(double size = fontSize);

QColor color(TokenKind kind, Appearance appearance);

// The property of a character format that keeps the kind of the token it colours, so a change
// of appearance can recolour a document in place.
inline constexpr int kindProperty = QTextFormat::UserProperty + 1;

// What the whole of a code text starts with: the code font; the text colour stays the view's own.
QTextCharFormat baseFormat(double size = fontSize);
// The format of one kind: its colour, the semibold font for keywords and meta lines, its kind.
QTextCharFormat tokenFormat(TokenKind kind, Appearance appearance, double size = fontSize);

// Colours the tokens of a document that holds exactly the tokenised text from `offset` on;
// tokens outside the text are skipped whole.
void apply(const std::vector<Token>& tokens, QTextDocument& document, qint64 offset = 0, double size = fontSize,
           Appearance appearance = Appearance::light);

// Swaps the colour of every coloured run for the appearance's, without reloading.
void recolor(QTextDocument& document, Appearance appearance);

} // namespace vf::CodeTheme
