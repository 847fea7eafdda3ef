/*
 * Checks how the embedding model's files are found, downloaded, verified and remembered, and how
 * requests and answers to the worker are encoded. Environment variables steer where the code
 * looks: the cache variables point into a temporary tree, and HF_ENDPOINT sends downloads to a hub
 * on this machine. A download goes into a partial folder named by its commit and counts as the
 * model only once its files match their hashes. Tests therefore look both at what download()
 * returns and at what downloaded() or locate() finds afterwards.
 */
#include "Models/HubModels.h"
#include "TestSupport/LocalModelHub.h"
#include "TestSupport/TempTree.h"
#include "WorkerFormats/ModelFormats.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace vf {
namespace {

using test::kCommit;
using test::LocalHub;
using test::ScopedVariable;

// One byte per file is enough, because finding the model goes by the files' names and not their
// contents.
void lay(test::TempTree& tree, const std::string& folder)
{
    for (const QString& name : HubModel::sentenceEmbedding().files)
        tree.file(folder + "/" + name.toStdString(), "x");
}

TEST(HubModelsTests, FindsTheModelWhereTheHubsClientAndTheProgramPutIt)
{
    test::TempTree tree;
    const std::string hubFolder = "hub/models--sentence-transformers--all-MiniLM-L6-v2";
    lay(tree, hubFolder + "/snapshots/" + kCommit);
    // The reference ends in a newline, which must be gone from the commit before it can name the
    // snapshot folder.
    tree.file(hubFolder + "/refs/main", kCommit + "\n");
    const HubModel& model = HubModel::sentenceEmbedding();
    {
        // HF_HUB_CACHE wins over HF_HOME, which wins over the user's cache folder.
        ScopedVariable cache("HF_HUB_CACHE", tree.path("hub"));
        ScopedVariable home("HF_HOME", tree.path("elsewhere"));
        EXPECT_EQ(HubModels::hubCache(), tree.path("hub"));
        const auto files = HubModels::locate(model);
        ASSERT_TRUE(files);
        EXPECT_EQ(files->commit, kCommit);
        EXPECT_EQ(files->weights, tree.path(hubFolder + "/snapshots/" + kCommit + "/model.safetensors"));
    }
    {
        // HF_HOME names the parent of the hub folder, HF_HUB_CACHE the folder itself; both blocks
        // must arrive at the same place.
        ScopedVariable cache("HF_HUB_CACHE", std::nullopt);
        ScopedVariable home("HF_HOME", tree.root());
        EXPECT_EQ(HubModels::hubCache(), tree.path("hub"));
        EXPECT_TRUE(HubModels::locate(model));
    }
    {
        ScopedVariable cache("HF_HUB_CACHE", std::nullopt);
        ScopedVariable home("HF_HOME", std::nullopt);
        ScopedVariable caches("XDG_CACHE_HOME", tree.path("caches"));
        EXPECT_EQ(HubModels::hubCache(), tree.path("caches/huggingface/hub"));
    }
    // A snapshot that lacks one file, or a reference that is not a commit, is not the model.
    std::filesystem::remove(tree.path(hubFolder + "/snapshots/" + kCommit + "/vocab.txt"));
    EXPECT_FALSE(HubModels::inHubCache(model, tree.path("hub")));
    // Puts vocab.txt back, so that the next refusal can come only from the reference.
    lay(tree, hubFolder + "/snapshots/" + kCommit);
    tree.file(hubFolder + "/refs/main", "main\n");
    EXPECT_FALSE(HubModels::inHubCache(model, tree.path("hub")));
    // A chosen folder holds the files by name and has no commit.
    lay(tree, "chosen");
    const auto chosen = HubModels::inFolder(model, tree.path("chosen"));
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->commit.empty());
    // Without a commit the revision has to come from something else, and it must still be above
    // zero.
    EXPECT_GT(chosen->revision(), 0);
}

TEST(HubModelsTests, RevisionsTellCommitsApart)
{
    ModelFiles a;
    a.commit = kCommit;
    ModelFiles b;
    b.commit = "fedcba9876543210fedcba9876543210fedcba98";
    EXPECT_GT(a.revision(), 0);
    EXPECT_NE(a.revision(), b.revision());
    // A copy gives the same number, so the revision depends on what the files are and not on the
    // object that holds them.
    EXPECT_EQ(a.revision(), ModelFiles(a).revision());
}

