/*
 * Tests search by sentence vectors, with word vectors switched off throughout. One test runs a
 * real model in a worker process and is skipped when its files can't be fetched; the others use a
 * small model whose vectors follow from a few words in the text. They index documents below Docs,
 * search, and then open further indexes on the same store, to see when saved vectors are taken
 * back and when they are refused. An index reads the store by itself at its first search, without
 * an update.
 */
#include "AI/OnDeviceEmbeddings.h"
#include "Index/SemanticIndex.h"
#include "Index/SemanticStore.h"
#include "TestSupport/RunTask.h"
#include "SemanticFixture.h"
#include "TestSupport/SentenceModelFiles.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vf {
namespace {

// Sentence vectors only, as the system's models give them: no word model.
EmbeddingModels sentenceOnly(std::shared_ptr<const SentenceModel> model)
{
    // The word loader returns a null model, so a match can come only from shared terms or from the
    // sentence vectors.
    return EmbeddingModels {[] { return std::shared_ptr<const WordModel>(); }, [model] { return model; }};
}

class SemanticMeaningTest : public ::testing::Test, public test::SemanticFixture {
protected:
    // The model passed in is used only because sentenceEmbeddings is turned on here. Power saving
    // stays off whatever the fixture's flag says.
    std::unique_ptr<SemanticIndex> meaningIndex(std::shared_ptr<const SentenceModel> model)
    {
        SemanticIndex::Configuration made = configuration({URL::fileURL(tree.path("Docs"), true)});
        made.sentenceEmbeddings = true;
        return std::make_unique<SemanticIndex>(std::move(made), [this] { return clock; }, [] { return false; },
                                               sentenceOnly(std::move(model)));
    }
};

// Ten short documents; the query shares no word with its answer.
TEST_F(SemanticMeaningTest, AQueryFindsADocumentByMeaningAlone)
{
    const auto files = test::sentenceModelFiles();
    if (!files)
        GTEST_SKIP() << "the model hub can't be reached: " << files.error().toStdString();
    const char* documents[][2] = {
        {"march.txt", "A bill for consulting services rendered to Northwind in March, payable within thirty days."},
        {"garden.txt", "Notes on growing tomatoes and peppers in a small garden."},
        {"trail.txt", "The hiking trail climbs through pine forest to a quiet lake."},
        {"bread.txt", "Bake the bread at two hundred degrees for forty minutes."},
        {"board.txt", "Minutes of the school board meeting about the new playground."},
        {"sea.txt", "A poem about the sea at night and the sound of waves."},
        {"shelf.txt", "Attach the side panels of the bookshelf first, then the shelves."},
        {"cat.txt", "The cat sleeps on the windowsill every afternoon."},
        {"marathon.txt", "Training plan for a marathon: long runs on Sundays."},
        {"film.txt", "A review of the new science fiction film about Mars."},
    };
    for (const auto& [name, text] : documents)
        tree.file(std::string("Docs/") + name, text);
    auto model = std::make_shared<WorkerSentenceModel>(*files, VF_MODEL_WORKER);
    auto index = meaningIndex(model);
    runTask(index->update());
    ASSERT_EQ(paths(*index).size(), 10u);

    const std::vector<SemanticHit> hits = runTask(index->search(u"invoice"_s, 5));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].url, URL::fileURL(tree.path("Docs/march.txt")));
    // An exact zero is expected: "invoice" shares no term with the document, so its rank rests on
    // the sentence vector alone.
    EXPECT_EQ(hits[0].keywordScore, 0.0f) << "no word of the query is in the document";
    EXPECT_GT(hits[0].semanticScore, 0.9f);
    EXPECT_TRUE(hits[0].snippet.startsWith(u"A bill for consulting services"_s)) << hits[0].snippet.toStdString();
    // Strictly less, so a tie with the right answer fails too. With a single hit there is nothing
    // to compare.
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_LT(hits[i].score, hits[0].score);

    // The vectors are kept with the model's own length and revision, and a new index takes them
    // back without embedding the documents again.
    runTask(index->save());
    const std::optional<StoredIndex> stored = StoredIndex::read(storeFile(), *context);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sentenceDimension, 384);
    EXPECT_EQ(stored->revision, files->revision());
    // A row takes twice the dimension, 768 for 384 components.
    for (const StoredIndex::File& file : stored->files)
        EXPECT_EQ(file.chunks.at(0).sentence.size(), 768) << file.path.toStdString();
    auto reloaded = meaningIndex(model);
    // No update ran on this index, so whatever it finds comes from the saved store.
    const std::vector<SemanticHit> again = runTask(reloaded->search(u"invoice"_s, 1));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].url, hits[0].url);
}

