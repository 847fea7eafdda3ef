/*
 * Drives a MediaInfoLoader with reads that finish only when the test answers them, so a test
 * decides how many are in flight and in what order results arrive. Requests go in through the
 * fixture's loader, a read begins on a later turn of the event queue, and its result shows up in
 * the loader's cache and in the recorded updates. A test must therefore run the queue, with settle
 * or waitUntil, between acting and checking what a read did. The last test swaps the held reads
 * for the real reader and a real file.
 */
#include "Browser/MediaInfoLoader.h"
#include "MediaFixtures.h"
#include "PaneModelFixtures.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

struct LoaderTest : testing::Test {
    std::shared_ptr<HeldReads> reads = std::make_shared<HeldReads>();
    std::shared_ptr<PlaceholderProvider> provider = std::make_shared<PlaceholderProvider>("/copy");
    // Built from the two members above, so it must stay declared after them. The lambda holds its
    // own pointer to the reads, so they don't depend on the loader's lifetime.
    std::unique_ptr<MediaInfoLoader> loader = std::make_unique<MediaInfoLoader>(
        CopyProviders({provider}, nullptr), [r = reads](FileEntry e, CancelToken) { return heldRead(r, std::move(e)); });
    std::vector<std::string> updates;

    LoaderTest()
    {
        loader->onUpdate = [this](const FileEntry& e) { updates.push_back(e.url().lastPathComponent()); };
    }
    // Reads left waiting are answered, so that their frames end with the test.
    ~LoaderTest() override
    {
        // A test may have released the loader already. Cancelling comes first so that the answers
        // given below are dropped and not reported as updates.
        if (loader)
            loader->cancelPending();
        for (std::size_t i = 0; i < reads->shots.size(); ++i)
            if (!reads->shots[i]->isAnswered())
                reads->answer(i);
        // The answered reads resume on later turns, so those turns have to run while the members
        // still exist.
        settle();
    }
    // A read starts on the turn after its request, and its answer is taken on the turn after it
    // comes, which may start the next one on the turn after that.
    void settle() { EXPECT_TRUE(drainQueued(3)); }
};

TEST_F(LoaderTest, FourReadsAtOnceThenTheNewestWaitingFirst)
{
    // Requests 1 to 4 fill the four slots in order and 5 to 10 wait. Each answer then frees one
    // slot, which goes to the latest request still waiting: 10 first, then 9.
    for (int i = 1; i <= 10; ++i)
        loader->request(typedFile("/d/" + std::to_string(i)));
    settle();
    EXPECT_EQ(reads->started, std::vector<std::string>({"1", "2", "3", "4"}));
    EXPECT_EQ(loader->runningCount(), 4u);
    reads->answer(0, MediaInfo{10, 20, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return reads->started.size() == 5; }));
    EXPECT_EQ(reads->started.back(), "10");
    // The entry is built afresh here, so the lookup goes by the entry's values and not by the
    // object that was requested.
    EXPECT_EQ(loader->cached(typedFile("/d/1")), (MediaInfo{10, 20, std::nullopt}));
    EXPECT_EQ(updates, std::vector<std::string>({"1"}));
    reads->answer(1);
    ASSERT_TRUE(waitUntil([&] { return reads->started.size() == 6; }));
    EXPECT_EQ(reads->started.back(), "9");
    EXPECT_EQ(loader->runningCount(), 4u);
}

TEST_F(LoaderTest, AnEmptyResultIsCachedAndNeverReadAgain)
{
    const FileEntry entry = typedFile("/d/a.png");
    loader->request(entry);
    loader->request(entry);
    settle();
    ASSERT_EQ(reads->started.size(), 1u) << "a queued or running entry is not read twice";
    // No value means that no result is held yet, while an empty MediaInfo means the file was read
    // and gave nothing. Only the second stops a new read.
    EXPECT_EQ(loader->cached(entry), std::nullopt);
    reads->answer(0);
    ASSERT_TRUE(waitUntil([&] { return loader->cached(entry).has_value(); }));
    EXPECT_EQ(loader->cached(entry), MediaInfo{});
    loader->request(entry);
    settle();
    EXPECT_EQ(reads->started.size(), 1u);
}

TEST_F(LoaderTest, EntriesThatDoNotQualifyAreNeverRead)
{
    // Each entry has one thing against it: a folder, a symlink, no content type, a text type, and
    // an image that is a placeholder.
    const FileEntry entries[] = {folder("/d/f"), typedFile("/d/link.png", "image/png", true), typedFile("/d/none", ""),
                                 typedFile("/d/text.txt", "text/plain"), typedFile("/copy/p.png")};
    provider->placeholders.insert("/copy/p.png");
    for (const FileEntry& e : entries) {
        loader->request(e);
        EXPECT_EQ(loader->cached(e), std::nullopt);
    }
    loader->request(typedFile("/d/song.mp3", "audio/mpeg"));
    loader->request(typedFile("/d/film.mp4", "video/mp4"));
    // The queue runs only now, after all seven requests, so the exact list below also proves that
    // none of the first five was started.
    settle();
    EXPECT_EQ(reads->started, std::vector<std::string>({"song.mp3", "film.mp4"}));
}

