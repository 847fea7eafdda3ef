/*
 * Checks renaming in three layers. BrowserRename::decision classifies an old and new name, and
 * confirm() acts on that by committing through a callback, showing a sheet, or doing nothing.
 * BrowserRenaming holds one inline edit: begin() sets up the field, end() or cancel() closes it,
 * and listings that arrive meanwhile can be held for later. BrowserPendingActions is a small pair
 * of optional follow-ups. Recording windows and fake fields stand in for the interface, so an
 * answer to a sheet is given by calling its stored response.
 */
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserRename.h"
#include "Browser/BrowserRenaming.h"
#include "PaneHostFakes.h"
#include "PaneModelFixtures.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

// One row of the extension question: the two names, the sheet's texts, and the name committed for
// each button. Texts are UTF-8 bytes, because they contain curly quotes, and are converted with
// fromUtf8 when compared.
struct Asked {
    const char* oldName;
    const char* newName;
    const char* message;
    const char* keep;
    const char* use;
    const char* firstCommits;
    const char* secondCommits;
};

class RenameQuestion : public testing::TestWithParam<Asked> {};

TEST_P(RenameQuestion, AsksWithThePartsTextsAndCommitsTheChosenName)
{
    const Asked c = GetParam();
    TempTree tree;
    // The item is created on disk because confirm() reads the item's flags to tell a file from a
    // folder.
    const URL item = URL::fileURL(tree.file(c.oldName, "x"));
    // Each answer gets a fresh window and commit list, so the counts of one sheet and one commit
    // hold for both passes.
    for (int button : {BrowserRename::firstButton, BrowserRename::secondButton}) {
        auto window = std::make_shared<RecordingWindow>();
        std::vector<std::string> commits;
        BrowserRename::confirm(item, c.newName, window, [&](const std::string& name) { commits.push_back(name); });
        ASSERT_EQ(window->sheets.size(), 1u);
        EXPECT_TRUE(commits.empty()) << "nothing is committed before the answer";
        const Alert& alert = window->sheets.front();
        EXPECT_EQ(alert.message, QString::fromUtf8(c.message));
        EXPECT_EQ(alert.informativeText, QStringLiteral("If you make this change, your document may open in a different app."));
        EXPECT_EQ(alert.buttons, QStringList({QString::fromUtf8(c.keep), QString::fromUtf8(c.use)}));
        window->responses.front()(button);
        ASSERT_EQ(commits.size(), 1u);
        // Both buttons commit something. For notes.txt renamed to notes.md, keeping gives
        // notes.txt and using gives notes.md; neither answer simply drops the rename.
        EXPECT_EQ(commits.front(), button == 0 ? c.firstCommits : c.secondCommits);
    }
}

// Covers changing, removing and adding an extension. The last row shows that a trailing dot starts
// no extension: notes. is asked about as a removal, yet the second button commits it with the dot
// intact.
INSTANTIATE_TEST_SUITE_P(
    Extensions, RenameQuestion,
    testing::Values(Asked{"notes.txt", "notes.md", "Are you sure you want to change the extension from “.txt” to “.md”?",
                          "Keep .txt", "Use .md", "notes.txt", "notes.md"},
                    Asked{"notes.txt", "notes", "Are you sure you want to remove the extension “.txt”?", "Keep .txt",
                          "Remove", "notes.txt", "notes"},
                    Asked{"notes", "notes.md", "Are you sure you want to add the extension “.md” to the end of the name?",
                          "Don’t Add", "Use .md", "notes", "notes.md"},
                    Asked{"notes.txt", "notes.", "Are you sure you want to remove the extension “.txt”?", "Keep .txt",
                          "Remove", "notes.txt", "notes."}));

