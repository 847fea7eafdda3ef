#include "Browser/DirectoryReader.h"
#include "TestSupport/NoApplications.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "TestSupport/BatchRecorder.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::BatchLog;
using test::makeFiles;
using test::recorder;
using test::runTask;
using test::TempTree;

using test::kNoApplications;

TEST(DirectoryReaderLive, PreviewReadsUpToFiftyThousandEntries)
{
    TempTree tree;
    const std::string folder = tree.folder("many");
    makeFiles(folder, DirectoryReader::kPreviewLimit);
    const DirectoryReader reader {CopyProviders()};
    const Listing listing = runTask(reader.previewRead(URL::fileURL(folder), false, kNoApplications, {}),
                                    std::chrono::seconds(120));
    EXPECT_EQ(listing.entries.size(), 50'000u);

    makeFiles(folder, 1, DirectoryReader::kPreviewLimit);
    try {
        runTask(reader.previewRead(URL::fileURL(folder), false, kNoApplications, {}), std::chrono::seconds(120));
        ADD_FAILURE() << "50,001 entries were read for a preview";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::tooLarge);
    }
    const Listing whole = runTask(reader.read(URL::fileURL(folder), false, kNoApplications, {}),
                                  std::chrono::seconds(120));
    EXPECT_EQ(whole.entries.size(), 50'001u) << "a whole read has no limit";
}

TEST(DirectoryReaderLive, ReadsBatchesThroughTheLoader)
{
    TempTree tree;
    const std::string folder = tree.folder("items");
    makeFiles(folder, 300);
    const DirectoryReader reader {CopyProviders()};
    auto log = std::make_shared<BatchLog>();
    runTask(reader.readBatches(URL::fileURL(folder), false, kNoApplications, recorder(log), {}));
    EXPECT_EQ(log->sizes(), (std::vector<std::size_t> {256, 44}));
    EXPECT_TRUE(log->batches.back().complete);
}

TEST(DirectoryReaderLive, InvalidateReachesOnlyTheProviderHoldingTheFolder)
{
    TempTree tree;
    auto provider = std::make_shared<test::FakeCopyProvider>(tree.path("copy"));
    const DirectoryReader reader {CopyProviders({provider}, nullptr)};
    runTask(reader.invalidate(URL::fileURL(tree.path("local"))));
    EXPECT_TRUE(provider->invalidated.empty());
    runTask(reader.invalidate(URL::fileURL(tree.path("copy/server/docs"))));
    ASSERT_EQ(provider->invalidated.size(), 1u);
    EXPECT_EQ(provider->invalidated[0].path(), tree.path("copy/server/docs"));
}

struct FakeListing {
    int calls = 0;
    bool fails = false;
    std::vector<URL> invalidated;
};

QCoro::Task<Listing> fakeListing(std::shared_ptr<FakeListing> state, URL folder, bool, ApplicationsFolders, CancelToken)
{
    ++state->calls;
    if (state->fails)
        throw PosixError(EIO);
    std::vector<FileEntry> entries;
    for (int i = 0; i < 3; ++i) {
        entries.emplace_back(folder.appendingPathComponent("item" + std::to_string(i)), "item" + std::to_string(i),
                             false, false, false, false, false, 1, std::nullopt, std::nullopt, std::nullopt,
                             QStringLiteral("Document"), std::nullopt, std::nullopt);
    }
    co_return Listing {folder, std::move(entries)};
}

QCoro::Task<void> fakeInvalidate(std::shared_ptr<FakeListing> state, URL folder)
{
    state->invalidated.push_back(std::move(folder));
    co_return;
}

DirectoryReader madeReader(const std::shared_ptr<FakeListing>& state, DirectoryReader::BatchesFunction batches = {})
{
    return DirectoryReader(
        [state](URL folder) { return fakeInvalidate(state, std::move(folder)); },
        [state](URL folder, bool showHidden, ApplicationsFolders applications, CancelToken token) {
            return fakeListing(state, std::move(folder), showHidden, std::move(applications), std::move(token));
        },
        std::move(batches));
}

TEST(DirectoryReaderMade, WithoutBatchesTheListingIsOneCompleteBatch)
{
    auto state = std::make_shared<FakeListing>();
    const DirectoryReader reader = madeReader(state);
    auto log = std::make_shared<BatchLog>();
    runTask(reader.readBatches(URL::fileURL("/shown"), false, kNoApplications, recorder(log), {}));
    ASSERT_EQ(log->batches.size(), 1u);
    EXPECT_TRUE(log->batches[0].complete);
    EXPECT_EQ(log->batches[0].folder.path(), "/shown");
    EXPECT_EQ(log->batches[0].entries.size(), 3u);

    EXPECT_EQ(runTask(reader.read(URL::fileURL("/a"), false, kNoApplications, {})).entries.size(), 3u);
    EXPECT_EQ(runTask(reader.previewRead(URL::fileURL("/a"), false, kNoApplications, {})).entries.size(), 3u);
    EXPECT_EQ(state->calls, 3);
    runTask(reader.invalidate(URL::fileURL("/a")));
    ASSERT_EQ(state->invalidated.size(), 1u);
}

TEST(DirectoryReaderMade, AFailedListingNeverReachesTheReceiver)
{
    auto state = std::make_shared<FakeListing>();
    state->fails = true;
    const DirectoryReader reader = madeReader(state);
    auto log = std::make_shared<BatchLog>();
    try {
        runTask(reader.readBatches(URL::fileURL("/shown"), false, kNoApplications, recorder(log), {}));
        ADD_FAILURE() << "the failure was lost";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EIO);
    }
    EXPECT_TRUE(log->batches.empty());
}

QCoro::Task<void> refusingReceiver(DirectoryLoader::Batch)
{
    throw PosixError(ECANCELED);
    co_return;
}

TEST(DirectoryReaderMade, TheReceiversFailurePropagates)
{
    auto state = std::make_shared<FakeListing>();
    const DirectoryReader reader = madeReader(state);
    const DirectoryLoader::Receive receive = refusingReceiver;
    try {
        runTask(reader.readBatches(URL::fileURL("/shown"), false, kNoApplications, receive, {}));
        ADD_FAILURE() << "the receiver's failure was lost";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ECANCELED);
    }
}

QCoro::Task<void> ownBatches(std::shared_ptr<int> calls, DirectoryLoader::Receive receive)
{
    ++*calls;
    DirectoryLoader::Batch batch {URL::fileURL("/own"), {}, true};
    co_await receive(std::move(batch));
}

TEST(DirectoryReaderMade, GivenBatchesAreUsed)
{
    auto state = std::make_shared<FakeListing>();
    auto calls = std::make_shared<int>(0);
    const DirectoryReader reader = madeReader(
        state, [calls](URL, bool, ApplicationsFolders, DirectoryLoader::Receive receive, CancelToken) {
            return ownBatches(calls, std::move(receive));
        });
    auto log = std::make_shared<BatchLog>();
    runTask(reader.readBatches(URL::fileURL("/shown"), false, kNoApplications, recorder(log), {}));
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(state->calls, 0);
    ASSERT_EQ(log->batches.size(), 1u);
    EXPECT_EQ(log->batches[0].folder.path(), "/own");
}

} // namespace
} // namespace vf
