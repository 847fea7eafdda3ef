/*
 * Checks that a command taken from the preview panel acts on what the user saw, or not at all. A
 * real PreviewCoordinator runs between a Panel without a window and a Pane that records what it is
 * told, and its services append to vectors instead of opening or copying. preview() shows a
 * folder, waits for the listing, selects a child and takes a PreviewCommandTarget from the
 * session. The tests then change the disk, the selection, the pane or the panel, and pass that
 * earlier target to perform().
 */
#include "Previewing/PreviewCommandTarget.h"

#include "DiskListing.h"
#include "Copies/CopyProviders.h"
#include "Previewing/PreviewCoordinator.h"
#include "Previewing/PreviewSession.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

namespace vf {
namespace {

// A panel without a window: present() reports success at once, and the session lists real folders
// from disk through the test helper.
struct Panel final : PreviewCoordinator::Panel {
    PreviewSession previewSession {[](URL folder, bool, ApplicationsFolders, CancelToken) {
        return test::listFolder(std::move(folder));
    }};
    void showEntry(const FileEntry&) override {}
    PreviewSession* session() override { return &previewSession; }
    bool present(QWidget*) override { return true; }
    void hide() override {}
};

struct Pane final : PreviewCoordinator::Owner {
    QObject object;
    std::vector<FileEntry> selection;
    std::vector<URL> opened;
    std::vector<URL> revealed;
    QObject* ownerObject() override { return &object; }
    std::vector<FileEntry> selectedEntries() const override { return selection; }
    // Raising this number is how a test says that the pane has navigated since the target was
    // taken.
    std::int64_t revision = 0;
    std::int64_t navigationRevision() const override { return revision; }
    QWidget* ownerWindow() override { return nullptr; }
    void focusOwner() override {}
    ApplicationsFolders applicationFolders() const override { return ApplicationsFolders::standard(); }
    void openFolder(const URL& folder) override { opened.push_back(folder); }
    void reveal(const URL& item) override { revealed.push_back(item); }
};

class PreviewCommandTargetTest : public ::testing::Test {
public:
    test::TempTree tree;
    Pane pane;
    // Points into the panel the coordinator owns. It is null until the coordinator first asks for
    // a panel, so session() may be used only after preview().
    Panel* panel = nullptr;
    std::vector<URL> openedFiles;
    std::vector<std::vector<URL>> copiedFiles;
    std::vector<QString> copiedTexts;
    // Declared last, so it is destroyed first, while the pane and the vectors its callbacks write
    // to still exist.
    PreviewCoordinator coordinator {[this] {
                                        auto made = std::make_unique<Panel>();
                                        panel = made.get();
                                        return made;
                                    },
                                    PreviewCoordinator::Services {
                                        CopyProviders(),
                                        [] { return false; },
                                        [this](const URL& file, QWidget*) { openedFiles.push_back(file); },
                                        [this](const std::vector<URL>& files) { copiedFiles.push_back(files); },
                                        [this](const QString& text) { copiedTexts.push_back(text); },
                                    }};

    PreviewSession& session() { return panel->previewSession; }

    // Previews the folder as the pane would and selects the named child (none: nothing).
    std::shared_ptr<const PreviewCommandTarget> preview(const std::string& folder, const std::string& child = {})
    {
        const std::optional<FileEntry> root = FileEntry::fromURL(URL::fileURL(folder, true));
        // An EXPECT, because ASSERT returns without a value and can't be used in a function that
        // returns one.
        EXPECT_TRUE(root);
        coordinator.show(*root, pane, true);
        // The children are known only once loading ends. Selecting earlier would find no match,
        // and the target would be about the folder.
        EXPECT_TRUE(test::waitUntil([&] { return !session().isLoading(); }));
        // With the default empty name no child matches, so the selection stays empty and the
        // folder itself becomes the subject.
        for (const auto& item : session().roots())
            if (item->entry()->name() == child)
                session().select(item);
        return PreviewCommandTarget::make(session());
    }
};

TEST_F(PreviewCommandTargetTest, WithNothingSelectedTheRootIsTheSubjectOfAllFourActions)
{
    tree.file("shown/a.txt", "a");
    const auto target = preview(tree.path("shown"));
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->entry);
    EXPECT_EQ(target->entry->url(), session().root()->url());
    for (const PreviewAction action : PreviewActions::all)
        EXPECT_TRUE(target->permits(action, CopyProviders())) << PreviewActions::title(action).toStdString();
    EXPECT_TRUE(target->matches(session()));

