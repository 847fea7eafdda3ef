#include "AI/TextChunker.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using TextChunker::Chunk;
using TextChunker::Offset;
using TextChunker::Segment;

TEST(TextChunker, EmptyAndBlankTextsGiveNothing)
{
    for (const QString& text : {QString(), QStringLiteral("\n \t\n\n")}) {
        EXPECT_TRUE(TextChunker::segments(text).empty());
        EXPECT_TRUE(TextChunker::chunks(text).empty());
    }
}

TEST(TextChunker, SegmentsKeepTheirSourceOffsets)
{
    const QString text = QStringLiteral("First line here. Second one.\n\n  Indented line");
    const std::vector<Segment> expected = {
        {"First line here.", 0},
        {"Second one.", 17},
        // The sentence range starts at the line's start; trimming moves the text, not the start.
        {"Indented line", 30},
    };
    EXPECT_EQ(TextChunker::segments(text), expected);
}

TEST(TextChunker, CarriageReturnLineFeedIsNotALineBreak)
{
    // The pair is one character, so the line runs on; the sentence splitter still ends the
    // sentence there, and the offsets stay those of the whole text.
    const QString text = QStringLiteral("One line\r\nstill the same line\r\n\r\n");
    const std::vector<Segment> expected = {{"One line", 0}, {"still the same line", 10}};
    EXPECT_EQ(TextChunker::segments(text), expected);
}

TEST(TextChunker, ShortSentenceIsOneChunk)
{
    const std::vector<Chunk> chunks = TextChunker::chunks(QStringLiteral("\n\nA short sentence."));
    const std::vector<Chunk> expected = {{"A short sentence.", 2, {{0, 2}}}};
    EXPECT_EQ(chunks, expected);
}

TEST(TextChunker, LongSentenceIsCutHard)
{
    const QString solid(2500, u'x');
    const std::vector<Chunk> chunks = TextChunker::chunks(solid, 1000, 0);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].text.size(), 1000);
    EXPECT_EQ(chunks[1].text.size(), 1000);
    EXPECT_EQ(chunks[2].text.size(), 500);
    EXPECT_EQ(chunks[1].start, 1000);
    EXPECT_EQ(chunks[2].start, 2000);

    // With spaces the cut falls on the last space before the limit, and that space vanishes.
    QString spaced;
    for (int i = 0; i < 250; ++i)
        spaced += QStringLiteral("abcdefghi ");
    const std::vector<Chunk> words = TextChunker::chunks(spaced.trimmed(), 1000, 0);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text.size(), 999);
    EXPECT_FALSE(words[0].text.endsWith(u' '));
    EXPECT_EQ(words[1].start, 1000);
}

TEST(TextChunker, OverlapCarriesWholeTrailingSentences)
{
    // Capitals after the full stops, so each is a sentence of its own.
    const QString a = u'A' + QString(59, u'a');
    const QString b = u'B' + QString(59, u'b');
    const QString c = u'C' + QString(59, u'c');
    const QString text = a + ". " + b + ". " + c + ".";
    // Each sentence is 61 characters; two fit in 130.
    const std::vector<Chunk> none = TextChunker::chunks(text, 130, 0);
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[1].text, c + ".");

    const std::vector<Chunk> carried = TextChunker::chunks(text, 130, 70);
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[1].text, b + ".\n" + c + ".");
    const std::vector<Offset> offsets = {{0, 62}, {62, 124}};
    EXPECT_EQ(carried[1].offsets, offsets);

    // A tail as large as the whole window is cleared instead of carried.
    const std::vector<Chunk> cleared = TextChunker::chunks(text, 130, 500);
    ASSERT_EQ(cleared.size(), 2u);
    EXPECT_EQ(cleared[1].text, c + ".");

    EXPECT_EQ(TextChunker::chunks(text, 130, 0, 1).size(), 1u);
    EXPECT_TRUE(TextChunker::chunks(text, 0).empty());
}

TEST(TextChunker, LimitsCountCharactersNotCodeUnits)
{
    // Each "é" written as e + combining accent is one character of two code units.
    QString decomposed;
    for (int i = 0; i < 10; ++i)
        decomposed += QStringLiteral("e\u0301");
    const std::vector<Chunk> chunks = TextChunker::chunks(decomposed, 10, 0);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks.front().text, decomposed);
}

TEST(TextChunker, HardCutsFallBetweenCharactersNeverInsideOne)
{
    QString decomposed;
    for (int i = 0; i < 25; ++i)
        decomposed += QStringLiteral("e\u0301");
    // A space carrying a combining mark is one character and no place to cut.
    const QString markedSpace = QStringLiteral("aaaaa \u0301bbbbbb");
    const struct {
        QString text;
        std::vector<std::pair<QString, qsizetype>> expected;   // chunk text and start
    } cases[] = {
        {decomposed, {{decomposed.left(20), 0}, {decomposed.mid(20, 20), 20}, {decomposed.mid(40), 40}}},
        {markedSpace, {{QStringLiteral("aaaaa \u0301bbbb"), 0}, {QStringLiteral("bb"), 11}}},
    };
    for (const auto& [text, expected] : cases) {
        const std::vector<Chunk> chunks = TextChunker::chunks(text, 10, 0);
        ASSERT_EQ(chunks.size(), expected.size()) << text.toStdString();
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].text, expected[i].first) << text.toStdString() << " chunk " << i;
            EXPECT_EQ(chunks[i].start, expected[i].second) << text.toStdString() << " chunk " << i;
        }
    }
}

} // namespace
} // namespace vf
