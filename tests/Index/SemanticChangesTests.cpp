// The content index told about places the program just changed: records follow renamed, moved,
// copied, made and removed documents, only those are read, and the pass's rules still hold.
#include "SemanticFixture.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

namespace vf {
namespace {

using test::runTask;

// Each test changes the disk itself and then names the changed places to the index, which has Docs
// as its only root.
class SemanticChangesTest : public ::testing::Test, public test::SemanticFixture {
protected:
    URL root() const { return URL::fileURL(tree.path("Docs"), true); }
    std::string doc(const std::string& name) const { return tree.path("Docs/" + name); }
    int unsaved(SemanticIndex& index)
    {
        // The counter grows by one for each record removed or stored, and a save brings it back to
        // 0.
        return runTask(index.perform([](SemanticIndex& i) { return i.state().unsavedChanges; }));
    }
    void move(const std::string& from, const std::string& to)
    {
        // Renames a file or a whole folder; the target's parent must exist already. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(std::rename(tree.path(from).c_str(), tree.path(to).c_str()), 0) << from;
    }
};

TEST_F(SemanticChangesTest, RecordsFollowTheChangedPlacesAndNothingElseIsRead)
{
    tree.file("Docs/a.txt", "alpha budget");
    tree.file("Docs/folder/b.txt", "beta");
    tree.file("Docs/folder/c.md", "gamma");
    tree.file("Docs/other.txt", "untouched");
    // A .git entry that is a plain file is enough to mark the folder as a repository.
    tree.file("Docs/repo/.git", "gitdir: elsewhere");
    // Created up front because later steps rename into these two folders.
    tree.folder("Docs/moved");
    tree.folder("Elsewhere");
    auto index = makeIndex({root()});
    runTask(index->update());
    ASSERT_EQ(unsaved(*index), 0) << "the pass saved";

    struct Step {
        const char* name;
        std::function<void()> change;
        // A move names both ends: the old place to drop its records, the new one to store them.
        std::vector<std::string> places;   // relative to the tree
        std::vector<std::string> paths;    // relative to Docs, after the step
        int records;                       // records removed plus records stored
    };
    // The steps build on each other, so their order matters: each starts from the tree and the
    // records the one before left. other.txt is never named as a place, and reading it again would
    // raise the count. Moving the folder with its two documents costs 4, two records removed and
    // two stored. Moving renamed.txt out of the roots costs only 1, as nothing is stored for its
    // new place.
    const std::vector<Step> steps {
        {"a rename", [&] { move("Docs/a.txt", "Docs/renamed.txt"); }, {"Docs/a.txt", "Docs/renamed.txt"},
         {"folder/b.txt", "folder/c.md", "other.txt", "renamed.txt"}, 2},
        {"a folder moved: its documents follow", [&] { move("Docs/folder", "Docs/moved/folder"); },
         {"Docs/folder", "Docs/moved/folder"}, {"moved/folder/b.txt", "moved/folder/c.md", "other.txt", "renamed.txt"}, 4},
        {"moved out of the roots", [&] { move("Docs/renamed.txt", "Elsewhere/renamed.txt"); },
         {"Docs/renamed.txt", "Elsewhere/renamed.txt"}, {"moved/folder/b.txt", "moved/folder/c.md", "other.txt"}, 1},
        {"into a repository", [&] { tree.file("Docs/repo/new.txt", "in a repository"); }, {"Docs/repo/new.txt"},
         {"moved/folder/b.txt", "moved/folder/c.md", "other.txt"}, 0},
        {"into a hidden folder", [&] { tree.file("Docs/.cache/new.txt", "hidden"); }, {"Docs/.cache/new.txt"},
         {"moved/folder/b.txt", "moved/folder/c.md", "other.txt"}, 0},
        {"a new document", [&] { tree.file("Docs/moved/new.txt", "fresh"); }, {"Docs/moved/new.txt"},
         {"moved/folder/b.txt", "moved/folder/c.md", "moved/new.txt", "other.txt"}, 1},
        {"an unchanged document is not read again", [] {}, {"Docs/moved"},
         {"moved/folder/b.txt", "moved/folder/c.md", "moved/new.txt", "other.txt"}, 0},
        {"a folder removed", [&] { std::filesystem::remove_all(tree.path("Docs/moved")); }, {"Docs/moved"}, {"other.txt"}, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        std::vector<URL> places;
        for (const std::string& place : step.places)
            places.push_back(URL::fileURL(tree.path(place)));
        // Refreshes leave their changes unsaved, so the counter runs on through the steps (2, 6, 7
        // and so on), and only the difference belongs to this one.
        const int before = unsaved(*index);
        runTask(index->refreshPlaces(places));
        std::vector<std::string> expected;
        for (const std::string& path : step.paths)
            expected.push_back(doc(path));
        EXPECT_EQ(paths(*index), expected);
        EXPECT_EQ(unsaved(*index) - before, step.records);
    }
}

TEST_F(SemanticChangesTest, ACancelledRefreshChangesNothing)
{
    tree.file("Docs/a.txt", "alpha");
    auto index = makeIndex({root()});
    CancelSource cancel;
    cancel.cancel();
    // The token is cancelled before the call. Unlike a cancelled update, the refresh ends without
    // throwing Cancelled.
    runTask(index->refreshPlaces({URL::fileURL(doc("a.txt"))}, cancel.token()));
    EXPECT_TRUE(paths(*index).empty());
    // The same call without the token stores the document, so it was the cancellation that kept
    // the index empty.
    runTask(index->refreshPlaces({URL::fileURL(doc("a.txt"))}));
    EXPECT_EQ(paths(*index), std::vector<std::string> {doc("a.txt")});
}

} // namespace
} // namespace vf