// Git hashes a short header with the file's length before its contents, so its hash is not the
// plain SHA-1 of the bytes. The expected values can be made again with the two commands named
// below. A missing file gives an empty string.
TEST(HubModelsTests, HashesAreTheOnesTheHubNamesFilesBy)
{
    test::TempTree tree;
    const std::string path = tree.file("hello", "hello\n");
    // `git hash-object` of the file, and `sha256sum`.
    EXPECT_EQ(HubModels::gitBlobHashOfFile(path), QStringLiteral("ce013625030ba8dba906f756967f9e9ca394464a"));
    EXPECT_EQ(HubModels::sha256OfFile(path),
              QStringLiteral("5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03"));
    EXPECT_TRUE(HubModels::sha256OfFile(tree.path("missing")).isEmpty());
}

TEST(ModelFormatsTests, RequestsAndAnswersRoundTripAndBadOnesAreRefused)
{
    const std::string request = ModelFormats::encodeRequest({"one", "", "thr\xC3\xA9"});
    // An empty text counts like the others, so answers stay in step with the texts they belong to.
    EXPECT_EQ(ModelFormats::requestCount(request.substr(0, ModelFormats::headerSize)), 3u);
    std::string wrong = request.substr(0, ModelFormats::headerSize);
    // One changed byte at the start of the header is enough for a refusal.
    wrong[0] = 'X';
    EXPECT_FALSE(ModelFormats::requestCount(wrong));
    const std::string answer = ModelFormats::encodeAnswer({{0.5f, -1.0f}, {2.0f, 0.25f}}, 2);
    const auto shape = ModelFormats::decodeAnswerHeader(answer.substr(0, ModelFormats::answerHeaderSize));
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->count, 2u);
    // The shape fixes the body's length: two vectors of two floats are 16 bytes. Leaving out the
    // first byte below gives 15, which fits no such shape.
    const auto vectors = ModelFormats::decodeVectors(answer.substr(ModelFormats::answerHeaderSize), *shape);
    EXPECT_EQ(vectors, (std::vector<std::vector<float>> {{0.5f, -1.0f}, {2.0f, 0.25f}}));
    // A body of the wrong length gives nothing, never a partial answer.
    EXPECT_TRUE(ModelFormats::decodeVectors(answer.substr(ModelFormats::answerHeaderSize + 1), *shape).empty());
    // A worker reports its vector length when it is ready; zero is refused, as no vector could
    // have it.
    EXPECT_EQ(ModelFormats::decodeReady(ModelFormats::encodeReady(384)), 384u);
    EXPECT_FALSE(ModelFormats::decodeReady(ModelFormats::encodeReady(0)));
}

TEST(HubDownloadTests, DownloadsCheckedFilesIntoTheModelsFolder)
{
    LocalHub hub;
    // The slash at the end must do no harm; the other tests give the endpoint without one.
    ScopedVariable endpoint("HF_ENDPOINT", hub.endpoint() + "/");
    test::TempTree tree;
    std::vector<HubModels::Progress> seen;
    const auto files = HubModels::download(HubModel::sentenceEmbedding(),
                                           [&](const HubModels::Progress& p) { seen.push_back(p); }, {}, tree.root());
    ASSERT_TRUE(files) << files.error().toStdString();
    EXPECT_EQ(files->commit, kCommit);
    QFile weights(QString::fromStdString(files->weights));
    ASSERT_TRUE(weights.open(QIODevice::ReadOnly));
    EXPECT_EQ(weights.readAll(), hub.file("model.safetensors"));
    const auto found = HubModels::downloaded(HubModel::sentenceEmbedding(), tree.root());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->weights, files->weights);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().completed, seen.back().total);
    // The total covers all three files together, so progress runs once from start to end and not
    // once per file.
    EXPECT_EQ(seen.back().total, qint64(hub.file("config.json").size() + hub.file("vocab.txt").size()
                                          + hub.file("model.safetensors").size()));
    // With nothing left from before, no request asks for a part of a file.
    EXPECT_TRUE(hub.ranges.isEmpty());
}

