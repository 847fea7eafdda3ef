/*
 * Drives a PreviewCoordinator with a fake pane and a panel that writes its calls to a log, and
 * checks what the panel was told and whether the pane got its focus back. The fixture's maker
 * builds the panel when the coordinator asks for one. A test first changes the pane's selection or
 * revision and then notifies the coordinator, which reads the new state back through the Owner
 * interface.
 */
#include "Previewing/PreviewCoordinator.h"

#include <QObject>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A plain 10-byte file entry. Its name is the last path component, so "/f/a.txt" appears in the
// log as "show a.txt".
FileEntry file(const std::string& path)
{
    const URL url = URL::fileURL(path);
    return FileEntry(url, url.lastPathComponent(), false, false, false, false, false, 10, std::nullopt, std::nullopt,
                     std::nullopt, QStringLiteral("Document"), std::nullopt, std::nullopt);
}

// What the coordinator did to its panel, in order.
struct RecordingPanel final : PreviewCoordinator::Panel {
    // Refers to the fixture's log, which must outlive the panel; a test can clear it between steps
    // while the panel stays in use.
    std::vector<std::string>& log;
    // Set to false to make present() refuse; the refusal is logged as well, so the order of calls
    // stays visible.
    bool presentable = true;
    explicit RecordingPanel(std::vector<std::string>& log) : log(log) {}
    void showEntry(const FileEntry& entry) override { log.push_back("show " + entry.name()); }
    bool present(QWidget*) override
    {
        log.push_back(presentable ? "present" : "present refused");
        return presentable;
    }
    void hide() override { log.push_back("hide"); }
};

struct Pane final : PreviewCoordinator::Owner {
    // Its address is the pane's identity: ownerID() is compared with it, and a second Pane differs
    // by it even with the same selection.
    QObject object;
    std::vector<FileEntry> selection;
    std::int64_t revision = 0;
    int focused = 0;
    QObject* ownerObject() override { return &object; }
    std::vector<FileEntry> selectedEntries() const override { return selection; }
    std::int64_t navigationRevision() const override { return revision; }
    QWidget* ownerWindow() override { return nullptr; }
    void focusOwner() override { ++focused; }
    ApplicationsFolders applicationFolders() const override { return ApplicationsFolders::standard(); }
    void openFolder(const URL& folder) override { opened.push_back(folder); }
    void reveal(const URL& item) override { revealed.push_back(item); }
    std::vector<URL> opened;
    std::vector<URL> revealed;
};

class PreviewCoordinatorTest : public ::testing::Test {
protected:
    // Declared before the coordinator, so it is destroyed after it and after a panel the
    // coordinator still holds.
    std::vector<std::string> log;
    RecordingPanel* panel = nullptr;
    int made = 0;
    PreviewCoordinator coordinator {[this] {
        // Counts calls of the maker. This must stay above the next line, where a local of the same
        // name hides the counter.
        ++made;
        auto made = std::make_unique<RecordingPanel>(log);
        // Keeps a plain pointer for the tests before ownership goes to the coordinator; it is null
        // until the first panel is made.
        panel = made.get();
        return made;
    }};
    Pane pane;
    const FileEntry a = file("/f/a.txt");
    const FileEntry b = file("/f/b.txt");
};

TEST_F(PreviewCoordinatorTest, ThePanelFollowsTheSingleSelectionOfItsPane)
{
    pane.selection = {a};
    coordinator.show(a, pane, true);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(coordinator.ownerID(), &pane.object);
    ASSERT_TRUE(coordinator.content());
    EXPECT_EQ(coordinator.content()->url(), a.url());

    // Another single item: shown in place, not presented again.
    pane.selection = {b};
    coordinator.selectionChanged(pane);
    EXPECT_EQ(coordinator.content()->url(), b.url());
    // The same item again changes nothing; another pane is not followed.
    coordinator.selectionChanged(pane);
    Pane other;
    other.selection = {a};
    coordinator.selectionChanged(other);
    // Three entries for four notifications: the repeated b.txt and the other pane's a.txt add
    // nothing, and b.txt came without a second "present".
    EXPECT_EQ(log, (std::vector<std::string> {"show a.txt", "present", "show b.txt"}));
    EXPECT_EQ(made, 1);
}

// The panel closes, giving the focus back, when the selection is no longer one item, the pane
// navigated or the user closed it; a pane that goes gets no focus.
TEST_F(PreviewCoordinatorTest, ThePanelClosesWhenItsPaneMovesOn)
{
    struct Case {
        const char* name;
        std::function<void(PreviewCoordinator&, Pane&, RecordingPanel&)> change;
        // Expected calls of focusOwner() after the change. Closing twice still gives 1, so the
        // second close must not hand the focus back again.
        int focused;
    } cases[] {
        {"two selected", [](PreviewCoordinator& c, Pane& p, RecordingPanel&) { p.selection.push_back(p.selection.front()); c.selectionChanged(p); }, 1},
        {"none selected", [](PreviewCoordinator& c, Pane& p, RecordingPanel&) { p.selection.clear(); c.selectionChanged(p); }, 1},
        {"navigated", [](PreviewCoordinator& c, Pane& p, RecordingPanel&) { ++p.revision; c.selectionChanged(p); }, 1},
        {"closed twice", [](PreviewCoordinator& c, Pane&, RecordingPanel&) { c.close(); c.close(); }, 1},
        {"closed by the user", [](PreviewCoordinator&, Pane&, RecordingPanel& panel) { panel.onClosed(); }, 1},
        {"pane gone", [](PreviewCoordinator& c, Pane& p, RecordingPanel&) { c.forget(p); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one pane and one coordinator, so the selection and the focus count that
        // the case before left behind are reset here.
        pane.selection = {a};
        pane.focused = 0;
        coordinator.show(a, pane, true);
        ASSERT_TRUE(coordinator.content());
        c.change(coordinator, pane, *panel);
        EXPECT_FALSE(coordinator.content());
        EXPECT_EQ(coordinator.ownerID(), nullptr);
        EXPECT_EQ(pane.focused, c.focused);
    }
    // One panel served every case: closing it does not make the coordinator ask for a new one.
    EXPECT_EQ(made, 1);
}

TEST_F(PreviewCoordinatorTest, APanelThatCannotBeShownLeavesNothingOpenAndNoMakerPreviewsNothing)
{
    // This first show makes the panel; until then there is nothing to set presentable on.
    coordinator.show(a, pane, true);
    panel->presentable = false;
    coordinator.close();
    log.clear();
    coordinator.show(b, pane, true);
    // The entry is given to the panel before present() is tried, so a refusal has to be followed
    // by hide().
    EXPECT_EQ(log, (std::vector<std::string> {"show b.txt", "present refused", "hide"}));
    EXPECT_FALSE(coordinator.content());

    // Built without a maker, so show() has no panel to use and leaves the coordinator empty.
    PreviewCoordinator none;
    none.show(a, pane, true);
    EXPECT_FALSE(none.content());
    EXPECT_EQ(none.panel(), nullptr);
}

} // namespace
} // namespace vf