TEST(BrowserRename, CaseOnlyChangesAndFoldersCommitAtOnce)
{
    TempTree tree;
    const URL file = URL::fileURL(tree.file("notes.txt", "x"));
    const URL folder = URL::fileURL(tree.folder("a.b"), true);
    auto window = std::make_shared<RecordingWindow>();
    std::vector<std::string> commits;
    auto commit = [&](const std::string& name) { commits.push_back(name); };
    // Extensions are compared without regard to case, so .txt to .TXT raises no question. For the
    // folder, the part after the dot is not treated as an extension at all.
    BrowserRename::confirm(file, "notes.TXT", window, commit);
    BrowserRename::confirm(folder, "a.c", window, commit);
    EXPECT_EQ(commits, std::vector<std::string>({"notes.TXT", "a.c"}));
    EXPECT_TRUE(window->sheets.empty());
}

TEST(BrowserRename, RefusedNamesShowTheirAlertAndCommitNothing)
{
    TempTree tree;
    const URL file = URL::fileURL(tree.file("notes.txt", "x"));
    auto window = std::make_shared<RecordingWindow>();
    bool committed = false;
    auto commit = [&](const std::string&) { committed = true; };
    BrowserRename::confirm(file, "a/b.txt", window, commit);
    // Refused for the leading dot because the old name has none. An item already named with a dot
    // may take another such name, as the decision table below shows.
    BrowserRename::confirm(file, ".notes.txt", window, commit);
    EXPECT_FALSE(committed);
    ASSERT_EQ(window->sheets.size(), 2u);
    EXPECT_EQ(window->sheets[0].message, QStringLiteral("The name “a/b.txt” can’t be used."));
    EXPECT_EQ(window->sheets[0].informativeText, QStringLiteral("Names can’t contain “/”. Try a different name."));
    // A refusal sets no buttons of its own, since there is nothing to choose; the question sheets
    // carry two.
    EXPECT_TRUE(window->sheets[0].buttons.isEmpty());
    EXPECT_EQ(window->sheets[1].message, QStringLiteral("You can’t use a name that begins with a dot “.”."));
    EXPECT_EQ(window->sheets[1].informativeText,
              QStringLiteral("These names are reserved for the system, and the item would be hidden. Please choose another name."));
}

TEST(BrowserRename, EmptyOrUnchangedNamesDoNothing)
{
    TempTree tree;
    const URL file = URL::fileURL(tree.file("notes.txt", "x"));
    auto window = std::make_shared<RecordingWindow>();
    bool committed = false;
    // The empty name and the current name both end without a commit or a sheet, so leaving the
    // field untouched costs nothing.
    for (const std::string& name : {std::string(), std::string("notes.txt")})
        BrowserRename::confirm(file, name, window, [&](const std::string&) { committed = true; });
    EXPECT_FALSE(committed);
    EXPECT_TRUE(window->sheets.empty());
}

TEST(BrowserRename, ANameThatIsNotUTF8IsLeftAloneUnlessItsBytesChange)
{
    TempTree tree;
    // The byte E9 followed by a space is not valid UTF-8. The space also matters to the literal: a
    // hex escape takes as many hex digits as follow, so a d directly after E9 would be read into
    // it.
    const std::string name = "caf\xE9 draft.txt";
    const URL file = URL::fileURL(tree.file(name, "x"));
    auto window = std::make_shared<RecordingWindow>();
    std::vector<std::string> committed;
    auto commit = [&](const std::string& n) { committed.push_back(n); };
    BrowserRename::confirm(file, name, window, commit);
    EXPECT_TRUE(committed.empty());
    // The extension is still .txt, so this commits at once, and the name must arrive byte for byte
    // without passing through a lossy text conversion.
    BrowserRename::confirm(file, "caf\xE9.txt", window, commit);
    EXPECT_EQ(committed, std::vector<std::string>{"caf\xE9.txt"});
    // The refusal shows the name escaped, as the list does.
    BrowserRename::confirm(file, "a/caf\xE9", window, commit);
    ASSERT_EQ(window->sheets.size(), 1u);
    EXPECT_EQ(window->sheets[0].message, QStringLiteral("The name “a/caf\\xE9” can’t be used."));
}

