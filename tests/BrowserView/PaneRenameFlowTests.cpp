#include "PaneViewFixtures.h"

#include "Browser/BrowserPendingActions.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneServers.h"
#include "Platform/AlertWindow.h"
#include "TestSupport/FileContents.h"

#include <stdexcept>

namespace vf {
namespace {

using test::waitUntil;

// The pane's window as alerts know it: it keeps the sheets shown on it.
class RecordingAlerts final : public AlertWindow {
public:
    std::vector<Alert> sheets;

    bool isVisible() const override { return true; }
    bool hasSheet() const override { return false; }
    void showSheet(Alert alert, Response) override { sheets.push_back(std::move(alert)); }
    void runModal(Alert alert) override { sheets.push_back(std::move(alert)); }
};

// A pane as renaming sees it, without a window: it writes down what renaming asks of it.
class RecordingRenameHost final : public PaneRenameHost,
                                  public PaneRenameEditor,
                                  public PaneServersHost,
                                  public PaneRereads {
public:
    std::vector<URL> selection;
    std::int64_t revision = 1;
    std::optional<URL> folder;
    bool results = false;
    bool loading = false;
    bool renameValid = true;
    bool columns = false;
    std::shared_ptr<RecordingAlerts> window = std::make_shared<RecordingAlerts>();
    std::vector<std::vector<URL>> readAgain;
    std::vector<URL> edited;
    std::vector<std::pair<URL, URL>> columnRenames;
    std::vector<std::pair<URL, std::string>> confirmed;

    std::vector<URL> selectedURLs() const override { return selection; }
    std::int64_t navigationRevision() const override { return revision; }
    std::optional<URL> shownFolder() const override { return folder; }
    bool showsResults() const override { return results; }
    bool isLoadingFolder() const override { return loading; }
    std::shared_ptr<AlertWindow> alertWindow() override { return window; }
    PaneRereads& reads() override { return *this; }
    void readItemsAgain(std::vector<URL> items) override { readAgain.push_back(std::move(items)); }
    bool validatesRename() override { return renameValid; }
    void beginRename(const URL& url) override { edited.push_back(url); }
    bool renameInColumnsWhenShown(const URL& url, const URL& in) override
    {
        if (columns)
            columnRenames.emplace_back(url, in);
        return columns;
    }
    void renameConfirmed(const URL& url, const std::string& name) override { confirmed.emplace_back(url, name); }

    // As the pane's servers see it.
    std::optional<URL> targetDirectory() const override { return results ? std::nullopt : folder; }
    // No window: the batch rename sheet has nowhere to go.
    QWidget* viewWindow() const override { return nullptr; }
    void setPendingSelection(std::vector<URL>) override {}
    void refresh(bool) override {}
    PaneRename& rename() override { throw std::logic_error("renaming makes no new items"); }
    void setCommandWork(std::shared_ptr<PaneTask>) override {}
    std::shared_ptr<AlertWindow> viewAlertWindow() override { return window; }
};

class PaneRenameFlowTest : public test::PaneViewTest {
protected:
    RecordingRenameHost host;
    BrowserPendingActions pending;
    BrowserServices& browserServices = services.make();
    PaneServers servers {host, browserServices};
    PaneRename rename {host, host, browserServices, servers, pending};
};

// What starts an edit: the command and a click on the name only for a single selected item, the
// click only while the Rename command is valid.
TEST_F(PaneRenameFlowTest, AnEditStartsOnlyForOneSelectedItem)
{
    const URL a = URL::fileURL(tree.path("a.txt"));
    const URL b = URL::fileURL(tree.path("b.txt"));
    struct Case {
        const char* what;
        std::vector<URL> selection;
        bool valid;
        bool clicked;
        std::vector<URL> edited;
    };
    const std::vector<Case> cases {
        {"the command on one item", {a}, true, false, {a}},
        {"the command on two items", {a, b}, true, false, {}},
        {"the command on nothing", {}, true, false, {}},
        {"a click on the one selected item", {a}, true, true, {a}},
        {"a click while Rename is off", {a}, false, true, {}},
        {"a click with two selected", {a, b}, true, true, {}},
    };
    for (const Case& c : cases) {
        host.selection = c.selection;
        host.renameValid = c.valid;
        host.edited.clear();
        if (c.clicked)
            rename.renameClicked(a);
        else
            rename.renameSelection();
        EXPECT_EQ(host.edited, c.edited) << c.what;
    }
}

// A new name is checked on the pane's window, then handed on only when it differs from the
// item's own and the pane has not moved on while the check was open.
TEST_F(PaneRenameFlowTest, AConfirmedNameIsHandedOnOnlyWhileThePaneStaysPut)
{
    const URL item = URL::fileURL(tree.path("a.txt"));
    struct Case {
        const char* what;
        std::string answer;
        bool navigates;
        bool handedOn;
    };
    const std::vector<Case> cases {
        {"a new name", "b.txt", false, true},
        {"the confirmation chose the old name", "a.txt", false, false},
        {"the pane navigated meanwhile", "b.txt", true, false},
    };
    for (const Case& c : cases) {
        host.confirmed.clear();
        std::shared_ptr<AlertWindow> asked;
        BrowserRename::Commit commit;
        rename.renameItem(item, "typed.txt",
                          [&](const URL& url, const std::string& name, const std::shared_ptr<AlertWindow>& window,
                              BrowserRename::Commit then) {
                              EXPECT_EQ(url, item) << c.what;
                              EXPECT_EQ(name, "typed.txt") << c.what;
                              asked = window;
                              commit = std::move(then);
                          });
        EXPECT_EQ(asked, std::shared_ptr<AlertWindow>(host.window)) << c.what << ": checked on the pane's window";
        ASSERT_TRUE(commit) << c.what;
        if (c.navigates)
            ++host.revision;
        commit(c.answer);
        const std::vector<std::pair<URL, std::string>> expected =
            c.handedOn ? std::vector<std::pair<URL, std::string>> {{item, c.answer}}
                       : std::vector<std::pair<URL, std::string>> {};
        EXPECT_EQ(host.confirmed, expected) << c.what;
    }
}

// The rename on disk: the item gets its new name and is selected under it, the two names read
// again; an item that is gone, an empty or unchanged name renames nothing; a failure is an
// alert on the pane's window and the old name is read again; a pane that moved on meanwhile
// selects nothing.
TEST_F(PaneRenameFlowTest, ACommittedRenameRenamesOnDiskAndSelectsTheNewName)
{
    struct Case {
        const char* what;
        const char* name;
        bool exists;
        bool clash;
        bool navigates;
        bool renamed;
        bool alert;
    };
    const std::vector<Case> cases {
        {"a new name", "new.txt", true, false, false, true, false},
        {"the pane navigated meanwhile", "new.txt", true, false, true, true, false},
        {"the item is gone", "new.txt", false, false, false, false, false},
        {"an empty name", "", true, false, false, false, false},
        {"the same name", "old.txt", true, false, false, false, false},
        {"a name already taken", "taken.txt", true, true, false, false, true},
    };
    for (const Case& c : cases) {
        test::TempTree folder;
        if (c.exists)
            folder.file("old.txt", "old");
        if (c.clash)
            folder.file("taken.txt", "theirs");
        const URL old = URL::fileURL(folder.path("old.txt"));
        const URL renamed = URL::fileURL(folder.path(c.name));
        host.readAgain.clear();
        host.window->sheets.clear();
        pending.clear();
        rename.commitRename(old, c.name, nullptr);
        if (c.navigates)
            ++host.revision;
        if (c.renamed) {
            ASSERT_TRUE(waitUntil([&] {
                return test::exists(folder.path(c.name)) && !test::exists(folder.path("old.txt"));
            })) << c.what;
            if (c.navigates) {
                // Nothing follows the rename in a pane that shows something else now: a rename
                // made since, whose end comes back the same way, is the only one followed.
                const URL again = URL::fileURL(folder.path("again.txt"));
                rename.commitRename(renamed, "again.txt", nullptr);
                ASSERT_TRUE(waitUntil([&] { return !host.readAgain.empty(); })) << c.what;
                EXPECT_EQ(host.readAgain, (std::vector<std::vector<URL>> {{renamed, again}})) << c.what;
                EXPECT_EQ(pending.selection, std::vector<URL> {again}) << c.what;
            } else {
                ASSERT_TRUE(waitUntil([&] { return !host.readAgain.empty(); })) << c.what;
                EXPECT_EQ(host.readAgain.front(), (std::vector<URL> {old, renamed})) << c.what;
                EXPECT_EQ(pending.selection, std::vector<URL> {renamed}) << c.what;
            }
        } else if (c.alert) {
            ASSERT_TRUE(waitUntil([&] { return !host.window->sheets.empty(); })) << c.what;
            EXPECT_EQ(host.window->sheets.front().message, QStringLiteral("The item couldn’t be renamed.")) << c.what;
            EXPECT_EQ(host.readAgain, (std::vector<std::vector<URL>> {{old}})) << c.what;
            EXPECT_EQ(test::contentsOf(folder.path("taken.txt")), "theirs") << c.what;
            EXPECT_TRUE(test::exists(folder.path("old.txt"))) << c.what;
        } else {
            EXPECT_TRUE(host.readAgain.empty()) << c.what;
            EXPECT_FALSE(pending.selection) << c.what;
            EXPECT_EQ(test::exists(folder.path("old.txt")), c.exists) << c.what;
        }
    }
}

// A new item is renamed once the listing of the folder it was made in shows it: in the columns
// by the column, else through the pending rename; not while results show, the folder loads, or
// the pane shows another folder.
TEST_F(PaneRenameFlowTest, ANewItemIsRenamedOnceItsFolderIsListed)
{
    const URL shown = URL::fileURL(tree.root(), true);
    const URL item = URL::fileURL(tree.path("untitled folder"), true);
    const URL other = URL::fileURL(tree.path("elsewhere"), true);
    struct Case {
        const char* what;
        bool columns;
        bool results;
        bool loading;
        URL folder;
        bool pendingRename;
    };
    const std::vector<Case> cases {
        {"the shown folder", false, false, false, shown, true},
        {"the columns", true, false, false, shown, false},
        {"results show", false, true, false, shown, false},
        {"the folder loads", false, false, true, shown, false},
        {"another folder", false, false, false, other, false},
    };
    for (const Case& c : cases) {
        host.folder = shown;
        host.columns = c.columns;
        host.results = c.results;
        host.loading = c.loading;
        host.readAgain.clear();
        host.columnRenames.clear();
        pending.clear();
        rename.renameWhenShown(item, c.folder);
        EXPECT_EQ(pending.rename.has_value(), c.pendingRename) << c.what;
        if (c.pendingRename) {
            EXPECT_EQ(pending.rename, item) << c.what;
            EXPECT_EQ(pending.selection, std::vector<URL> {item}) << c.what;
            EXPECT_EQ(host.readAgain, (std::vector<std::vector<URL>> {{item}})) << c.what;
        } else {
            EXPECT_TRUE(host.readAgain.empty()) << c.what;
        }
        EXPECT_EQ(host.columnRenames.size(), c.columns ? 1u : 0u) << c.what;
    }
}

} // namespace
} // namespace vf