    coordinator.perform(PreviewAction::open, *target);
    ASSERT_EQ(pane.opened.size(), 1u);
    EXPECT_EQ(pane.opened.front(), target->root.url());
    // Opening a folder closes the panel, and its session with it.
    EXPECT_FALSE(coordinator.content());
    // The session can still be asked after closing, because the coordinator keeps the panel
    // object.
    EXPECT_TRUE(session().isClosed());
}

TEST_F(PreviewCommandTargetTest, ActionsHappenOnlyWhileTheTargetStillMatchesTheDisk)
{
    const struct {
        const char* what;
        // Changes what the target was taken for in the folder `base`; whether the action still happens.
        std::function<bool(PreviewCommandTargetTest&, const std::string& base)> change;
    } cases[] = {
        {"unchanged", [](PreviewCommandTargetTest&, const std::string&) { return true; }},
        {"the shown folder swapped with another",
         [](PreviewCommandTargetTest&, const std::string& base) {
             // After the exchange both paths still exist, but each leads to the other folder. A
             // comparison of paths would notice nothing, so the target must remember which folder
             // it was taken for.
             EXPECT_EQ(renameat2(AT_FDCWD, (base + "/shown").c_str(), AT_FDCWD, (base + "/other").c_str(),
                                 RENAME_EXCHANGE),
                       0);
             return false;
         }},
        {"the chosen file swapped with another",
         [](PreviewCommandTargetTest&, const std::string& base) {
             // Both files hold one byte, so neither the name nor the size gives the swap away.
             EXPECT_EQ(renameat2(AT_FDCWD, (base + "/shown/a.txt").c_str(), AT_FDCWD, (base + "/shown/b.txt").c_str(),
                                 RENAME_EXCHANGE),
                       0);
             return false;
         }},
        {"another item selected since",
         [](PreviewCommandTargetTest& t, const std::string&) {
             // The disk is unchanged here: the target was taken for a.txt, and the session now has
             // nothing selected.
             t.session().select(nullptr);
             return false;
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round gets its own folder, so a swap made in one can't reach the next.
        const std::string base = tree.folder("case" + std::to_string(++round));
        tree.file("case" + std::to_string(round) + "/shown/a.txt", "a");
        tree.file("case" + std::to_string(round) + "/shown/b.txt", "b");
        tree.folder("case" + std::to_string(round) + "/other");
        const auto target = preview(base + "/shown", "a.txt");
        ASSERT_TRUE(target && target->item);
        // The list gathers over all rounds, so it is emptied for the count below to be about this
        // round alone.
        openedFiles.clear();
        const bool acts = c.change(*this, base);
        EXPECT_EQ(target->matches(session()), acts);
        // Performed even when matches() said no: the coordinator has to check the target itself
        // and not rely on its caller.
        coordinator.perform(PreviewAction::open, *target);
        EXPECT_EQ(openedFiles.size(), acts ? 1u : 0u);
        coordinator.close();
    }
}

TEST_F(PreviewCommandTargetTest, NoActionHappensOnceTheOwnerNavigatedOrThePanelClosed)
{
    tree.file("shown/a.txt", "a");
    for (const bool navigated : {false, true}) {
        for (const PreviewAction action : PreviewActions::all) {
            SCOPED_TRACE(PreviewActions::title(action).toStdString() + (navigated ? ", navigated" : ", closed"));
            // Taken anew in each round, so it carries the pane's current revision and only the
            // step below makes it out of date.
            const auto target = preview(tree.path("shown"), "a.txt");
            ASSERT_TRUE(target && target->item);
            if (navigated)
                ++pane.revision;
            else
                coordinator.close();
            coordinator.perform(action, *target);
            // The lists are not cleared between rounds, so one stray action would fail this round
            // and the ones after it.
            EXPECT_TRUE(openedFiles.empty() && copiedFiles.empty() && copiedTexts.empty() && pane.opened.empty()
                        && pane.revealed.empty());
            coordinator.close();
        }
    }

    // Still current, Show in VellFiles reveals the item in the pane and closes the panel.
    const auto target = preview(tree.path("shown"), "a.txt");
    // The same kind of target does act when nothing has changed, which shows that the silence
    // above came from navigating or closing.
    coordinator.perform(PreviewAction::showInVellFiles, *target);
    EXPECT_EQ(pane.revealed, std::vector<URL>({URL::fileURL(tree.path("shown/a.txt"))}));
    EXPECT_FALSE(coordinator.content());
}

TEST_F(PreviewCommandTargetTest, CopyPathOfANameThatIsNotUTF8ShowsItsBytesEscaped)
{
    // The byte E9 opens a three-byte sequence in UTF-8, but a dot follows where a continuation
    // byte is needed, so the name can't be decoded.
    const std::string odd = "caf\xE9.txt";
    tree.file("shown/" + odd, "x");
    const auto target = preview(tree.path("shown"), odd);
    ASSERT_TRUE(target && target->item);
    coordinator.perform(PreviewAction::copyPath, *target);
    ASSERT_EQ(copiedTexts.size(), 1u);
    // The copied text shows the byte as the four characters \xE9, while the path checked next
    // keeps the raw byte and still names the file.
    EXPECT_TRUE(copiedTexts.front().endsWith(QStringLiteral("/caf\\xE9.txt"))) << copiedTexts.front().toStdString();
    EXPECT_EQ(*target->path(CopyProviders()), tree.path("shown/" + odd));

    // The same target works a second time, so copying a path neither closes the panel nor uses up
    // the target.
    coordinator.perform(PreviewAction::copy, *target);
    ASSERT_EQ(copiedFiles.size(), 1u);
    EXPECT_EQ(copiedFiles.front(), std::vector<URL>({URL::fileURL(tree.path("shown/" + odd))}));
}

} // namespace
} // namespace vf