// A sentence model of three components: a text's vector says which of three topics it is about.
class TopicModel final : public SentenceModel {
public:
    explicit TopicModel(int dimension = 3)
        : m_dimension(dimension)
    {
    }
    // The same for every length, so two of these models differ only in their dimension.
    int revision() const override { return 5; }
    int dimension() const override { return m_dimension; }
    std::optional<std::vector<double>> vector(const QString& text) const override
    {
        // The small base value keeps a text without any topic from getting a zero vector, which
        // has no direction to compare. "invoice" and "The bill is due." both give (1, 0.05, 0.05)
        // and so point the same way, while a garden text gives (0.05, 1, 0.05), with a cosine of
        // about 0.1 to them.
        std::vector<double> out(std::size_t(m_dimension), 0.05);
        const QStringList topics {u"money"_s, u"garden"_s, u"sea"_s};
        for (int i = 0; i < 3 && i < m_dimension; ++i) {
            // The match is on parts of words and on case, so "research" would count as the sea.
            // Bill and invoice both stand for money, which relates two texts that share no word.
            if (text.contains(topics[i]) || (i == 0 && (text.contains(u"bill"_s) || text.contains(u"invoice"_s))))
                out[std::size_t(i)] = 1.0;
        }
        return out;
    }

private:
    int m_dimension;
};

TEST_F(SemanticMeaningTest, WithoutWordVectorsAClearSentenceRelationAdmits)
{
    tree.file("Docs/a.txt", "The bill is due.");
    tree.file("Docs/b.txt", "Tomatoes in the garden.");
    tree.file("Docs/c.txt", "Waves on the sea.");
    auto index = meaningIndex(std::make_shared<TopicModel>());
    runTask(index->update());
    const std::vector<SemanticHit> hits = runTask(index->search(u"invoice"_s, 5));
    // Up to five hits were allowed; the garden and sea documents are left out for being too far
    // from the query, not for lack of room.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].url, URL::fileURL(tree.path("Docs/a.txt")));
    // Without the sentence vectors nothing relates the query to any document.
    auto plain = makeIndex(configuration({URL::fileURL(tree.path("Docs"), true)}));
    runTask(plain->update());
    EXPECT_TRUE(runTask(plain->search(u"invoice"_s, 5)).empty());
}

TEST_F(SemanticMeaningTest, AStoredIndexOfAnotherVectorLengthIsNotTaken)
{
    tree.file("Docs/a.txt", "The bill is due.");
    auto index = meaningIndex(std::make_shared<TopicModel>(3));
    runTask(index->update());
    runTask(index->save());
    const std::optional<StoredIndex> stored = StoredIndex::read(storeFile(), *context);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sentenceDimension, 3);
    EXPECT_EQ(stored->files.at(0).chunks.at(0).sentence.size(), 6);
    // Same revision, another length: the index starts empty rather than misread the rows.
    auto other = meaningIndex(std::make_shared<TopicModel>(4));
    // "bill" stands in the document, so the words alone would find it if any part of the stored
    // index had been taken.
    EXPECT_TRUE(runTask(other->search(u"bill"_s, 5)).empty());
    EXPECT_TRUE(paths(*other).empty());
    // Refusing the store must not have damaged it: an index of the right length still finds the
    // document there, again without an update.
    auto same = meaningIndex(std::make_shared<TopicModel>(3));
    EXPECT_EQ(runTask(same->search(u"bill"_s, 5)).size(), 1u);
}

} // namespace
} // namespace vf
