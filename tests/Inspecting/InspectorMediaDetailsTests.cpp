/*
 * Drives InspectorMediaDetails with a reader whose reads are answered by hand, so a result can be
 * made to arrive after a newer version, a cancel or a change in the file's state. show() asks for
 * a read through the function from HeldReader::read(), the read parks on a OneShot, and the test's
 * answer lets it run on to value() and onChange. The fixture counts onChange calls, which tells a
 * delivered result from a value cleared silently. Tests wait for what should happen, and drain the
 * queue before checking that something did not happen.
 */
#include "Inspecting/InspectorMediaDetails.h"

#include "Platform/OneShot.h"

#include "InspectedEntries.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::InspectedEntry;

// A reader whose reads the test answers one by one, each with a width naming the read.
struct HeldReader {
    // The record and the parked coroutine share `answer`, so it stays valid when `reads` grows and
    // moves its elements.
    struct Held {
        URL url;
        CancelToken token;
        std::shared_ptr<OneShot<MediaDetails>> answer = std::make_shared<OneShot<MediaDetails>>();
    };
    std::vector<Held> reads;

    // Takes the pointer by value so that the coroutine frame holds its own share of the OneShot
    // while suspended.
    static QCoro::Task<MediaDetails> wait(std::shared_ptr<OneShot<MediaDetails>> answer)
    {
        co_return co_await OneShot<MediaDetails>::wait(answer);
    }

    InspectorMediaDetails::Read read()
    {
        // The returned function keeps `this`, so the HeldReader must outlive whatever was given
        // the function. Position in `reads` is the order in which reads started.
        return [this](URL url, std::optional<QMimeType>, CancelToken token) {
            reads.push_back({std::move(url), std::move(token)});
            return wait(reads.back().answer);
        };
    }

    static MediaDetails wide(std::int64_t width)
    {
        MediaDetails details;
        details.basic.width = width;
        details.basic.height = 1;
        return details;
    }
};