TEST(BrowserRename, DecisionsInTheirOrder)
{
    using D = BrowserRename::Decision;
    // decision() works on the names and a folder flag alone, so these cases need no files on disk.
    struct Case {
        const char* oldName;
        const char* newName;
        bool isFolder;
        D expected;
    } cases[] = {
        {".env", ".env.local", false, BrowserRename::ChangesExtension{"", "local"}},   // a leading dot starts no extension
        {".env", ".profile", false, BrowserRename::Accepted{}},
        {"a", "/", false, BrowserRename::ContainsSlash{}},
        {"a", ".b/c", false, BrowserRename::ContainsSlash{}},
        {"x.tar.gz", "x.tar.GZ", false, BrowserRename::Accepted{}},
        {"a.b", "a.c", true, BrowserRename::Accepted{}},
        {"notes", "notes.", false, BrowserRename::Accepted{}},   // a final dot is no extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserRename::decision(c.oldName, c.newName, c.isFolder), c.expected) << c.oldName << " → " << c.newName;
}

TEST(BrowserRename, WithoutAWindowOnlyAcceptedNamesCommit)
{
    TempTree tree;
    const URL file = URL::fileURL(tree.file("notes.txt", "x"));
    std::vector<std::string> commits;
    auto commit = [&](const std::string& name) { commits.push_back(name); };
    // This would need a question and the next name a refusal. With no window to show either, both
    // are dropped, and only the plain rename below them commits.
    BrowserRename::confirm(file, "notes.md", nullptr, commit);
    BrowserRename::confirm(file, "a/b", nullptr, commit);
    BrowserRename::confirm(file, "other.txt", nullptr, commit);
    EXPECT_EQ(commits, std::vector<std::string>({"other.txt"}));
}

TEST(BrowserRename, AClosedWindowCommitsNothingAfterTheQuestion)
{
    TempTree tree;
    const URL file = URL::fileURL(tree.file("notes.txt", "x"));
    auto window = std::make_shared<RecordingWindow>();
    bool committed = false;
    BrowserRename::confirm(file, "notes.md", window, [&](const std::string&) { committed = true; });
    // Copied out first, because the stored responses belong to the window and go away with it.
    auto response = window->responses.front();
    window.reset();
    // The second button would commit notes.md if the window were still open, so an empty result
    // shows that the response checks for the window and does not keep it alive.
    response(BrowserRename::secondButton);
    EXPECT_FALSE(committed);
}

TEST(BrowserRename, AnItemWhoseFlagsCannotBeReadIsAskedAboutAsAFile)
{
    auto window = std::make_shared<RecordingWindow>();
    // The path does not exist, so its flags cannot be read. The same names on a folder commit at
    // once, so a sheet here shows that the fallback is to treat the item as a file.
    BrowserRename::confirm(URL::fileURL("/nonexistent-folder-for-rename/a.b"), "a.c", window,
                           [](const std::string&) {});
    EXPECT_EQ(window->sheets.size(), 1u);
}

TEST(BrowserRenaming, BeginSelectsTheBaseNameAndCancelRestoresTheFileSystemName)
{
    BrowserRenaming renaming;
    // The name shown to the user, Report, differs from the one on disk. Editing must start from
    // the disk name, or committing an untouched field would rename the item.
    auto node = std::make_shared<FileNode>(entryOf(Item("/d/report.final.pdf", false, 1, false, QStringLiteral("Report"))));
    auto field = std::make_shared<FakeNameField>();
    renaming.begin(node, field, nullptr, true);
    EXPECT_TRUE(renaming.isEditing());
    EXPECT_EQ(field->value, QStringLiteral("report.final.pdf"));
    // Twelve characters cover report.final: 6 + 1 + 5. Only the last extension is left outside the
    // selection.
    EXPECT_EQ(field->selection, std::make_pair(0, 12));
    EXPECT_TRUE(field->editable && field->selectable && field->background);
    field->value = QStringLiteral("changed");
    // cancel() hands back the node that was being edited, and nullptr once no edit is open.
    EXPECT_EQ(renaming.cancel(), node);
    EXPECT_EQ(field->value, QStringLiteral("report.final.pdf"));
    EXPECT_TRUE(field->aborted);
    EXPECT_FALSE(field->editable || field->selectable || field->background);
    EXPECT_FALSE(renaming.isEditing());
    EXPECT_EQ(renaming.cancel(), nullptr);
}

TEST(BrowserRenaming, FoldersSelectTheWholeNameAndEndGivesTheTrimmedText)
{
    BrowserRenaming renaming;
    auto node = std::make_shared<FileNode>(folder("/d/a.b"));
    auto field = std::make_shared<FakeNameField>();
    renaming.begin(node, field, nullptr, true);
    // All three characters of a.b are selected, as a folder's dot starts no extension.
    EXPECT_EQ(field->selection, std::make_pair(0, 3));
    field->value = QStringLiteral("  new name\n");
    // end() returns the node with the text, stripped of white space at both ends, and closes the
    // edit. Unlike cancel(), it leaves the decision about the name to the caller.
    const auto ended = renaming.end(*field);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->first, node);
    EXPECT_EQ(ended->second, QStringLiteral("new name"));
    EXPECT_FALSE(field->editable);
    EXPECT_FALSE(renaming.end(*field)) << "a second end has nothing to give";
}

