#include "AI/Graphemes.h"

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

// The cluster starts `split` implies, with the end last.
std::vector<qsizetype> startsOfSplit(const QString& text)
{
    std::vector<qsizetype> starts {0};
    for (const QString& cluster : Graphemes::split(text))
        starts.push_back(starts.back() + cluster.size());
    return starts;
}

void expectAgreement(const QString& text)
{
    EXPECT_EQ(Graphemes::boundaries(text), startsOfSplit(text)) << text.toStdString();
    EXPECT_EQ(Graphemes::count(text), Graphemes::split(text).size()) << text.toStdString();
}

TEST(Graphemes, BoundariesAndCountAgreeWithSplit)
{
    const char16_t* cases[] = {
        u"",
        u"plain words",
        u"line\r\nbreak\r\n\r\n\n\r",
        u"\r",
        u"Re\u0301sume\u0301 and n\u0303",
        u"\u00e9\u0301",                       // a composed letter taking a further mark
        u"\u1100\u1161\u11a8 \ud55c",          // Hangul jamo and a syllable
        u"\U0001F44D\U0001F3FD thumbs",     // emoji with a skin tone
        u"\U0001F469\u200d\U0001F4BB",       // a joined sequence
        u"\U0001F1EA\U0001F1FA\U0001F1EB",  // flags from regional indicators
        u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
        u"\u0915\u094d\u0937\u093f",           // Devanagari conjunct with a vowel sign
        u"a\u0903b",                           // a spacing mark
        u"stra\u00dfe \u0130 \u0131 \u00ad soft",
    };
    for (const char16_t* text : cases)
        expectAgreement(QString::fromUtf16(text));
    QString lone = QStringLiteral("lone  surrogates ");
    lone[4] = QChar(0xD800);
    lone[16] = QChar(0xDC00);
    expectAgreement(lone);
}

// Every code point below the combining marks, alone and beside ASCII, CR and LF: the shortcut
// for such text must split as the break rules do.
TEST(Graphemes, ShortcutBelowCombiningMarksMatchesTheBreakRules)
{
    for (char16_t c = 0; c < 0x300; ++c) {
        QString text = QStringLiteral("a");
        text += QChar(c);
        text += QStringLiteral("\r");
        text += QChar(c);
        text += QChar(c);
        text += QStringLiteral("\n");
        text += QChar(c);
        text += QStringLiteral("\r\nb");
        expectAgreement(text);
    }
}

} // namespace
} // namespace vf
