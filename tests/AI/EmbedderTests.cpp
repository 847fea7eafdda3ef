/*
 * Checks that texts become unit-length word vectors, and that floats convert to 16-bit halves and
 * back bit for bit. The fixture gives its embedders a hashed word model plus two shared counters,
 * so a test can read afterwards which words were looked up and how often a model was loaded.
 * Embedding is a task, which the fixture runs to its end before the test goes on. The Half tests
 * need no embedder: they compare bit patterns with known values, and the portable conversion with
 * the F16C one.
 */
#include "AI/Embedder.h"
#include "AI/Half.h"
#include "TestSupport/HashedWordModel.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

namespace vf {
namespace {

using test::HashedWordModel;

double norm(const std::vector<float>& v)
{
    double sum = 0;
    for (float x : v)
        sum += double(x) * x;
    return std::sqrt(sum);
}

class WordVectors : public ::testing::Test {
protected:
    // Shared, so lookups and load counts add up over all embedders made in one test. GoogleTest
    // builds a new fixture for each test, so they start again from zero.
    std::shared_ptr<HashedWordModel> model = std::make_shared<HashedWordModel>();
    std::shared_ptr<int> wordLoads = std::make_shared<int>(0);
    std::shared_ptr<int> sentenceLoads = std::make_shared<int>(0);

