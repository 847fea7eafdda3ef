// Ranking of the content search and the snippets of its hits, as the program has them without
// word vectors: keywords (BM25) and names.
#include "SemanticFixture.h"

#include "AI/TextChunker.h"
#include "TestSupport/HashedWordModel.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vf {
namespace {

using test::runTask;

class SemanticSearchTest : public ::testing::Test, public test::SemanticFixture {};

// The arguments are the meaning, keyword and name scores, in that order. A meaning of 0.8 alone
// yields 0.48, a factor of 0.6, and a keyword score of 0.25 adds 0.2 to the 0.1 a full name match
// gives. The weights decide what search() admits, so changing one moves the limits the searches
// below rely on.
TEST(SemanticRanking, TheBlendOfNameAndKeywordScores)
{
    EXPECT_FLOAT_EQ(SemanticIndex::blend(0, 0, 1), 0.1f) << "a full name match alone stays below 0.2";
    EXPECT_FLOAT_EQ(SemanticIndex::blend(0, 0.25f, 1), 0.3f);
    EXPECT_FLOAT_EQ(SemanticIndex::blend(1, 1, 1), 1.0f) << "capped at 1";
    EXPECT_FLOAT_EQ(SemanticIndex::blend(0.8f, 0, 0), 0.48f);
}

TEST(SemanticRanking, CalibrationAgainstTheCandidates)
{
    // With no candidates there is nothing to measure, so both fallback values come back unchanged.
    const SemanticIndex::Calibration empty({}, 0.45f, 0.25f);
    EXPECT_FLOAT_EQ(empty.typical, 0.45f);
    EXPECT_FLOAT_EQ(empty.spread, 0.25f);
    // The numbers fit a median pulled toward the fallback as if eight more candidates sat there:
    // (3 × 0.3 + 8 × 0.45) / 11 = 0.409. The spread is the distance from there to the best
    // candidate, 0.9 - 0.409 = 0.491. A few candidates therefore shift the scale just a little.
    const SemanticIndex::Calibration three({0.9f, 0.2f, 0.3f}, 0.45f, 0.25f);
    EXPECT_NEAR(three.typical, 0.409, 0.001);
    EXPECT_NEAR(three.spread, 0.491, 0.001);
    // An even count takes the upper middle value, 0.5, and eight candidates weigh as much as the
    // fallback: (0.5 + 0.45) / 2 = 0.475.
    const SemanticIndex::Calibration eight({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}, 0.45f, 0.25f);
    EXPECT_NEAR(eight.typical, 0.475, 1e-6);
    // Typical and spread are set by hand so that the two methods are tested apart from the
    // constructor's arithmetic.
    SemanticIndex::Calibration half({}, 0, 0);
    half.typical = 0.5f;
    half.spread = 0.5f;
    EXPECT_TRUE(half.isClearlyRelated(0.9f));
    // The score is the distance above typical in units of the spread, (0.9 - 0.5) / 0.5 = 0.8.
    // Below typical it is held at 0, and 2.0, which would give 3, is held at 1.
    EXPECT_FLOAT_EQ(half.semantic(0.9f), 0.8f);
    EXPECT_FALSE(half.isClearlyRelated(0.7f));
    EXPECT_EQ(half.semantic(0.2f), 0.0f);
    EXPECT_EQ(half.semantic(2.0f), 1.0f);
}

TEST_F(SemanticSearchTest, KeywordsAndNamesAdmitAndRankDocuments)
{
    auto index = makeIndex();
    // The three documents separate the ways to match: plan.txt has the term in its text,
    // budget.txt has it in its name alone, and other.txt has it nowhere.
    runTask(index->perform([](SemanticIndex& i) {
        i.store(IndexedFile::Pending {FileStamp {1, 1}, std::nullopt, {chunk(u"The budget for next year is set."_s)}},
                "/docs/plan.txt");
        i.store(IndexedFile::Pending {FileStamp {1, 1}, std::nullopt, {chunk(u"Holiday pictures from the coast."_s)}},
                "/docs/budget.txt");
        i.store(IndexedFile::Pending {FileStamp {1, 1}, std::nullopt, {chunk(u"Nothing of interest here at all."_s)}},
                "/docs/other.txt");
    }));
    // The blanks around the query must not become part of the term, as the highlight below shows.
    const std::vector<SemanticHit> hits = runTask(index->search(u"  budget  "_s, 10));
    ASSERT_EQ(hits.size(), 1u) << "the name alone scores 0.1, below the minimum";
    EXPECT_EQ(hits[0].url, URL::fileURL("/docs/plan.txt"));
    EXPECT_EQ(hits[0].semanticScore, 0.0f);
    EXPECT_LE(hits[0].score, 0.5f) << "without vectors no score passes 0.5";
    EXPECT_GE(hits[0].keywordScore, 0.12f);
    EXPECT_EQ(hits[0].highlights, QStringList {u"budget"_s});
    EXPECT_EQ(hits[0].snippet, u"The budget for next year is set."_s);

    // Blanks and bare punctuation leave no term to look for, so the answer is empty rather than
    // every document.
    for (const QString& query : {u" \n\t"_s, u"..."_s})
        EXPECT_TRUE(runTask(index->search(query, 10)).empty()) << query.toStdString();
    EXPECT_TRUE(runTask(index->search(u"budget"_s, 0)).empty());
    // The token is cancelled before the search starts, so the search has to notice it without any
    // outside event.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_TRUE(runTask(index->search(u"budget"_s, 10, cancelled.token())).empty());

    // Unlike search(), explain() applies no minimum: an empty query still gives a row for each of
    // the three stored documents, with nothing scored.
    const auto rows = runTask(index->explain(QString()));
    EXPECT_EQ(rows.size(), 3u);
    for (const auto& row : rows)
        EXPECT_EQ(row.keyword + row.name, 0.0f);
}

TEST_F(SemanticSearchTest, KeywordScoresFollowBm25AndATermInEveryChunkStillCounts)
{
    std::unordered_map<std::string, IndexedFile> files;
    const auto add = [&](const std::string& path, const QString& text) {
        const IndexedFile::Pending::Chunk c = chunk(text);
        // The records are built by hand, so the scorer sees just these two documents and its
        // document counts are known.
        files[path] = IndexedFile {1, 1, std::nullopt, {IndexedFile::Chunk {c.text, 0, {}, c.terms, c.counts, c.length, 0}}, {}};
    };
    add("/a", u"budget report"_s);
    add("/b", u"budget plan"_s);
    const SemanticIndex::KeywordScorer everywhere({u"budget"_s}, files);
    ASSERT_EQ(everywhere.idf.size(), 1u);
    // Both documents hold the term, so the formula is log((2 - 2 + 0.5) / (2 + 0.5) + 1) =
    // log(1.2), about 0.18. Without the + 1 it would be log(0.2), a negative weight that would
    // push matching documents down.
    EXPECT_NEAR(everywhere.idf[0], std::log(0.5 / 2.5 + 1), 1e-6);
    EXPECT_GT(everywhere.score(files["/a"].chunks[0]), 0.0f);
    const SemanticIndex::KeywordScorer none(QStringList(), files);
    EXPECT_EQ(none.score(files["/a"].chunks[0]), 0.0f);
    const SemanticIndex::KeywordScorer report({u"report"_s, u"budget"_s}, files);
    // The file name and the title count together: "report" comes from one and "budget" from the
    // other, 2 of 2 terms, regardless of case.
    EXPECT_FLOAT_EQ(report.nameOverlap(u"report"_s, u"Budget"_s), 1.0f);
    // "Reports" counts for "report", but "budget" is missing and there is no title to supply it,
    // so the overlap is 1 of 2.
    EXPECT_FLOAT_EQ(report.nameOverlap(u"Reports 2024"_s, std::nullopt), 0.5f);
}

TEST(SemanticSnippets, DisplayTextTrimAndHighlights)
{
    // Heading, checkbox and bold marks go, the table's rule row vanishes, cell borders turn into a
    // middle dot, and line breaks become spaces.
    EXPECT_EQ(SemanticIndex::displayText(u"## Results\n|---|---|\n| a | b |\n- [x] **done** item"_s),
              u"Results a \u00B7 b done item"_s);
    // Highlights are the words as the text spells them. "budget" repeats "Budget" apart from case
    // and is dropped, while "BUDGETS" is a different word that matches the same term.
    EXPECT_EQ(SemanticIndex::highlights(u"Budget budget BUDGETS"_s, {u"budget"_s}),
              (QStringList {u"Budget"_s, u"BUDGETS"_s}));

    QStringList words;
    // Padding to two digits makes each word six characters, so word n starts at 7n and "budget" at
    // 140.
    for (int i = 0; i < 40; ++i)
        words << (i == 20 ? u"budget"_s : u"word%1"_s.arg(i, 2, 10, QLatin1Char('0')));
    const QString text = words.join(u' ');   // 40 words, 259 characters
    const QString cut = SemanticIndex::trim(text, {u"budget"_s}, 240);
    // The excerpt opens at word12, offset 84, which keeps 56 characters of context before the
    // match and cuts at a word boundary.
    EXPECT_TRUE(cut.startsWith(u"\u2026word12 "_s)) << cut.toStdString();
    // The limit counts the text; the extra 1 is for the ellipsis.
    EXPECT_LE(cut.size(), 241);
    // With less room the match itself must still be inside the excerpt, not just the context
    // before it.
    const QString tight = SemanticIndex::trim(text, {u"budget"_s}, 100);
    EXPECT_TRUE(tight.startsWith(u"\u2026"_s));
    EXPECT_TRUE(tight.contains(u"budget"_s)) << tight.toStdString();
    // Without a match the excerpt starts at the beginning, so the ellipsis moves to the end.
    const QString plain = SemanticIndex::trim(text, {u"absent"_s}, 240);
    EXPECT_FALSE(plain.startsWith(u"\u2026"_s));
    EXPECT_TRUE(plain.endsWith(u"\u2026"_s));
    EXPECT_LE(plain.size(), 241);
    EXPECT_EQ(SemanticIndex::trim(u"short"_s, {}, 240), u"short"_s);
    // A limit of 0 gives an empty string, not a lone ellipsis.
    EXPECT_EQ(SemanticIndex::trim(u"short"_s, {}, 0), QString());
}

TEST(SemanticSnippets, TheBestSentenceItsPageAndItsLeadingEllipsis)
{
    // Only the second sentence holds the term: it is chosen, with what follows it.
    const QString text = u"Alpha one. Bravo two here. Charlie three."_s;
    // No query vector and no embedder are passed, so the terms alone choose the sentence.
    const auto run = [&](std::int64_t start, std::vector<PageMark> pages) {
        return runTask(SemanticIndex::snippet(text, start, std::move(pages), {u"bravo"_s}, std::nullopt, nullptr));
    };
    const SemanticIndex::Snippet chosen = run(0, {});
    EXPECT_TRUE(chosen.text.startsWith(u"\u2026Bravo two here."_s)) << chosen.text.toStdString();
    EXPECT_EQ(chosen.highlights, QStringList {u"Bravo"_s});
    EXPECT_FALSE(chosen.page);

    // The start is the passage's offset in its document. At 5000 there is text before the passage,
    // so even its first sentence gets a leading ellipsis.
    const auto first = [](std::int64_t start) {
        return runTask(SemanticIndex::snippet(u"Budget first. Other words follow."_s, start, {}, {u"budget"_s}, std::nullopt, nullptr));
    };
    EXPECT_FALSE(first(0).text.startsWith(u"\u2026"_s));
    EXPECT_TRUE(first(5000).text.startsWith(u"\u2026Budget first."_s));

    // A mark at the chosen sentence's start puts it on that mark's page; one just after, not.
    const auto start = std::uint32_t(TextChunker::segments(text).at(1).start);
    // The page comes from the last mark at or before the sentence, so moving the second mark by
    // one unit changes the answer from 4 to 3.
    EXPECT_EQ(run(0, {{0, 3}, {start, 4}}).page, 4);
    EXPECT_EQ(run(0, {{0, 3}, {start + 1, 4}}).page, 3);
    EXPECT_EQ(run(0, {{30, 7}, {40, 8}}).page, 7) << "marks all after the sentence give the first one's page";
    // A passage of blanks has no sentence to choose, yet it still reports the page of its mark.
    EXPECT_EQ(runTask(SemanticIndex::snippet(u"   "_s, 0, {{0, 2}}, {u"x"_s}, std::nullopt, nullptr)).page, 2);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// With a word model (a hashed one: equal words, equal vectors) the index keeps a vector per
// chunk, saves it with the model's revision, and meaning enters the scores.
TEST_F(SemanticSearchTest, WithAWordModelVectorsAreKeptSavedAndScored)
{
    auto model = std::make_shared<test::HashedWordModel>(7);
    tree.file("Docs/a.txt", "Budget.");
    tree.file("Docs/b.txt", "Holiday pictures from the coast.");
    auto index = std::make_unique<SemanticIndex>(configuration({URL::fileURL(tree.path("Docs"), true)}),
                                                 [this] { return clock; }, [] { return false; },
                                                 test::HashedWordModel::models(model));
    // No save() is called here, yet the store file is read further down, so updating has to write
    // it as well.
    runTask(index->update());
    const std::vector<SemanticHit> hits = runTask(index->search(u"budget"_s, 5));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].url, URL::fileURL(tree.path("Docs/a.txt")));
    EXPECT_GT(hits[0].semanticScore, 0.9f) << "the passage's only word is the query's";
    EXPECT_GT(hits[0].score, 0.5f) << "meaning lifts the score past what keywords reach alone";

