#include "Previewing/PreviewMeasurement.h"

#include "DiskListing.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Previewing/PreviewSession.h"
#include "Support/Format.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

namespace vf {
namespace {

// A measuring function the test answers: each read waits for its gate, then gives `footprint`.
struct Reads {
    int count = 0;
    std::vector<bool> recursive;
    std::shared_ptr<OneShot<bool>> gate;
    FileFootprint footprint {1000, 4096, 1, 0, true};
};

QCoro::Task<FileFootprint> answer(std::shared_ptr<Reads> reads, bool recursive)
{
    ++reads->count;
    reads->recursive.push_back(recursive);
    if (const std::shared_ptr<OneShot<bool>> gate = reads->gate) {
        auto nothing = [] {};
        co_await OneShot<bool>::wait(gate, nothing);
    }
    co_return reads->footprint;
}

class PreviewMeasurementTest : public ::testing::Test {
protected:
    test::TempTree tree;
    PreviewSession session {[](URL folder, bool, ApplicationsFolders, CancelToken) {
        return test::listFolder(std::move(folder));
    }};
    std::shared_ptr<Reads> reads = std::make_shared<Reads>();
    PreviewMeasurement measurement {CopyProviders(),
                                    [reads = reads](std::shared_ptr<const FootprintSource>, bool recursive, CancelToken) {
                                        return answer(reads, recursive);
                                    }};
    int changes = 0;

    void SetUp() override { measurement.onChange = [this] { ++changes; }; }

    void show(const std::string& path, bool folder)
    {
        const std::optional<FileEntry> root = FileEntry::fromURL(URL::fileURL(path, folder));
        ASSERT_TRUE(root);
        session.show(*root, false, ApplicationsFolders::standard());
        ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    }
    void select(const std::string& name)
    {
        for (const auto& item : session.roots())
            if (item->entry()->name() == name)
                session.select(item);
        ASSERT_TRUE(session.selected());
    }
    std::optional<int> posixCode() const
    {
        if (!measurement.error())
            return std::nullopt;
        try {
            std::rethrow_exception(measurement.error());
        } catch (const PosixError& error) {
            return error.code;
        } catch (...) {
            return -1;
        }
    }
};

// A file shows the size its listing knows at once, then its measured size and space on disk;
// a folder shows nothing until Calculate Size, and a walk cut short at a bound says "At least".
TEST_F(PreviewMeasurementTest, AFileIsMeasuredAtOnceAndAFolderOnlyWhenAsked)
{
    tree.file("shown/a.txt", "hello");
    tree.file("shown/inner/b.txt", "b");
    show(tree.path("shown"), true);

    select("a.txt");
    measurement.update(session);
    EXPECT_EQ(measurement.text(), Format::bytes(5));
    ASSERT_TRUE(test::waitUntil([&] { return reads->count == 1 && !measurement.isLoading(); }));
    EXPECT_EQ(reads->recursive, std::vector<bool> {false});
    EXPECT_EQ(measurement.text(), Format::bytes(1000) + QStringLiteral(" · ") + Format::bytes(4096) + QStringLiteral(" on disk"));
    EXPECT_FALSE(measurement.measuresFolder());

    select("inner");
    measurement.update(session);
    ASSERT_TRUE(test::waitUntil([&] { return measurement.source() != nullptr; }));
    EXPECT_TRUE(measurement.measuresFolder());
    EXPECT_EQ(measurement.text(), std::nullopt);
    EXPECT_EQ(reads->count, 1) << "a folder is never walked unasked";

    reads->footprint = {2000, 8192, 3, 1, false};
    measurement.calculate();
    ASSERT_TRUE(test::waitUntil([&] { return reads->count == 2 && !measurement.isLoading(); }));
    EXPECT_EQ(reads->recursive.back(), true);
    EXPECT_EQ(measurement.text(), QStringLiteral("At least ") + Format::bytes(2000) + QStringLiteral(" · ")
                                      + Format::bytes(8192) + QStringLiteral(" on disk"));

    // The same session, revision and item again: nothing happens, not even a report.
    const int before = changes;
    measurement.update(session);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(reads->count, 2);
}

// Links, FIFOs and the like are never measured (they show the size their listing knows, and no
// error), and with nothing selected a root whose path now names another item than the one the
// session opened is refused as stale.
TEST_F(PreviewMeasurementTest, LinksAreNotMeasuredAndASwappedRootIsStale)
{
    tree.file("shown/a.txt", "hello");
    tree.symlink("shown/link", "a.txt");
    tree.fifo("shown/pipe");
    tree.folder("other");
    show(tree.path("shown"), true);
    for (const char* name : {"link", "pipe"}) {
        SCOPED_TRACE(name);
        select(name);
        measurement.update(session);
        // Anything started on a thread of its own has ended.
        ASSERT_TRUE(test::backgroundSettled());
        EXPECT_EQ(measurement.source(), nullptr);
        EXPECT_EQ(measurement.error(), nullptr);
        EXPECT_EQ(reads->count, 0);
        const std::optional<std::int64_t> listed = session.selected()->entry()->size();
        EXPECT_EQ(measurement.text(), listed ? std::optional(Format::bytes(*listed)) : std::nullopt);
    }

    session.select(nullptr);
    ASSERT_EQ(renameat2(AT_FDCWD, tree.path("shown").c_str(), AT_FDCWD, tree.path("other").c_str(), RENAME_EXCHANGE), 0);
    measurement.update(session);
    ASSERT_TRUE(test::waitUntil([&] { return measurement.error() != nullptr; }));
    EXPECT_EQ(posixCode(), ESTALE);
    EXPECT_EQ(measurement.source(), nullptr);
    EXPECT_EQ(reads->count, 0);
}

// A walk overtaken by another selection or by close() changes nothing when it ends.
TEST_F(PreviewMeasurementTest, ALateResultOfAnOvertakenWalkIsDropped)
{
    tree.file("shown/inner/b.txt", "b");
    tree.file("shown/c.txt", "abc");
    show(tree.path("shown"), true);
    select("inner");
    measurement.update(session);
    ASSERT_TRUE(test::waitUntil([&] { return measurement.measuresFolder(); }));
    reads->gate = std::make_shared<OneShot<bool>>();
    const std::shared_ptr<OneShot<bool>> walk = reads->gate;
    measurement.calculate();
    ASSERT_TRUE(measurement.isLoading());
    // Calculate Size while the walk runs starts no second walk.
    measurement.calculate();
    ASSERT_TRUE(test::waitUntil([&] { return reads->count == 1; }));

    reads->gate = nullptr;
    reads->footprint = {3, 4096, 1, 0, true};
    select("c.txt");
    measurement.update(session);
    EXPECT_FALSE(measurement.isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return reads->count == 2 && !measurement.isLoading(); }));
    const std::optional<QString> shown = measurement.text();
    reads->footprint = {999999, 999999, 9, 9, true};
    walk->answer(true);
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(measurement.text(), shown);

