/*
 * Turns token kinds into fonts, colours and character formats and writes them into a
 * QTextDocument. apply() builds one format per kind and merges it over the range of each token
 * that fits, leaving the kind behind as a property of the text. recolor() later finds that
 * property in the document's fragments, so it needs neither the tokens nor a new lexer run. Both
 * take their colours through color() from one table indexed by the kind's number, and both make
 * their changes in a single edit block.
 */
#include "Previews/CodeTheme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <array>
#include <cmath>

namespace vf::CodeTheme {

namespace {

// Values are 0xRRGGBB with a zero alpha byte; QColor::fromRgb() ignores that byte and gives an
// opaque colour.
struct Pair {
    QRgb light;
    QRgb dark;
};

// By kind, in the kinds' order: tags share the keyword colour, meta lines the comment colour.
constexpr std::array<Pair, tokenKindCount> colours{{
    {0x5D6C79, 0x7F8C98},   // comment
    {0xC41A16, 0xFC6A5D},   // string
    {0x1C00CF, 0xD0BF69},   // number
    {0x9B2393, 0xFC5FA3},   // keyword
    {0x3900A0, 0xD0A8FF},   // type
    {0x326D74, 0x67B7A4},   // function
    {0x0F68A0, 0x41A1C0},   // declaration
    {0x815F03, 0xBF8555},   // attribute
    {0x643820, 0xFD8F3F},   // preprocessor
    {0x0B4F79, 0x5DD8FF},   // key
    {0x9B2393, 0xFC5FA3},   // tag
    {0x1F7A33, 0x6BD68A},   // inserted
    {0xB3261E, 0xFF7B72},   // deleted
    {0x5D6C79, 0x7F8C98},   // meta
}};

bool isSemibold(TokenKind kind)
{
    return kind == TokenKind::keyword || kind == TokenKind::meta;
}

} // namespace

Appearance appearance(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour of 127 is dark and one of 128 is light.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QFont font(double size)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Layout pixels become points at 96 pixels per inch: 11.5 × 72 / 96 = 8.625 points.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setStyleHint(QFont::Monospace);
    // Kerning would shift single pairs of characters off the column grid.
    f.setKerning(false);
    // No ligatures: every character is drawn as its own glyph.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QFont boldFont(double size)
{
    QFont f = font(size);
    f.setWeight(QFont::DemiBold);
    return f;
}

double advance(const QFont& font)
{
    // One letter can stand for all only in a fixed-width font, which is what font() asks for.
    return QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
}

int lineHeight(double size)
{
    return int(std::lround(size * 1.45));
}

QColor color(TokenKind kind, Appearance appearance)
{
    // The kind must be below tokenKindCount, and the table's rows must follow the enum's order, or
    // kinds take each other's colours.
    const Pair& pair = colours[std::size_t(kind)];
    return QColor::fromRgb(appearance == Appearance::dark ? pair.dark : pair.light);
}

QTextCharFormat baseFormat(double size)
{
    QTextCharFormat format;
    format.setFont(font(size));
    return format;
}

QTextCharFormat tokenFormat(TokenKind kind, Appearance appearance, double size)
{
    QTextCharFormat format = baseFormat(size);
    format.setForeground(color(kind, appearance));
    if (isSemibold(kind))
        format.setFontWeight(QFont::DemiBold);
    format.setProperty(kindProperty, int(kind));
    return format;
}

void apply(const std::vector<Token>& tokens, QTextDocument& document, qint64 offset, double size,
           Appearance appearance)
{
    std::array<QTextCharFormat, tokenKindCount> formats;
    for (int k = 0; k < tokenKindCount; ++k)
        formats[std::size_t(k)] = tokenFormat(TokenKind(k), appearance, size);
    // characterCount() includes the final paragraph end, which even an empty document has, so an
    // empty text gives 0 here.
    const qint64 length = std::max(0, document.characterCount() - 1);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const Token& token : tokens) {
        // Subtracting from the length keeps large token values from overflowing a sum. With length
        // 100 and offset 10, a token at 80 of length 10 ends exactly at 100 and is coloured; one
        // of length 11 is skipped.
        if (token.location < 0 || token.length < 1 || offset < 0 || token.location > length - offset
            || token.length > length - offset - token.location)
            continue;
        cursor.setPosition(int(offset + token.location));
        cursor.setPosition(int(offset + token.location + token.length), QTextCursor::KeepAnchor);
        // Where tokens overlap, the later one in the list wins the shared part.
        cursor.mergeCharFormat(formats[std::size_t(token.kind)]);
    }
    cursor.endEditBlock();
}

void recolor(QTextDocument& document, Appearance appearance)
{
    struct Run {
        int position;
        int length;
        TokenKind kind;
    };
    // Collected first: changing formats re-splits the fragments being walked.
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(kindProperty))
                continue;
            const int kind = format.intProperty(kindProperty);
            // The range is tested first because color() indexes the table with it. Runs that have
            // the right colour already are left out, so a second call for the same appearance
            // changes nothing.
            if (kind < 0 || kind >= tokenKindCount
                || format.foreground().color() == color(TokenKind(kind), appearance))
                continue;
            runs.push_back({fragment.position(), fragment.length(), TokenKind(kind)});
        }
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const Run& run : runs) {
        QTextCharFormat change;
        // Only the foreground is set, so the merge keeps the font, the weight and the kind that
        // the next recolouring looks for.
        change.setForeground(color(run.kind, appearance));
        // Format changes move no text, so the collected positions stay right from the first run to
        // the last.
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(change);
    }
    cursor.endEditBlock();
}

} // namespace vf::CodeTheme