    // An empty calculate leaves the embedder to work from the hashed models; a given one replaces
    // that work entirely.
    std::unique_ptr<Embedder> embedder(bool sentences = false, Embedder::Calculate calculate = {})
    {
        return std::make_unique<Embedder>("vf-test-embed", Embedder::QualityOfService::userInitiated, sentences,
                                          std::move(calculate), HashedWordModel::models(model, wordLoads, sentenceLoads));
    }
    std::vector<PassageEmbedding> embed(Embedder& e, QStringList texts, bool wordsOnly = false, CancelToken cancel = {})
    {
        return test::runTask(e.embed(std::move(texts), wordsOnly, std::move(cancel)));
    }
};

TEST_F(WordVectors, PassagesWithoutContentWordsHaveNoVectorAndCostNoLookup)
{
    auto e = embedder();
    // Each text fails for its own reason: digits only, words of one or two letters, stop words,
    // letters mixed with digits, nothing at all, punctuation.
    const QStringList texts = {"123 4567 2024", "a an to of ox", "the and with from about", "abc1 x2y 99th", "", "—…!?"};
    const auto result = embed(*e, texts);
    // A text without a vector still holds its place in the result, so results stay in step with
    // the texts.
    ASSERT_EQ(result.size(), std::size_t(texts.size()));
    for (const auto& embedding : result)
        EXPECT_EQ(embedding, PassageEmbedding{});
    EXPECT_TRUE(model->lookups().isEmpty());
}

TEST_F(WordVectors, EachDistinctWordIsLookedUpOnceInLowerCase)
{
    auto e = embedder();
    // Fifty copies in three casings. Scaling to unit length hides how often a word was added, so
    // only the list of lookups can show that it was counted once.
    const QString text = (QStringLiteral("Budget ") + QStringLiteral("budget ").repeated(48) + QStringLiteral("BUDGET"));
    const auto result = embed(*e, {text});
    EXPECT_EQ(model->lookups(), QStringList{"budget"});
    ASSERT_TRUE(result[0].word);
    EXPECT_EQ(result[0].word, Embedder::unitVector(HashedWordModel::vectorOf("budget")));
    EXPECT_NEAR(norm(*result[0].word), 1.0, 1e-6);

    // A decomposed accent is part of its word, not a break in it.
    embed(*e, {QStringLiteral("Re\u0301sume\u0301")});
    // The lookups pile up over both calls, hence last(). The word is lower-cased but its accents
    // stay decomposed.
    EXPECT_EQ(model->lookups().last(), QStringLiteral("re\u0301sume\u0301"));
}

TEST_F(WordVectors, OnlyTheFirstFourHundredDistinctWordsCountWhetherKnownOrNot)
{
    // Letters-only words: "word" + a base-26 suffix.
    QStringList words;
    // Index 27 gives "wordbb". Digits in the suffix would not do, since words containing digits
    // are skipped.
    for (int i = 0; i < 450; ++i)
        words.append(QStringLiteral("word") + QChar('a' + i / 26) + QChar('a' + i % 26));
    // The unknown words sit among the first 400, so they use up places without adding to the sum:
    // 400 - 10 = 390 vectors.
    model->unknown = words.mid(0, 10);
    auto e = embedder();
    const auto result = embed(*e, {words.join(' ')});
    EXPECT_EQ(model->lookups(), words.mid(0, 400));
    // The sum of the 390 known vectors among the first 400.
    std::vector<double> sum(Embedder::wordDimension, 0.0);
    // Floating-point sums can depend on the order of addition and the comparison below is exact,
    // so the vectors are added in lookup order.
    for (const QString& word : words.mid(10, 390)) {
        const auto v = HashedWordModel::vectorOf(word);
        for (int i = 0; i < Embedder::wordDimension; ++i)
            sum[i] += v[i];
    }
    EXPECT_EQ(result[0].word, Embedder::unitVector(sum));
}

TEST_F(WordVectors, AnEmptyListOrACancelledBatchGivesAnEmptyList)
{
    auto e = embedder();
    EXPECT_TRUE(embed(*e, {}).empty());

    CancelSource before;
    before.cancel();
    EXPECT_TRUE(embed(*e, {"budget plan"}, false, before.token()).empty());

    // Cancelled while the queue works on the second of three texts.
    CancelSource midway;
    // Atomic, so the count can be raised on the embedder's queue and read by the test.
    std::atomic<int> computed{0};
    // The lambda refers to midway and computed, so both are declared before the embedder that
    // holds it and outlive it.
    auto cancelling = embedder(false, [&](const QString&, bool) {
        if (++computed == 2)
            midway.cancel();
        return PassageEmbedding{Embedder::unitVector(HashedWordModel::vectorOf("x")), std::nullopt};
    });
    EXPECT_TRUE(embed(*cancelling, {"one", "two", "three"}, false, midway.token()).empty());
    // The second text is finished, the third never starts, and the two finished results are
    // dropped: a cancelled batch gives nothing rather than a part.
    EXPECT_EQ(computed.load(), 2);
}

TEST_F(WordVectors, ModelsAreLookedUpOnlyWhenNeeded)
{
    // Sentences off: the sentence model is never looked up, and no sentence vector is given.
    auto words = embedder(false);
    auto result = embed(*words, {"budget plan", "travel notes"});
    // Two texts, one load: the model is kept between texts.
    EXPECT_EQ(*wordLoads, 1);
    EXPECT_EQ(*sentenceLoads, 0);
    for (const auto& embedding : result) {
        EXPECT_TRUE(embedding.word);
        EXPECT_FALSE(embedding.sentence);
    }

    // Sentences on: looked up once; the hashed models have no sentence model, so none comes back.
    auto both = embedder(true);
    embed(*both, {"budget"});
    embed(*both, {"plan"});
    // One load by each of the two embedders so far. The missing sentence model also counts one
    // load over two calls, so the failed lookup is remembered and not repeated.
    EXPECT_EQ(*wordLoads, 2);
    EXPECT_EQ(*sentenceLoads, 1);

    // A replacement computation: no model at all, and it is told whether a sentence is wanted.
    std::vector<bool> wanted;
    auto replaced = embedder(true, [&wanted](const QString&, bool wantsSentence) {
        wanted.push_back(wantsSentence);
        return PassageEmbedding{};
    });
    embed(*replaced, {"a"});
    embed(*replaced, {"b"}, true);
    // A sentence is wanted only if the embedder has sentences on and the call does not ask for
    // words only.
    EXPECT_EQ(wanted, (std::vector<bool>{true, false}));
    EXPECT_EQ(*wordLoads, 2);
    EXPECT_EQ(*sentenceLoads, 1);
}

TEST(Embedder, TheProgramShipsNoVectors)
{
    EXPECT_FALSE(Embedder::isAvailable());
    EXPECT_EQ(Embedder::revision(), 0);
    Embedder embedder(Embedder::indexQueueLabel, Embedder::QualityOfService::utility, false);
    const auto result = test::runTask(embedder.embed({"budget plan for the travel notes", "second"}));
    EXPECT_EQ(result, (std::vector<PassageEmbedding>(2)));

    auto model = std::make_shared<HashedWordModel>(7);
    EXPECT_TRUE(Embedder::isAvailable(HashedWordModel::models(model)));
    EXPECT_EQ(Embedder::revision(HashedWordModel::models(model)), 7000);
}

TEST(Embedder, UnitVectorsRefuseZeroAndUndefinedNorms)
{
    // The norm of 3, 4 is 5, which gives 0.6 and 0.8. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_EQ(Embedder::unitVector({3, 4}), (std::vector<float>{0.6f, 0.8f}));
    EXPECT_EQ(Embedder::unitVector({0, 0}), std::nullopt);
    // Dividing by an infinite norm would turn the first component into NaN and the second into 0,
    // so no vector is returned.
    EXPECT_EQ(Embedder::unitVector({std::numeric_limits<double>::infinity(), 1}), std::nullopt);
    EXPECT_EQ(Embedder::unitVector({std::numeric_limits<double>::quiet_NaN(), 1}), std::nullopt);
}

TEST(Half, KnownValuesConvertBothWays)
{
    const struct {
        float value;
        std::uint16_t bits;
        // Differs from value where a half cannot hold it: 0.333333f becomes 0x3555, which is (1 +
        // 341/1024) / 4 = 0.33325195.
        float back;
    } cases[] = {
        {1.0f, 0x3C00, 1.0f},
        {-2.0f, 0xC000, -2.0f},
        {65504.0f, 0x7BFF, 65504.0f},
        {65520.0f, 0x7C00, std::numeric_limits<float>::infinity()},   // rounds up past the largest
        {1e-8f, 0x0000, 0.0f},
        {-0.0f, 0x8000, -0.0f},
        {5.9604645e-8f, 0x0001, 5.9604645e-8f},   // the smallest subnormal
        {0.333333f, 0x3555, 0.33325195f},
        {std::numeric_limits<float>::infinity(), 0x7C00, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto encoded = Half::encode(std::vector<float>{c.value});
        ASSERT_EQ(encoded.size(), 1u);
        EXPECT_EQ(encoded[0], c.bits);
        // A value that no case expects, so a decode that writes nothing is noticed.
        float back = 123;
        Half::decode(encoded, &back);
        // Compared as bits because -0.0f == 0.0f, and a lost sign would pass unseen.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(c.back));
    }
    EXPECT_TRUE(Half::encode({}).empty());
    float untouched = 5;
    // Empty input must leave the output pointer alone.
    Half::decode({}, &untouched);
    EXPECT_EQ(untouched, 5);
}

TEST(Half, PortableConversionRoundsTiesToEven)
{
    // Halfway between two halves: the even neighbour wins.
    const struct {
        // A half has ten fraction bits, so just above 1 its steps are 1/1024 wide and 0x3C00 + n
        // stands for 1 + n/1024.
        float value;
        std::uint16_t bits;
    } cases[] = {
        {1.0f + 0.5f / 1024, 0x3C00},            // between 0x3C00 and 0x3C01: even is 0x3C00
        {1.0f + 1.5f / 1024, 0x3C02},            // between 0x3C01 and 0x3C02: even is 0x3C02
        {1.0f + 0.5f / 1024 + 1e-7f, 0x3C01},    // just above halfway
        {2.9802322e-8f, 0x0000},                 // half the smallest subnormal: ties to zero
        {8.940697e-8f, 0x0002},                  // 1.5 subnormal units: ties to 2
    };
    for (const auto& c : cases) {
        std::uint16_t out = 0;
        Half::encodePortable(std::span<const float>(&c.value, 1), &out);
        EXPECT_EQ(out, c.bits) << c.value;
    }
}

TEST(Half, TheProcessorsConversionAndThePortableOneGiveTheSameBits)
{
    // Running F16C instructions on a processor without them would crash the test program.
    if (!Half::hasF16C())
        GTEST_SKIP() << "this processor has no F16C instructions";
    // Every half pattern decodes alike.
    std::vector<std::uint16_t> halves(65536);
    for (std::size_t i = 0; i < halves.size(); ++i)
        halves[i] = std::uint16_t(i);
    std::vector<float> portable(halves.size()), f16c(halves.size());
    Half::decodePortable(halves, portable.data());
    Half::decodeF16C(halves, f16c.data());
    // Bits again, since a NaN never equals itself. The index printed on failure is the half's own
    // pattern.
    for (std::size_t i = 0; i < halves.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(portable[i]), std::bit_cast<std::uint32_t>(f16c[i])) << std::hex << i;

    // Floats across every exponent, with ties, subnormals, NaNs and both signs; an odd count so
    // the tail path runs too.
    std::vector<float> floats;
    // The counter has 64 bits because a 32-bit one would wrap round and never exceed the limit.
    // The step is not a round 0x1000, so the low mantissa bits vary as well.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 0x1003)
        floats.push_back(std::bit_cast<float>(std::uint32_t(bits)));
    // A half drops the low 13 of a float's 23 fraction bits. In the normal range 0x1000 is
    // therefore an exact tie, 0x3000 a tie with an odd kept bit, and 0x0FFF and 0x1001 lie just
    // beside a tie. Half's normal numbers have float exponents 113 to 142, so 100 to 144 also
    // reaches subnormals, zero and overflow.
    for (std::uint32_t mantissa : {0x1000u, 0x3000u, 0x0FFFu, 0x1001u})
        for (std::uint32_t exponent = 100; exponent < 145; ++exponent)
            floats.push_back(std::bit_cast<float>((exponent << 23) | mantissa));
    floats.push_back(1.0f);
    std::vector<std::uint16_t> a(floats.size()), b(floats.size());
    Half::encodePortable(floats, a.data());
    Half::encodeF16C(floats, b.data());
    for (std::size_t i = 0; i < floats.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << std::hex << std::bit_cast<std::uint32_t>(floats[i]);
}

} // namespace
} // namespace vf
