/*
 * Pins down whether a pane command is on and which title it gets, given the state of the pane.
 * PaneCommandAvailability::answer reads the facts it needs from a FakePane and either decides by
 * itself or passes the action on to the pane's commandRules. Each answer is compared whole, title
 * included, which shows who decided: the fake's rule puts its own title on what it returns. The
 * last test counts the sets of actions that these decisions rest on.
 */
#include "Browser/PaneCommandAvailability.h"

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

using PaneCommandAvailability::Answer;

// Pane facts as a test sets them; the pane's own rule enables everything and says so.
struct FakePane {
    // The defaults describe an ordinary, editable local folder with one item selected and files on
    // the clipboard, so a test sets only the facts it is about.
    bool folder = true;
    bool searchResults = false;
    bool editingText = false;
    bool loading = false;
    bool server = false;
    bool archive = false;
    int selected = 1;
    bool editable = true;
    bool clipboardFiles = true;
    // Mutable because commandRules is const. It lets a test prove that the pane's rule was not
    // asked at all.
    mutable std::vector<QByteArray> askedPane;

    bool showsFolder() const { return folder; }
    bool showsSearchResults() const { return searchResults; }
    bool isEditingText() const { return editingText; }
    bool isLoading() const { return loading; }
    bool showsServerFolder() const { return server; }
    bool showsArchiveFolder() const { return archive; }
    int selectionCount() const { return selected; }
    bool isFolderEditable() const { return editable; }
    bool clipboardHasFiles() const { return clipboardFiles; }
    Answer commandRules(const QByteArray& action, const QVariant&) const
    {
        askedPane.push_back(action);
        // The title tells this answer from one that is enabled without asking the pane, which
        // carries no title.
        return Answer {true, QStringLiteral("pane rule")};
    }
};
// Stops the build here if the fake no longer offers what answer asks of a pane.
static_assert(PaneCommandAvailability::PaneState<FakePane>);

const Answer byPane {true, QStringLiteral("pane rule")};
// The empty title matters: a command that is off but titled, like moveToTrash: on a server, is not
// equal to this.
const Answer off {false, std::nullopt};

Answer ask(const char* action, const FakePane& pane)
{
    return PaneCommandAvailability::answer(QByteArray(action), QVariant(), pane);
}

TEST(PaneCommandAvailability, EditingTextTurnsOffEveryFileCommand)
{
    FakePane pane;
    pane.editingText = true;
    for (const char* action : {"moveToTrash:", "duplicate:", "newFolder:", "copy:", "cut:", "paste:", "getInfo:",
                               "openSelection:", "renameSelection:", "deleteImmediately:"}) {
        EXPECT_EQ(ask(action, pane), off) << action;
    }
    // Not file commands: still up to the pane.
    for (const char* action : {"addToSidebar:", "editTags:", "biggerIcons:", "copyPath:"})
        EXPECT_EQ(ask(action, pane), byPane) << action;

    // Only the flag changes back on the same pane, so the refusals above came from text editing
    // and from nothing else.
    pane.editingText = false;
    for (const char* action : {"moveToTrash:", "duplicate:", "newFolder:"})
        EXPECT_EQ(ask(action, pane), byPane) << action;
}

TEST(PaneCommandAvailability, LoadingTurnsOffFileCommandsButNotReload)
{
    FakePane pane;
    pane.loading = true;
    for (const char* action : {"moveToTrash:", "duplicate:", "newFolder:", "openSelection:", "share:", "extract:"})
        EXPECT_EQ(ask(action, pane), off) << action;
    // Enabled without a title, so this is not the pane's rule speaking.
    EXPECT_EQ(ask("reloadFolder:", pane), (Answer {true, std::nullopt}));
    // Reload is decided before anything else, even while text is edited.
    pane.editingText = true;
    EXPECT_EQ(ask("reloadFolder:", pane), (Answer {true, std::nullopt}));
}

TEST(PaneCommandAvailability, ReloadNeedsAFolderWithoutSearchResults)
{
    struct Case {
        bool folder;
        bool searchResults;
        bool enabled;
    };
    // Reload needs both facts to be right: a folder that shows search results is off just as a
    // pane without a folder is.
    for (const Case c : {Case {true, false, true}, Case {true, true, false}, Case {false, false, false}}) {
        FakePane pane;
        pane.folder = c.folder;
        pane.searchResults = c.searchResults;
        EXPECT_EQ(ask("reloadFolder:", pane), (Answer {c.enabled, std::nullopt}));
        EXPECT_TRUE(pane.askedPane.empty());
    }
}

