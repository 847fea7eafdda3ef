/*
 * Pins down how text is prepared for display. One test covers which characters oneLine() turns
 * into spaces, drops or keeps; the other covers where label() cuts text that exceeds 1200 bytes of
 * UTF-8.
 */
#include "Support/DisplayText.h"

#include <gtest/gtest.h>

using namespace vf;

namespace {

// Takes whole code points, so those above U+FFFF can be written as one number and become surrogate
// pairs in the string.
QString scalars(std::initializer_list<char32_t> list)
{
    return QString::fromUcs4(list.begin(), qsizetype(list.size()));
}

} // namespace

TEST(DisplayText, OneLine)
{
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // England: a black flag followed by tag characters.
    const QString england = scalars({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F});
    // Each control character becomes one space, so "\n\t" gives two, while invisible formatting
    // characters vanish without a space. U+200C stays because it affects how the letters around it
    // join. Tag characters stay in the flag, but a stray one between letters goes. Spaces already
    // there are neither trimmed nor merged. QStringLiteral takes its length from the literal, so
    // U+0000 does not end the text.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("Notes\n\t2024.txt"), QStringLiteral("Notes  2024.txt")},
        {QStringLiteral("a\rb\u0085c\u007Fd\u0000e"), QStringLiteral("a b c d e")},
        {QStringLiteral("a\u2028b\u2029c"), QStringLiteral("a b c")},
        // Bidirectional controls would make "exe.txt" look like a text file.
        {QStringLiteral("report\u202Etxt.exe"), QStringLiteral("reporttxt.exe")},
        {QStringLiteral("\u200Ea\u200Fb\u2066c\u2069\u061C"), QStringLiteral("abc")},
        {QStringLiteral("in\u200Bvis\u00ADible\uFEFF\u2060"), QStringLiteral("invisible")},
        {scalars({'a', 0xE0001, 'b'}), QStringLiteral("ab")},
        {family + QStringLiteral(".jpg"), family + QStringLiteral(".jpg")},
        {england, england},
        {QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
         QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},
        // Hangul fillers are invisible letters; other letters stay.
        {QStringLiteral("\u3164x\u115F\u1160y\uFFA0"), QStringLiteral("xy")},
        {QStringLiteral("\uAC00\u6F22\u05D0"), QStringLiteral("\uAC00\u6F22\u05D0")},
        {scalars({0x1F600, 0x10FFFD, 'z'}), scalars({0x1F600, 0x10FFFD, 'z'})},
        {QStringLiteral("  two  spaces  "), QStringLiteral("  two  spaces  ")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayText::oneLine(c.text), c.shown) << c.text.toStdString();
}

TEST(DisplayText, LabelKeepsWholeScalarsWithinTheByteLimit)
{
    const QString ascii(1300, QLatin1Char('a'));
    EXPECT_EQ(DisplayText::label(ascii), ascii.left(1200));

    // 400 signs fill the 1200 bytes exactly. A limit counted in UTF-16 units would let all 500
    // through.
    const QString euros(500, QChar(0x20AC));   // three bytes each
    EXPECT_EQ(DisplayText::label(euros), euros.left(400));

    const QString emoji = scalars({0x1F600});   // four bytes, two UTF-16 units
    const QString a1199(1199, QLatin1Char('a'));
    // The emoji would pass the limit: it is not split, and nothing after it is taken either.
    EXPECT_EQ(DisplayText::label(a1199 + emoji + QStringLiteral("b")), a1199);
    // 1196 + 4 is exactly 1200, so text that just reaches the limit is kept.
    const QString a1196(1196, QLatin1Char('a'));
    EXPECT_EQ(DisplayText::label(a1196 + emoji + QStringLiteral("b")), a1196 + emoji);
    // U+00E9 takes two bytes: after 1199 letters it would end at 1201 and is left out, whereas a
    // "b" before it still fits as byte 1200.
    EXPECT_EQ(DisplayText::label(a1199 + QStringLiteral("\u00E9")), a1199);
    EXPECT_EQ(DisplayText::label(a1199 + QStringLiteral("b\u00E9")), a1199 + QStringLiteral("b"));

    // The first 300 letters take 600 bytes, which leaves room for 200 of the three-byte signs; the
    // "x" run is never reached.
    const QString mixed = QString(300, QChar(0x00E9)) + QString(300, QChar(0x20AC)) + QString(100, QLatin1Char('x'));
    const QString cut = DisplayText::label(mixed);
    EXPECT_TRUE(mixed.startsWith(cut));
    EXPECT_EQ(cut.toUtf8().size(), 1200);   // 600 + 600

    // QString compares null and empty as equal, so this does not tell which of the two comes back.
    EXPECT_EQ(DisplayText::label(QString()), QString());
    EXPECT_EQ(DisplayText::label(QStringLiteral("short")), QStringLiteral("short"));
}