    const std::optional<StoredIndex> stored = StoredIndex::read(storeFile(), *context);
    ASSERT_TRUE(stored);
    // The model was built with 7 and the file carries 7000. An index without a model uses revision
    // 0, which is why the plain index below finds a mismatch and loads nothing.
    EXPECT_EQ(stored->revision, 7000);
    // 600 bytes are 300 half-precision numbers of two bytes.
    for (const StoredIndex::File& file : stored->files)
        EXPECT_EQ(file.chunks.at(0).word.size(), 600) << file.path.toStdString();
    // An index without the model does not take these vectors.
    auto plain = makeIndex();
    // The search is there for its side effect: it makes the index load the store before paths() is
    // read.
    runTask(plain->search(u"budget"_s, 5));
    EXPECT_TRUE(paths(*plain).empty());
}

TEST_F(SemanticSearchTest, SentencesThatMatchTheTermsPoorlyAreChosenByMeaning)
{
    auto model = std::make_shared<test::HashedWordModel>(7);
    auto embedder = std::make_shared<Embedder>("vf-sem-test", Embedder::QualityOfService::userInitiated, false,
                                               Embedder::Calculate(), test::HashedWordModel::models(model));
    // "cost" is in three sentences (1/3 each), which alone would choose the first; the vectors
    // choose a later one, near the sentence holding the query's word.
    const QString text = u"Cost one apple. Cost two pears. Cost budget."_s;
    const std::vector<PassageEmbedding> query = runTask(embedder->embed(QStringList(u"budget"_s), true));
    // The vector is optional and is dereferenced below, so the test stops here if the word was not
    // embedded.
    ASSERT_TRUE(query.at(0).word);
    const SemanticIndex::Snippet chosen
        = runTask(SemanticIndex::snippet(text, 0, {}, {u"cost"_s}, query[0].word, embedder));
    // The leading ellipsis proves that the first sentence, which the terms alone would pick, was
    // passed over.
    EXPECT_TRUE(chosen.text.startsWith(u"\u2026Cost "_s)) << chosen.text.toStdString();
    EXPECT_TRUE(chosen.text.contains(u"budget"_s)) << chosen.text.toStdString();
    EXPECT_TRUE(model->lookups().contains(u"pears"_s)) << "the sentences were embedded";

    // A term in two sentences (1/2 each) decides alone: nothing is embedded.
    const int before = int(model->lookups().size());
    // "Other" was not in the earlier texts, so embedding these sentences would have added a lookup
    // even if known words were remembered. One half is thus enough for the terms to decide, and
    // one third is not.
    runTask(SemanticIndex::snippet(u"Cost one. Cost two. Other."_s, 0, {}, {u"cost"_s}, query[0].word, embedder));
    EXPECT_EQ(int(model->lookups().size()), before);
}

} // namespace
} // namespace vf
