/*
 * Writes a notebook folder to a temporary tree, opens it in a PreviewSession and checks that the
 * order in its table of contents reaches PreviewListing through each item's notebookPosition. The
 * end of loading is not enough to wait for: the tests wait for a change of kind order as well, or
 * drain the queued work and check that none came.
 */
#include "Previewing/PreviewListing.h"
#include "Previewing/PreviewSession.h"

#include "DiskListing.h"
#include "TestSupport/OneStoreWriter+Contents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Kind = PreviewSession::Change::Kind;

class PreviewNotebookOrderTest : public ::testing::Test {
protected:
    test::TempTree tree;
    // Read through `this` at each call, so a test can turn the table from a placeholder into a
    // present file while the session is open.
    bool placeholder = false;
    PreviewSession session {[](URL folder, bool, ApplicationsFolders, CancelToken) {
                                return test::listFolder(std::move(folder));
                            },
                            [this](const URL& url) { return placeholder && url.lastPathComponent().ends_with(".onetoc2"); }};
    int orders = 0;

    void SetUp() override
    {
        // Adds 1 for a change of kind order and 0 for other kinds.
        session.onChange = [this](const PreviewSession::Change& change) { orders += change.kind == Kind::order; };
    }
    // A notebook folder whose table lists Zed.one before a.one; b.one is not listed.
    std::string notebook(std::optional<qsizetype> size = std::nullopt)
    {
        const QByteArray table = test::contentsFile({test::ContentsChild::named("Zed.one"), test::ContentsChild::named("a.one")},
                                                    test::ContentsShape {.size = size});
        // The length is passed explicitly because the table is binary, and a zero byte would
        // otherwise end it early.
        tree.file("book/Open Notebook.onetoc2", std::string_view(table.constData(), static_cast<std::size_t>(table.size())));
        for (const char* section : {"a.one", "b.one", "Zed.one"})
            tree.file(std::string("book/") + section, "section");
        return tree.path("book");
    }
    void show(const std::string& folder)
    {
        session.show(*FileEntry::fromURL(URL::fileURL(folder, true)), false, ApplicationsFolders::standard());
        ASSERT_TRUE(test::waitUntil([&] { return !session.isLoading(); }));
    }
    std::string shownOrder()
    {
        PreviewListing listing;
        listing.rebuild(session.roots(), true);
        std::string names;
        // A star marks an item that has a notebook position, and a space follows every name, so
        // the expected texts end in one.
        for (const auto& item : listing.roots())
            names += item->name().toStdString() + (item->notebookPosition ? "*" : "") + " ";
        return names;
    }
};

TEST_F(PreviewNotebookOrderTest, SectionsFollowTheTableOfContents)
{
    show(notebook());
    ASSERT_TRUE(test::waitUntil([&] { return orders == 1; }));
    // The table does not name b.one or its own file, so both follow the starred sections, by name.
    EXPECT_EQ(shownOrder(), "Zed.one* a.one* b.one Open Notebook.onetoc2 ");
}

TEST_F(PreviewNotebookOrderTest, ATableOfContentsPastItsLimitIsIgnored)
{
    // One byte past the limit, the smallest size that must be ignored.
    show(notebook(OneNoteContents::byteLimit + 1));
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(orders, 0);
    EXPECT_EQ(shownOrder(), "a.one b.one Open Notebook.onetoc2 Zed.one ");
}

TEST_F(PreviewNotebookOrderTest, APlaceholderTableIsReadOnceFetched)
{
    placeholder = true;
    show(notebook());
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_EQ(orders, 0);
    // Cleared before fetched() is called, so that the table no longer counts as a placeholder when
    // the session handles the new entry.
    placeholder = false;
    session.fetched(*FileEntry::fromURL(URL::fileURL(tree.path("book/Open Notebook.onetoc2"))));
    ASSERT_TRUE(test::waitUntil([&] { return orders == 1; }));
    EXPECT_EQ(shownOrder(), "Zed.one* a.one* b.one Open Notebook.onetoc2 ");
}

} // namespace
} // namespace vf
