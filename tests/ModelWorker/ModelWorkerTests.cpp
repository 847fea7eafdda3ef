/*
 * Checks the model worker from its parts up to the running process: reading weight files, cutting
 * text into tokens and turning sentences into vectors. The first tests build small files and
 * vocabularies in memory. The later ones share a fixture that gets the real model's files, and
 * skip when it can't. Those tests hand the files to an EmbeddingWorker and embed once before
 * asking for its process identifier, which they use to kill the process or to look at it through
 * /proc.
 */
#include "ModelWorker/SafeTensors.h"
#include "ModelWorker/WordPiece.h"
#include "Models/EmbeddingWorker.h"
#include "TestSupport/SentenceModelFiles.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vf {
namespace {

// Puts eight bytes of header length, lowest byte first, before the header and the data; a two-byte
// header gives 02 and seven zeros. Nothing is checked, so broken headers pass through to the
// parser.
std::string safetensors(const std::string& header, const std::string& data)
{
    std::string out;
    const std::uint64_t length = header.size();
    for (int i = 0; i < 8; ++i)
        out.push_back(char((length >> (8 * i)) & 0xFF));
    return out + header + data;
}

// Copies each float's four bytes as the machine holds them, which is the file's order on a
// little-endian machine.
std::string floats(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

std::optional<SafeTensors> parse(const std::string& bytes)
{
    return SafeTensors::parse(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
}

TEST(SafeTensorsTests, ReadsTensorsOfEachFloatType)
{
    // 1.0 and -2.5 as halves (0x3C00, 0xC100) and as bfloat16 (0x3F80, 0xC020).
    const std::string data = floats({0.5f, 3.0f}) + std::string("\x00\x3C\x00\xC1", 4) + std::string("\x80\x3F\x20\xC0", 4);
    // Offsets count from the start of the data, not of the file: two F32 fill 0 to 8, two halves 8
    // to 12 and two bfloat16 12 to 16.
    const std::string bytes = safetensors(
        R"({"__metadata__":{"format":"pt"},"a":{"dtype":"F32","shape":[2],"data_offsets":[0,8]},)"
        R"("h":{"dtype":"F16","shape":[1,2],"data_offsets":[8,12]},"b":{"dtype":"BF16","shape":[2],"data_offsets":[12,16]},)"
        R"("ids":{"dtype":"I64","shape":[0],"data_offsets":[16,16]}})",
        data);
    const auto tensors = parse(bytes);
    ASSERT_TRUE(tensors);
    // Four tensors are named and three are kept: the I64 one is passed over without refusing the
    // file.
    EXPECT_EQ(tensors->tensors().size(), 3u);
    EXPECT_EQ(tensors->find("a")->floats(), (std::vector<float> {0.5f, 3.0f}));
    EXPECT_EQ(tensors->find("h")->shape, (std::vector<std::int64_t> {1, 2}));
    EXPECT_EQ(tensors->find("h")->floats(), (std::vector<float> {1.0f, -2.5f}));
    EXPECT_EQ(tensors->find("b")->floats(), (std::vector<float> {1.0f, -2.5f}));
    EXPECT_EQ(tensors->find("ids"), nullptr);
}

TEST(SafeTensorsTests, RefusesInconsistentFiles)
{
    const std::string eight = floats({1.0f, 2.0f});
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string longHeader = safetensors("{}", "");
    // The stated length goes from 2 to 255, with two bytes behind it.
    longHeader[0] = char(0xFF);
    // The range cases each upset one relation. [4,12] is the right 8 bytes for two floats but ends
    // past the 8 present; shape [3] needs 12 bytes and is given 8.
    const Case cases[] = {
        {"shorter than the header length", std::string("\x02\x00\x00", 3)},
        {"header longer than the file", longHeader},
        {"header not JSON", safetensors("{\"a\":", eight)},
        {"range past the data", safetensors(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", eight)},
        {"range of the wrong size", safetensors(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", eight)},
        {"range backwards", safetensors(R"({"a":{"dtype":"F32","shape":[0],"data_offsets":[8,0]}})", eight)},
        {"negative dimension", safetensors(R"({"a":{"dtype":"F32","shape":[-2],"data_offsets":[0,8]}})", eight)},
        {"one offset", safetensors(R"({"a":{"dtype":"F32","shape":[2],"data_offsets":[8]}})", eight)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parse(c.bytes)) << c.what;
}

// A vocabulary of the special tokens and a few pieces, in the layout of vocab.txt.
std::optional<WordPiece> smallVocabulary()
{
    // A token's id is its line number from zero, so [PAD] is 0, hello is 4 and ##able is 17.
    // Inserting a line shifts the ids expected below.
    return WordPiece::fromVocabulary("[PAD]\n[UNK]\n[CLS]\n[SEP]\nhello\n,\nworld\n!\nin\n##vo\n##ice\ncafe\n中\n文\n"
                                     "un\n##a\n##ff\n##able\n");
}

TEST(WordPieceTests, CutsTextAsTheUncasedTokenizer)
{
    const auto vocabulary = smallVocabulary();
    ASSERT_TRUE(vocabulary);
    struct Case {
        QString text;
        std::vector<std::int64_t> ids;
    };
    // Ids start with 2 for [CLS] and end with 3 for [SEP], even for empty text. "hellox" begins
    // with the piece hello, but no piece matches the x, so the whole word becomes 1 and no 4 is
    // left over.
    const Case cases[] = {
        {QStringLiteral("Hello, World!"), {2, 4, 5, 6, 7, 3}},
        // Accents go with their marks; lower case first.
        {QStringLiteral("CAFÉ"), {2, 11, 3}},
        // Longest pieces first, "##" inside a word.
        {QStringLiteral("invoice"), {2, 8, 9, 10, 3}},
        {QStringLiteral("unaffable"), {2, 14, 15, 16, 17, 3}},
        // Ideographs stand alone; controls and invisible format characters are dropped.
        {QStringLiteral("中文"), {2, 12, 13, 3}},
        {QString::fromUtf8("\x01hel\u200blo\tworld"), {2, 4, 6, 3}},
        // A word without pieces, or one too long, is one unknown token.
        {QStringLiteral("hellox world"), {2, 1, 6, 3}},
        {QString(101, QLatin1Char('a')), {2, 1, 3}},
        {QString(), {2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vocabulary->encode(c.text, 256), c.ids) << c.text.toStdString();
}

TEST(WordPieceTests, KeepsWithinTheTokenLimit)
{
    const auto vocabulary = smallVocabulary();
    ASSERT_TRUE(vocabulary);
    QStringList words;
    for (int i = 0; i < 300; ++i)
        words << QStringLiteral("invoice");
    // The limit counts the two markers: 8 leaves room for six of the 900 pieces, and [SEP] still
    // closes the list.
    const std::vector<std::int64_t> ids = vocabulary->encode(words.join(QLatin1Char(' ')), 8);
    EXPECT_EQ(ids, (std::vector<std::int64_t> {2, 8, 9, 10, 8, 9, 10, 3}));
    EXPECT_FALSE(WordPiece::fromVocabulary("[PAD]\nhello\n[SEP]\n[UNK]\n")) << "no [CLS]";
}

class RealModelTests : public ::testing::Test {
protected:
    // A skip in SetUp() keeps the test's body from running, so the bodies can take the files as
    // present.
    void SetUp() override
    {
        auto found = test::sentenceModelFiles();
        if (!found)
            GTEST_SKIP() << "the model hub can't be reached: " << found.error().toStdString();
        files = *found;
    }

    // A plain dot product, equal to the cosine only for vectors of length one. The test below
    // checks that length by comparing each vector with itself.
    static float cosine(const std::vector<float>& a, const std::vector<float>& b)
    {
        float sum = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            sum += a[i] * b[i];
        return sum;
    }

    ModelFiles files;
};

// The model card's own example, with the similarities its publisher shows for it.
TEST_F(RealModelTests, SentenceVectorsMatchTheModelsPublishedSimilarities)
{
    EmbeddingWorker worker(files, VF_MODEL_WORKER);
    const auto vectors = worker.embed({"That is a happy person", "That is a happy dog", "That is a very happy person",
                                       "Today is a sunny day"});
    ASSERT_TRUE(vectors);
    ASSERT_EQ(vectors->size(), 4u);
    EXPECT_EQ(worker.dimension(), 384);
    for (const auto& vector : *vectors) {
        ASSERT_EQ(vector.size(), 384u);
        EXPECT_NEAR(cosine(vector, vector), 1.0f, 1e-4f);
    }
    EXPECT_NEAR(cosine((*vectors)[0], (*vectors)[1]), 0.695f, 0.01f);
    EXPECT_NEAR(cosine((*vectors)[0], (*vectors)[2]), 0.943f, 0.01f);
    EXPECT_NEAR(cosine((*vectors)[0], (*vectors)[3]), 0.257f, 0.01f);
    // Batched or alone, a text gets the same vector.
    const auto alone = worker.embed({"Today is a sunny day"});
    ASSERT_TRUE(alone);
    EXPECT_NEAR(cosine(alone->front(), (*vectors)[3]), 1.0f, 1e-4f);
}

TEST_F(RealModelTests, AWorkerThatDiedIsStartedAgain)
{
    EmbeddingWorker worker(files, VF_MODEL_WORKER);
    ASSERT_TRUE(worker.embed({"first"}));
    const int pid = worker.processIdentifier();
    ASSERT_GT(pid, 0);
    // SIGKILL can't be caught, so the process has no chance to say goodbye; the next embed() must
    // cope with a worker that is simply gone.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto again = worker.embed({"second"});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->front().size(), 384u);
    EXPECT_NE(worker.processIdentifier(), pid);
}

TEST_F(RealModelTests, DamagedWeightsGiveNoVectors)
{
    test::TempTree tree;
    ModelFiles damaged = files;
    // The file is consistent in itself, one float in four bytes, but its single tensor is not the
    // model's weights. The second worker gets a path where no file exists.
    damaged.weights = tree.file("model.safetensors", safetensors(R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})",
                                                                 floats({1.0f})));
    EmbeddingWorker worker(damaged, VF_MODEL_WORKER);
    EXPECT_FALSE(worker.embed({"anything"}));
    damaged.weights = tree.path("missing.safetensors");
    EmbeddingWorker missing(damaged, VF_MODEL_WORKER);
    EXPECT_FALSE(missing.embed({"anything"}));
}

std::string statusLine(int pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so that "Seccomp" doesn't also find "Seccomp_filters". A
        // missing key or a process that has ended gives an empty string.
        if (line.rfind(key + ":", 0) == 0) {
            std::string value = line.substr(key.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return {};
}

// From inside: no socket of any family, no file by path (not even /proc), no new process; the
// descriptors it was handed still read. From outside: the kernel reports the filter and no new
// privileges.
TEST_F(RealModelTests, TheWorkerHasNoNetworkAndNoFilesButItsDescriptors)
{
    EmbeddingWorker worker(files, VF_HOOKED_MODEL_WORKER);
    const auto probed = worker.embed({"%VF-PROBE"});
    ASSERT_TRUE(probed);
    const std::vector<float>& refused = probed->front();
    const char* attempts[] = {"IPv4 socket", "IPv6 socket", "Unix socket", "open /etc/passwd",
                              "openat /proc/self/status", "open /", "fork", "read its own descriptor"};
    // The probe's vector holds one number per attempt in the order of this list, so the two must
    // change together. 1 means the attempt went as wanted: refused for the first seven, successful
    // for the read.
    for (std::size_t i = 0; i < std::size(attempts); ++i)
        EXPECT_EQ(refused[i], 1.0f) << attempts[i];
    const int pid = worker.processIdentifier();
    ASSERT_GT(pid, 0);
    // Mode 2 is a seccomp filter; 0 would be none.
    EXPECT_EQ(statusLine(pid, "Seccomp"), "2");
    EXPECT_EQ(statusLine(pid, "NoNewPrivs"), "1");
    // The worker holds only what it was given: standard input, output, error and the three files.
    std::vector<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        descriptors.push_back(entry.path().filename().string());
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_LE(descriptors.size(), 8u) << "statm and the files it was handed, nothing it opened itself";
    for (const std::string fd : {"3", "4", "5"}) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + fd, error);
        EXPECT_FALSE(error) << fd;
        // /proc shows the file a descriptor really has open, while a path in the hub's cache may
        // be a link to it. canonical() resolves the expected path so the two can be compared.
        EXPECT_TRUE(target == std::filesystem::canonical(fd == "3" ? files.configuration
                                                         : fd == "4" ? files.vocabulary : files.weights))
            << fd << " is " << target;
    }
}

} // namespace
} // namespace vf
