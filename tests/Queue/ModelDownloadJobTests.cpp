// The model download as a job of the transfers list, against a hub on loopback: its title and
// progress, its end with the checked files, and a stop that keeps what arrived.
#include "Queue/ModelDownloadJob.h"
#include "QueueFixture.h"
#include "TestSupport/LocalModelHub.h"

#include <QFile>
#include <QLocale>

#include <chrono>
#include <filesystem>

using namespace std::chrono_literals;

namespace vf {
namespace {

// Progress text holds formatted sizes such as "146.5 kB", which depend on the default locale. That
// locale belongs to the whole process, so it is fixed to US English for each test and set to the C
// locale afterwards.
class ModelDownloadJobTest : public test::QueueFixture {
protected:
    ModelDownloadJobTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~ModelDownloadJobTest() override { QLocale::setDefault(QLocale::c()); }

    // Must stand before the variable below, whose initialiser asks the hub for its endpoint.
    // Destruction runs the other way, so the variable is restored while the hub still exists.
    test::LocalHub hub;
    test::ScopedVariable endpoint {"HF_ENDPOINT", hub.endpoint()};
    std::string folder = tree.path("Models");
};

TEST_F(ModelDownloadJobTest, ADownloadShowsItsProgressAndEndsWithTheCheckedFiles)
{
    // Stays empty unless the callback runs, which tells a missing delivery from one with empty
    // contents.
    std::optional<ModelFiles> delivered;
    auto job = std::make_shared<ModelDownloadJob>(HubModel::sentenceEmbedding(), folder,
                                                  [&](const ModelFiles& files) { delivered = files; });
    queue.add(job);
    EXPECT_EQ(job->title(), QStringLiteral("Downloading “all-MiniLM-L6-v2”"));
    job->start();
    EXPECT_TRUE(isActive(job->state()));
    ASSERT_TRUE(test::waitUntil([&] { return !isActive(job->state()); }, 30s));
    EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    EXPECT_EQ(job->title(), QStringLiteral("Downloaded “all-MiniLM-L6-v2”"));
    EXPECT_EQ(job->fractionCompleted(), 1.0);
    EXPECT_EQ(job->statusText(), QStringLiteral("Done"));
    // The total covers the two small files as well as the weights.
    const double total = double(hub.file("config.json").size() + hub.file("vocab.txt").size()
                                + hub.file("model.safetensors").size());
    EXPECT_EQ(job->totalWork(), total);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->commit, test::kCommit);
    EXPECT_TRUE(HubModels::downloaded(HubModel::sentenceEmbedding(), folder));
}

TEST_F(ModelDownloadJobTest, AStoppedDownloadKeepsWhatArrivedForTheNextOne)
{
    hub.stallWeights = true;
    bool delivered = false;
    auto job = std::make_shared<ModelDownloadJob>(HubModel::sentenceEmbedding(), folder,
                                                  [&](const ModelFiles&) { delivered = true; });
    queue.add(job);
    job->start();
    const std::string partial = folder + "/sentence-transformers--all-MiniLM-L6-v2/partial-" + test::kCommit
        + "/model.safetensors";
    const auto half = hub.file("model.safetensors").size() / 2;
    // The first half has arrived, and the status says how much of the whole that is.
    ASSERT_TRUE(test::waitUntil([&] {
        // With an error code, file_size() reports a missing file through the code instead of
        // throwing, so polling simply goes on until the partial file appears and has grown to
        // half.
        std::error_code error;
        return std::filesystem::file_size(partial, error) == std::uintmax_t(half) && !error;
    }, 30s));
    // A wait of its own, because the bytes can be on disk before the job's status shows them.
    EXPECT_TRUE(test::waitUntil([&] { return job->statusText() == QStringLiteral("146.5 kB of 293.0 kB"); }, 30s))
        << job->statusText().toStdString();
    // The small files count towards the whole too, so the share is near a half but need not be
    // exactly 0.5. For the shown text, 146.5 of 293.0 gives 0.5.
    EXPECT_NEAR(*job->fractionCompleted(), 0.5, 0.01);
    ASSERT_TRUE(job->canCancel());
    job->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !isActive(job->state()); }, 30s));
    EXPECT_EQ(job->state(), TransferState::cancelled);
    EXPECT_EQ(job->statusText(), QStringLiteral("Stopped"));
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(HubModels::downloaded(HubModel::sentenceEmbedding(), folder));
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(partial, error), std::uintmax_t(half)) << "kept to resume";

    // The next download asks only for the rest.
    hub.stallWeights = false;
    auto again = std::make_shared<ModelDownloadJob>(HubModel::sentenceEmbedding(), folder);
    queue.add(again);
    again->start();
    ASSERT_TRUE(test::waitUntil([&] { return !isActive(again->state()); }, 30s));
    EXPECT_EQ(again->state(), TransferState::finished) << again->statusText().toStdString();
    // With 1000 bytes kept, the entry would read "bytes=1000-": from the first missing byte to the
    // end. Exactly one entry also means that the first, stopped download asked for no range.
    EXPECT_EQ(hub.ranges, QStringList {QStringLiteral("model.safetensors bytes=%1-").arg(half)});
}

TEST_F(ModelDownloadJobTest, AFailedDownloadSaysWhy)
{
    // Changing one byte keeps the length, so a comparison of sizes would still pass and only the
    // hash can tell the difference.
    QByteArray changed = hub.file("vocab.txt");
    changed[0] = 'X';
    hub.served[QStringLiteral("vocab.txt")] = changed;
    auto job = std::make_shared<ModelDownloadJob>(HubModel::sentenceEmbedding(), folder);
    queue.add(job);
    job->start();
    ASSERT_TRUE(test::waitUntil([&] { return !isActive(job->state()); }, 30s));
    EXPECT_EQ(job->state(), TransferState::failed);
    EXPECT_EQ(job->statusText(),
              QStringLiteral("The downloaded file “vocab.txt” didn’t match the model hub’s hash and was removed."));
    EXPECT_EQ(job->failureSummary(), job->statusText());
}

} // namespace
} // namespace vf