    measurement.close();
    EXPECT_EQ(measurement.text(), std::nullopt);
    measurement.update(session);
    EXPECT_EQ(measurement.text(), std::nullopt);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The panel's own reader on real items: a file gets its size and space on disk at once; a
// folder waits for Calculate Size, and one nested past the 128 levels the walk may go down is
// measured only in part, so its line says "At least"; a shallow one is measured whole.
TEST(PreviewMeasurementOnDisk, TheDefaultReaderStopsAtItsDepthBound)
{
    test::TempTree tree;
    tree.file("shown/a.txt", std::string(3000, 'a'));
    std::string deep = "shown/deep";
    for (int level = 0; level < 130; ++level)
        deep += "/d";
    tree.file(deep + "/z.txt", "z");
    tree.file("shown/flat/f.txt", "ff");
    PreviewSession session {[](URL folder, bool, ApplicationsFolders, CancelToken) { return test::listFolder(std::move(folder)); }};
    const std::optional<FileEntry> root = FileEntry::fromURL(URL::fileURL(tree.path("shown"), true));
    ASSERT_TRUE(root);
    session.show(*root, false, ApplicationsFolders::standard());
    ASSERT_TRUE(test::waitUntil([&] { return session.roots().size() == 3; }));
    PreviewMeasurement measurement {CopyProviders()};
    const auto choose = [&](const std::string& name) {
        for (const auto& item : session.roots()) {
            if (item->entry()->name() == name)
                session.select(item);
        }
        measurement.update(session);
    };

    choose("a.txt");
    ASSERT_TRUE(test::waitUntil([&] { return measurement.text() && measurement.text()->contains(QStringLiteral("on disk")); }));
    EXPECT_TRUE(measurement.text()->startsWith(Format::bytes(3000) + QStringLiteral(" · "))) << measurement.text()->toStdString();

    const struct {
        const char* folder;
        bool atLeast;
    } folders[] = {{"deep", true}, {"flat", false}};
    for (const auto& c : folders) {
        SCOPED_TRACE(c.folder);
        choose(c.folder);
        ASSERT_TRUE(test::waitUntil([&] { return measurement.measuresFolder(); }));
        EXPECT_EQ(measurement.text(), std::nullopt) << "walked only when asked";
        measurement.calculate();
        ASSERT_TRUE(test::waitUntil([&] { return !measurement.isLoading() && measurement.text(); }));
        EXPECT_EQ(measurement.text()->startsWith(QStringLiteral("At least ")), c.atLeast) << measurement.text()->toStdString();
        EXPECT_TRUE(measurement.text()->endsWith(QStringLiteral(" on disk")));
    }
}

} // namespace
} // namespace vf