TEST(PaneCommandAvailability, ServerFoldersAnswerTheirChangesByTheirOwnRules)
{
    struct Case {
        const char* action;
        int selected;
        bool editable;
        bool clipboardFiles;
        Answer expected;
    };
    // The item keeps this title whether it is on or off, so an empty selection does not change its
    // wording.
    const QString deleteTitle = QStringLiteral("Delete…");
    // Deleting depends on the selection alone: two items in a folder that is not editable can go,
    // none in an editable one can't. Renaming needs one item and an editable folder. Pasting needs
    // an editable folder and files on the clipboard, while making a new folder works with an empty
    // clipboard.
    const Case cases[] = {
        {"moveToTrash:", 2, false, false, Answer {true, deleteTitle}},
        {"moveToTrash:", 0, true, true, Answer {false, deleteTitle}},
        {"deleteImmediately:", 1, false, false, Answer {true, std::nullopt}},
        {"deleteImmediately:", 0, true, true, off},
        {"renameSelection:", 1, true, false, Answer {true, std::nullopt}},
        {"renameSelection:", 2, true, false, off},
        {"renameSelection:", 1, false, false, off},
        {"paste:", 0, true, true, Answer {true, std::nullopt}},
        {"paste:", 0, true, false, off},
        {"pasteAndMove:", 0, false, true, off},
        {"newFolder:", 0, true, false, Answer {true, std::nullopt}},
        {"newFile:", 0, false, true, off},
        // Other changes stay with the pane.
        {"duplicate:", 0, false, false, byPane},
        {"editTags:", 0, false, false, byPane},
    };
    for (const Case& c : cases) {
        FakePane pane;
        pane.server = true;
        pane.selected = c.selected;
        pane.editable = c.editable;
        pane.clipboardFiles = c.clipboardFiles;
        EXPECT_EQ(ask(c.action, pane), c.expected) << c.action << " " << c.selected;
    }
}

TEST(PaneCommandAvailability, ArchiveFoldersTakeNoChanges)
{
    FakePane pane;
    pane.archive = true;
    // addToSidebar: and editTags: are refused here although text editing leaves them to the pane,
    // so an archive turns off more than file commands.
    for (const char* action : {"addToSidebar:", "editTags:", "duplicate:", "newFolder:", "paste:", "extract:"})
        EXPECT_EQ(ask(action, pane), off) << action;
    // Titled again, in case the same item said "Delete…" on a server before.
    EXPECT_EQ(ask("moveToTrash:", pane), (Answer {false, QStringLiteral("Move to Trash")}));
    for (const char* action : {"openSelection:", "toggleQuickLook:", "copy:", "share:", "getInfo:"})
        EXPECT_EQ(ask(action, pane), byPane) << action;
}

TEST(PaneCommandAvailability, TheSetsHaveTheirMembers)
{
    int files = 0;
    int changes = 0;
    int serverChanges = 0;
    // The last name lacks its colon. Names have to match whole, or it would raise the counts
    // below.
    const char* actions[] = {"getInfo:", "openSelection:", "toggleQuickLook:", "copy:", "share:", "duplicate:",
                             "cut:", "putBack:", "compress:", "extract:", "newFolder:", "newFile:", "paste:",
                             "pasteAndMove:", "renameSelection:", "moveToTrash:", "deleteImmediately:",
                             "addToSidebar:", "editTags:", "reloadFolder:", "copyPath:", "moveToTrash"};
    for (const char* action : actions) {
        const QByteArray name(action);
        // Each bool adds 1 or 0.
        files += PaneCommandAvailability::isFileCommand(name);
        changes += PaneCommandAvailability::isChange(name);
        serverChanges += PaneCommandAvailability::isServerChange(name);
        // Every server change is a change and a file command.
        if (PaneCommandAvailability::isServerChange(name)) {
            EXPECT_TRUE(PaneCommandAvailability::isChange(name)) << action;
            EXPECT_TRUE(PaneCommandAvailability::isFileCommand(name)) << action;
        }
    }
    // Changes are not a subset of file commands: addToSidebar: and editTags: are changes only. The
    // 7 server changes are the distinct actions that the server test expects to be answered
    // without the pane. An action added to a set and to the list above needs its count raised too.
    EXPECT_EQ(files, 17);
    EXPECT_EQ(changes, 14);
    EXPECT_EQ(serverChanges, 7);
}

} // namespace
} // namespace vf