TEST_F(LoaderTest, CancelPendingEmptiesTheCacheAndDropsReadsInFlight)
{
    const FileEntry done = typedFile("/d/done.png");
    loader->request(done);
    settle();
    reads->answer(0, MediaInfo{1, 1, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return loader->cached(done).has_value(); }));
    loader->request(typedFile("/d/a.png"));
    loader->request(typedFile("/d/b.png"));
    settle();
    loader->cancelPending();
    EXPECT_EQ(loader->cached(done), std::nullopt);
    EXPECT_EQ(loader->runningCount(), 0u);
    // Shots are numbered by start order, so 1 and 2 are a.png and b.png, both cancelled while
    // running. Their late answers must reach neither the updates nor the cache.
    reads->answer(1, MediaInfo{2, 2, std::nullopt});
    reads->answer(2, MediaInfo{3, 3, std::nullopt});
    settle();
    EXPECT_EQ(updates, std::vector<std::string>({"done.png"}));
    EXPECT_EQ(loader->cached(typedFile("/d/a.png")), std::nullopt);
}

TEST_F(LoaderTest, AnEntryThatBecomesAPlaceholderFreesItsSlotAtOnce)
{
    for (const char* name : {"1", "2", "3", "4", "5"})
        loader->request(typedFile(std::string("/copy/") + name));
    settle();
    ASSERT_EQ(reads->started.size(), 4u);
    provider->placeholders.insert("/copy/2");
    // Changing the set tells the loader nothing; this lookup is where it can find out that the
    // entry is now a placeholder. The slot comes free with no read answered, which lets 5 start.
    EXPECT_EQ(loader->cached(typedFile("/copy/2")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return reads->started.size() == 5; }));
    EXPECT_EQ(reads->started.back(), "5");
    reads->answer(1, MediaInfo{7, 7, std::nullopt});
    settle();
    EXPECT_TRUE(updates.empty()) << "the cancelled read's result is dropped";
}

TEST_F(LoaderTest, ReleasingTheLoaderWhileReadsRunCallsNothingBack)
{
    loader->request(typedFile("/d/a.png"));
    settle();
    loader.reset();
    reads->answer(0, MediaInfo{1, 1, std::nullopt});
    settle();
    EXPECT_TRUE(updates.empty());
}

TEST_F(LoaderTest, AChangedEntryIsADifferentKey)
{
    const FileEntry before = typedFile("/d/a.png");
    loader->request(before);
    settle();
    reads->answer(0, MediaInfo{1, 1, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return loader->cached(before).has_value(); }));
    const URL url = URL::fileURL("/d/a.png");
    // Same path, name and type as before; only the number differs, 99 against the 1 that typedFile
    // gives. That is enough for a second read, and the first result stays under its own key.
    const FileEntry after(url, "a.png", false, false, false, false, false, 99, std::nullopt, std::nullopt, std::nullopt,
                          QStringLiteral("Image"), before.contentType(), std::nullopt);
    loader->request(after);
    settle();
    EXPECT_EQ(reads->started.size(), 2u);
    EXPECT_TRUE(loader->cached(before).has_value());
}

TEST_F(LoaderTest, AReadNoLongerWantedHasItsTokenCancelled)
{
    auto tokens = std::make_shared<std::vector<CancelToken>>();
    loader = std::make_unique<MediaInfoLoader>(CopyProviders({provider}, nullptr),
                                               [r = reads, tokens](FileEntry e, CancelToken token) {
                                                   // The stored copy shares its state with the loader's
                                                   // token, so the cancellation can be seen from here.
                                                   tokens->push_back(token);
                                                   return heldRead(r, std::move(e));
                                               });
    loader->request(typedFile("/d/a.mp4", "video/mp4"));
    ASSERT_TRUE(waitUntil([&] { return tokens->size() == 1; }));
    EXPECT_FALSE(tokens->at(0).isCancelled());
    loader->cancelPending();
    EXPECT_TRUE(tokens->at(0).isCancelled());
}

// The loader's own reader is the real one: a sound made by ffmpeg gets its playing time.
TEST_F(LoaderTest, TheDefaultReaderReadsTheFile)
{
    const std::string ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
    if (ffmpeg.empty())
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    TempTree tree;
    const std::string sound = tree.path("tone.wav");
    ASSERT_TRUE(runQuietly({ffmpeg, "-nostdin", "-y", "-f", "lavfi", "-i", "sine=duration=61.5", sound}));

    loader = std::make_unique<MediaInfoLoader>(CopyProviders({provider}, nullptr), MediaInfoLoader::read());
    // The callback set in the constructor went with the replaced loader. Without a new one the
    // wait below would never see an update.
    loader->onUpdate = [this](const FileEntry& e) { updates.push_back(e.url().lastPathComponent()); };
    const FileEntry entry = typedFile(sound, "audio/x-wav");
    loader->request(entry);
    ASSERT_TRUE(waitUntil([&] { return !updates.empty(); }));
    const std::optional<MediaInfo> info = loader->cached(entry);
    ASSERT_TRUE(info);
    // 61.5 seconds rounds up to 62, shown as 1:02; cutting off the fraction would give 1:01.
    EXPECT_EQ(info->durationText(), QStringLiteral("1:02"));
    EXPECT_EQ(info->dimensions(), std::nullopt);
}

} // namespace
