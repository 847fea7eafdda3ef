#include "AI/Terms.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(Terms, NormalizeFoldsDropsStopWordsAndSingleLettersAndStems)
{
    EXPECT_EQ(Terms::normalize(QStringLiteral("The Reports of Ärzte 2 x")), (QStringList{"report", "arzt", "2"}));
}

TEST(Terms, StemTable)
{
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
    EXPECT_EQ(Terms::hash(QString()), 2166136261u);
    EXPECT_EQ(Terms::hash(QStringLiteral("a")), 0xe40c292cu);
    // Over the UTF-8 bytes C3 A9, not the UTF-16 unit E9.
    EXPECT_EQ(Terms::hash(QStringLiteral("é")), 0x1e9de8c1u);
    EXPECT_EQ(Terms::hash(QStringLiteral("report")), 0x19bb34ebu);
}

TEST(Terms, DecomposedAccentsStayInsideOneWord)
{
    const QString decomposed = QStringLiteral("Re\u0301sume\u0301 final");
    EXPECT_EQ(Terms::words(decomposed), (QStringList{QStringLiteral("Re\u0301sume\u0301"), "final"}));
    EXPECT_EQ(Terms::normalize(decomposed), (QStringList{"resum", "final"}));
}

TEST(Terms, StopWordsAreTheFixedEnglishList)
{
    EXPECT_EQ(Terms::stopwords().size(), 121);
    for (const char* word : {"the", "documents", "anything", "pm", "s"})
        EXPECT_TRUE(Terms::stopwords().contains(QString::fromLatin1(word))) << word;
    EXPECT_FALSE(Terms::stopwords().contains(QStringLiteral("report")));
}

} // namespace
} // namespace vf