// Two calls with the same path and defaults describe an unchanged file; another `modified` makes a
// new version of it.
FileEntry photo(const std::string& path, std::int64_t size = 5000, std::int64_t modified = 1'700'000'000)
{
    return InspectedEntry {.path = path, .size = size, .kind = "JPEG image", .mime = "image/jpeg",
                           .modified = fileTime(modified, 0)}
        .make();
}

struct InspectorMediaDetailsTest : ::testing::Test {
    std::shared_ptr<test::FakeCopyProvider> server = std::make_shared<test::FakeCopyProvider>("/servers/one");
    // Declared before `details`, which holds a function pointing into it: members are destroyed in
    // reverse order, so the reader goes last.
    HeldReader reader;
    InspectorMediaDetails details {CopyProviders({server}, std::make_shared<ContainerCopyStore>()), reader.read()};
    int changes = 0;

    void SetUp() override
    {
        details.onChange = [this] { ++changes; };
    }
    // Reads left waiting end, so no coroutine outlives the test.
    void TearDown() override
    {
        // Reads a test has already answered get a second answer here, so this loop relies on
        // OneShot accepting one.
        for (HeldReader::Held& held : reader.reads)
            held.answer->answer(MediaDetails {});
        test::drainQueued(3);
    }
    // Waits until the reads asked for have started.
    bool started(std::size_t count)
    {
        // Stops at `count` or more, so a test that must rule out an extra read compares the exact
        // number itself.
        return test::waitUntil([&] { return reader.reads.size() >= count; });
    }
};

TEST_F(InspectorMediaDetailsTest, AnUnchangedPhotoShownTwiceIsReadOnce)
{
    details.show(photo("/p/a.jpg"));
    // This second call comes before any answer and must join the read under way; the third,
    // further down, comes after it and must use the value already held. One read and one change
    // cover all three calls.
    details.show(photo("/p/a.jpg"));
    ASSERT_TRUE(started(1));
    reader.reads[0].answer->answer(HeldReader::wide(4032));
    ASSERT_TRUE(test::waitUntil([&] { return details.value().has_value(); }));
    details.show(photo("/p/a.jpg"));
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_EQ(reader.reads.size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(details.value()->basic.width, 4032);
    EXPECT_EQ(details.keyURL(), URL::fileURL("/p/a.jpg"));
}

TEST_F(InspectorMediaDetailsTest, ANewVersionWhileReadingStartsAnotherReadAndDropsTheFirst)
{
    details.show(photo("/p/a.jpg"));
    ASSERT_TRUE(started(1));
    // Path and size stay the same and the time moves by 100 seconds, so the modification time
    // alone must mark a new version.
    details.show(photo("/p/a.jpg", 5000, 1'700'000'100));
    ASSERT_TRUE(started(2));
    EXPECT_TRUE(reader.reads[0].token.isCancelled());
    // The held read ignores its token and still delivers width 1, so it is `details` that has to
    // drop the late result.
    reader.reads[0].answer->answer(HeldReader::wide(1));
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(details.value());
    EXPECT_EQ(changes, 0);
    reader.reads[1].answer->answer(HeldReader::wide(2));
    ASSERT_TRUE(test::waitUntil([&] { return details.value().has_value(); }));
    EXPECT_EQ(details.value()->basic.width, 2);
    EXPECT_EQ(changes, 1);
}

TEST_F(InspectorMediaDetailsTest, WhatIsNotMediaClearsTheValueWithoutAnnouncing)
{
    // The link has an image type and a .jpg name, so being a link is what rules it out.
    const std::vector<std::pair<const char*, std::optional<FileEntry>>> cases {
        {"nothing", std::nullopt},
        {"a folder", test::folderEntry("/p/folder")},
        {"a link to a photo",
         InspectedEntry {.path = "/p/l.jpg", .size = 5, .kind = "JPEG image", .mime = "image/jpeg", .isSymlink = true}.make()},
        {"a PDF", InspectedEntry {.path = "/p/d.pdf", .size = 5, .kind = "PDF", .mime = "application/pdf"}.make()},
    };
    for (const auto& [name, entry] : cases) {
        // The number of reads once this round's photo has started: 1 in the first round, 4 in the
        // last. Showing the entry that is not media must leave it there.
        const std::size_t read = reader.reads.size() + 1;
        details.show(photo(std::string("/p/") + name + ".jpg"));
        ASSERT_TRUE(started(read)) << name;
        reader.reads.back().answer->answer(HeldReader::wide(7));
        ASSERT_TRUE(test::waitUntil([&] { return details.value().has_value(); })) << name;
        // Delivering the photo counted as a change; from zero, a change announced by the clearing
        // would show.
        changes = 0;
        details.show(entry);
        // Checked without waiting: the value and the key must be gone by the time show() returns.
        EXPECT_FALSE(details.value()) << name;
        EXPECT_FALSE(details.hasKey()) << name;
        EXPECT_TRUE(test::drainQueued(3));
        EXPECT_EQ(reader.reads.size(), read) << name;
        EXPECT_EQ(changes, 0) << name;
    }
}

TEST_F(InspectorMediaDetailsTest, APlaceholderIsNotReadAndAReadThatEndsAsOneIsDropped)
{
    test::TempTree tree;
    const std::string root = tree.folder("one");
    // The fixture's provider has another root, so this test needs its own over a real folder.
    // Nothing creates a.jpg there; after refresh() the name is known from serverNames alone.
    auto copy = std::make_shared<test::FakeCopyProvider>(root);
    InspectorMediaDetails held(CopyProviders({copy}, std::make_shared<ContainerCopyStore>()), reader.read());
    held.onChange = [this] { ++changes; };
    held.show(photo(root + "/a.jpg"));
    ASSERT_TRUE(started(1));
    // The file was a fetched copy when the read began and is a placeholder when it ends.
    copy->serverNames = {"a.jpg"};
    test::runTask(copy->refresh(URL::fileURL(root, true)));
    reader.reads[0].answer->answer(HeldReader::wide(3));
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(held.value());
    EXPECT_FALSE(held.hasKey());
    EXPECT_EQ(changes, 0);
    // A placeholder is never read.
    held.show(photo(root + "/a.jpg"));
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_EQ(reader.reads.size(), 1u);
    EXPECT_FALSE(held.hasKey());
}

TEST_F(InspectorMediaDetailsTest, AReadEndingAfterCancelChangesNothingAndTheFileIsReadAgain)
{
    details.show(photo("/p/a.jpg"));
    ASSERT_TRUE(started(1));
    details.cancel();
    reader.reads[0].answer->answer(HeldReader::wide(5));
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(details.value());
    EXPECT_EQ(changes, 0);
    // The same unchanged file is read again, so cancel() must also forget that it was being shown.
    details.show(photo("/p/a.jpg"));
    EXPECT_TRUE(started(2));
}

} // namespace
} // namespace vf