TEST(HubDownloadTests, ResumesWhatAnEarlierDownloadLeft)
{
    LocalHub hub;
    ScopedVariable endpoint("HF_ENDPOINT", hub.endpoint());
    test::TempTree tree;
    const QByteArray& weights = hub.file("model.safetensors");
    // The folder's name carries the commit, so that leftovers of one commit are not continued with
    // bytes of another. The sample must be longer than 100,000 bytes, or left() would give all of
    // it.
    tree.file("sentence-transformers--all-MiniLM-L6-v2/partial-" + kCommit + "/model.safetensors",
              weights.left(100'000).toStdString());
    const auto files = HubModels::download(HubModel::sentenceEmbedding(), {}, {}, tree.root());
    ASSERT_TRUE(files) << files.error().toStdString();
    // One range request in all: it starts at byte 100000, the first one not yet on disk, and the
    // two small files are fetched whole.
    EXPECT_EQ(hub.ranges, QStringList {QStringLiteral("model.safetensors bytes=100000-")});
    QFile out(QString::fromStdString(files->weights));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), weights);
}

TEST(HubDownloadTests, AFileThatDoesNotMatchItsHashIsRemovedAndNotUsed)
{
    for (const QString& name : {QStringLiteral("model.safetensors"), QStringLiteral("vocab.txt")}) {
        // A new hub and tree for each name, so the first damaged file can't be what stops the
        // second download.
        LocalHub hub;
        ScopedVariable endpoint("HF_ENDPOINT", hub.endpoint());
        test::TempTree tree;
        QByteArray changed = hub.file(name);
        // One bit changes and the length stays the same, so a check of sizes would not notice.
        changed[changed.size() - 2] = changed[changed.size() - 2] ^ 1;
        hub.served[name] = changed;
        const auto files = HubModels::download(HubModel::sentenceEmbedding(), {}, {}, tree.root());
        ASSERT_FALSE(files) << name.toStdString();
        EXPECT_EQ(files.error(), QStringLiteral("The downloaded file “%1” didn’t match the model hub’s hash and was removed.").arg(name));
        // If the bad file stayed here, a later download would take it for a part to resume and
        // never get a matching hash.
        EXPECT_FALSE(std::filesystem::exists(tree.path("sentence-transformers--all-MiniLM-L6-v2/partial-" + kCommit + "/"
                                                       + name.toStdString())));
        EXPECT_FALSE(HubModels::downloaded(HubModel::sentenceEmbedding(), tree.root()));
    }
}

TEST(HubDownloadTests, AnUnreachableHubIsToldAndNothingIsKept)
{
    // Listening once makes the system pick a free port; after close() nothing answers there and
    // the connection is refused. The port has to be read before closing.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const std::string endpointText = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    ScopedVariable endpoint("HF_ENDPOINT", endpointText);
    test::TempTree tree;
    const auto files = HubModels::download(HubModel::sentenceEmbedding(), {}, {}, tree.root());
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().startsWith(QStringLiteral("The model couldn’t be downloaded: "))) << files.error().toStdString();
    EXPECT_FALSE(HubModels::downloaded(HubModel::sentenceEmbedding(), tree.root()));
}

} // namespace
} // namespace vf

namespace vf {
namespace {

TEST(HubModelsTests, AChosenFolderIsRememberedOnlyWhenItHoldsTheModel)
{
    test::TempTree tree;
    // Points the cache at a folder that doesn't exist, so a copy of the model on the tester's own
    // machine can't satisfy locate().
    test::ScopedVariable cache("HF_HUB_CACHE", tree.path("no-hub"));
    const HubModel& model = HubModel::sentenceEmbedding();
    const std::string models = tree.path("Models");
    tree.file("partial/config.json", "{}");
    // choose() returns the message to show when it refuses and nothing when it accepts, so a false
    // result further down means success.
    const std::optional<QString> refused = HubModels::choose(model, tree.path("partial"), models);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QStringLiteral("The folder doesn’t hold the model’s files (config.json, vocab.txt, model.safetensors)."));
    EXPECT_FALSE(HubModels::locate(model, models));
    for (const QString& name : model.files)
        tree.file("mine/" + name.toStdString(), "x");
    EXPECT_FALSE(HubModels::choose(model, tree.path("mine"), models));
    const auto files = HubModels::locate(model, models);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->weights, tree.path("mine/model.safetensors"));
    EXPECT_TRUE(files->commit.empty());
    EXPECT_GT(HubModels::bytesOf(*files), 0);
    // A folder that no longer holds the files is no longer the model.
    std::filesystem::remove(tree.path("mine/vocab.txt"));
    // The choice is still remembered, but locate() looks into the folder again instead of relying
    // on the earlier check.
    EXPECT_FALSE(HubModels::locate(model, models));
}

} // namespace
} // namespace vf