TEST(BrowserRenaming, HeldListingsKeepTheLatestOfTheCurrentGeneration)
{
    BrowserRenaming renaming;
    // The 3 is the generation of the read that produced the listing; takeHeldListing() is given
    // the current one to compare with.
    BrowserRenaming::HeldListing first{wholeListing({file("/d/a")}), true, false, std::nullopt, 3, true, false};
    BrowserRenaming::HeldListing second{wholeListing({file("/d/a"), file("/d/b")}), true, false, std::nullopt, 3, true,
                                        false};
    renaming.hold(first);
    // Holding again replaces the earlier listing, so the two-entry one comes back. Taking it
    // empties the slot.
    renaming.hold(second);
    const auto taken = renaming.takeHeldListing(3);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->listing.entries.size(), 2u);
    EXPECT_FALSE(renaming.takeHeldListing(3));

    renaming.hold(first);
    // A mismatch also clears the slot, so a stale listing cannot turn up at a later take.
    EXPECT_FALSE(renaming.takeHeldListing(4)) << "a listing of an older read is dropped";
    EXPECT_FALSE(renaming.held());
}

// The numbers are row indexes in the outline. Node b sits at row 1, so editing it reduces {0, 1}
// to {0}, keeping a reload away from the row with the open field.
TEST(BrowserRenaming, ExceptLeavesOutTheEditedRowOnlyWhileEditing)
{
    BrowserRenaming renaming;
    auto a = std::make_shared<FileNode>(file("/d/a"));
    auto b = std::make_shared<FileNode>(file("/d/b"));
    FakeOutline outline;
    outline.rows = {a.get(), b.get()};
    auto field = std::make_shared<FakeNameField>();
    EXPECT_EQ(renaming.except({0, 1}, outline), std::set<int>({0, 1}));
    renaming.begin(b, field, nullptr, true);
    EXPECT_EQ(renaming.except({0, 1}, outline), std::set<int>({0}));
    // Releases the last strong reference. The edit holds the field weakly, so it ends by itself
    // and row 1 is no longer left out.
    field.reset();
    EXPECT_FALSE(renaming.isEditing()) << "a field that is gone ends the edit";
    EXPECT_EQ(renaming.except({0, 1}, outline), std::set<int>({0, 1}));
}

TEST(BrowserPendingActions, ClearDropsBoth)
{
    BrowserPendingActions pending;
    pending.selection = std::vector<URL>{URL::fileURL("/d/a")};
    pending.rename = URL::fileURL("/d/a");
    pending.clear();
    EXPECT_FALSE(pending.selection);
    EXPECT_FALSE(pending.rename);
}

} // namespace
