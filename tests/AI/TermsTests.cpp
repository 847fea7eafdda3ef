/*
 * Checks how text is turned into search terms: split into words, folded to plain lower case,
 * cleared of stop words, stemmed and hashed. Fixed examples pin the expected results. The last two
 * tests compare the fast paths with slower reference forms, Terms::Clusterwise and TextFolding,
 * which must give identical output.
 */
#include "AI/Terms.h"

#include "Support/TextFolding.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(Terms, NormalizeFoldsDropsStopWordsAndSingleLettersAndStems)
{
    // "The" and "of" are stop words and "x" is a single letter, so all three go, while the single
    // digit "2" stays. "Ärzte" folds to "arzte" and then loses its final e.
    EXPECT_EQ(Terms::normalize(QStringLiteral("The Reports of Ärzte 2 x")), (QStringList{"report", "arzt", "2"}));
}

TEST(Terms, StemTable)
{
    // Stems need not be words: "files" gives "fil" and "make" gives "mak", so they only match
    // terms stemmed the same way. A doubled consonant is reduced in "hopping" but kept in
    // "falling" and "buzzing". Words with a digit or hyphen stay whole.
    const std::pair<const char*, const char*> cases[] = {
        {"running", "run"},     {"hopping", "hop"},   {"stopped", "stop"},         {"falling", "fall"},
        {"buzzing", "buzz"},    {"studies", "study"}, {"classes", "class"},        {"boxes", "box"},
        {"matches", "match"},   {"quickly", "quick"}, {"information", "inform"},   {"files", "fil"},
        {"make", "mak"},        {"agreed", "agreed"}, {"seeing", "see"},           {"status", "status"},
        {"analysis", "analysis"}, {"creation", "creation"}, {"2024", "2024"},      {"taxes", "tax"},
        {"tax", "tax"},         {"e-mail", "e-mail"}, {"ab3c", "ab3c"},            {"invoices", "invoic"},
    };
    for (const auto& [word, stem] : cases)
        EXPECT_EQ(Terms::stem(QString::fromUtf8(word)), QString::fromUtf8(stem)) << word;
}

TEST(Terms, HashIsFnv1aOverUtf8)
{
    // With no bytes to mix in, the hash is the FNV-1a starting value itself.
    EXPECT_EQ(Terms::hash(QString()), 2166136261u);
    EXPECT_EQ(Terms::hash(QStringLiteral("a")), 0xe40c292cu);
    // Over the UTF-8 bytes C3 A9, not the UTF-16 unit E9.
    EXPECT_EQ(Terms::hash(QStringLiteral("é")), 0x1e9de8c1u);
    EXPECT_EQ(Terms::hash(QStringLiteral("report")), 0x19bb34ebu);
}

TEST(Terms, DecomposedAccentsStayInsideOneWord)
{
    const QString decomposed = QStringLiteral("Re\u0301sume\u0301 final");
    // The combining accents neither split the word nor disappear when it is only split.
    // Normalizing removes them, and the stemmer then takes the final e: "resume" becomes "resum".
    EXPECT_EQ(Terms::words(decomposed), (QStringList{QStringLiteral("Re\u0301sume\u0301"), "final"}));
    EXPECT_EQ(Terms::normalize(decomposed), (QStringList{"resum", "final"}));
}

TEST(Terms, StopWordsAreTheFixedEnglishList)
{
    // The exact size makes any word added to or removed from the list show up here.
    EXPECT_EQ(Terms::stopwords().size(), 121);
    for (const char* word : {"the", "documents", "anything", "pm", "s"})
        EXPECT_TRUE(Terms::stopwords().contains(QString::fromLatin1(word))) << word;
    EXPECT_FALSE(Terms::stopwords().contains(QStringLiteral("report")));
}

// Plain ASCII takes shortcuts; the results must be those of the cluster-by-cluster forms,
// including beside non-ASCII text that folds to ASCII or keeps its own letters.
TEST(Terms, ShortcutsAgreeWithTheClusterwiseForms)
{
    // The samples sit where a shortcut could go wrong: letters that change length or shape when
    // folded (ß, dotted İ), combining marks, scripts without spaces, control characters, digits
    // outside ASCII and pairs of surrogates.
    const char16_t* cases[] = {
        u"The Reports of \u00c4rzte 2 x",
        u"STRASSE Stra\u00dfe stra\u00dfen \u1e9e",
        u"\u0130stanbul ISTANBUL \u0131s\u0131k I i \u0130I",
        u"Re\u0301sume\u0301 re\u0301sume\u0301s na\u00efve caf\u00e9s",
        u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \u6771\u4eac 2024",
        u"e-mail ab3c tax taxes TAXES Taxes",
        u"studies classes boxes matches quickly information creation running hopping stopped",
        u"falling buzzing agreed seeing status analysis passes wishes fixes ies lies",
        u"line\r\nbreak\rcr\n\ttab\u0001control x 1 2x a1",
        u"\u03a9 \u03c9 \u01c5 \ufb01le \uff12 \u00b3 \u0663",
        u"a\u0903b \U0001F44D\U0001F3FD thumbs \U0001D400\U0001D401",
        u"the of and THE Of AND documents Documents DOCS",
        u"!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
    };
    for (const char16_t* raw : cases) {
        const QString text = QString::fromUtf16(raw);
        EXPECT_EQ(Terms::words(text), Terms::Clusterwise::words(text)) << text.toStdString();
        EXPECT_EQ(Terms::normalize(text), Terms::Clusterwise::normalize(text)) << text.toStdString();
        EXPECT_EQ(Terms::fold(text), TextFolding::fold(text)) << text.toStdString();
        // Callers stem folded words and words as typed.
        for (const QString& word : Terms::Clusterwise::words(TextFolding::fold(text)) + Terms::Clusterwise::words(text))
            EXPECT_EQ(Terms::stem(word), Terms::Clusterwise::stem(word)) << word.toStdString();
    }
}

TEST(Terms, AsciiFoldingMatchesTheFullFoldForEveryCharacter)
{
    // Covers all 128 ASCII characters, including NUL, which a QString can hold. The "Ab" after
    // each one checks that folding carries on past it.
    for (char16_t c = 0; c < 0x80; ++c) {
        const QString text = QString(QChar(c)) + QStringLiteral("Ab");
        EXPECT_EQ(Terms::fold(text), TextFolding::fold(text)) << int(c);
    }
}

} // namespace
} // namespace vf
