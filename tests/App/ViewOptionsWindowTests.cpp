// The View Options window in real windows: Ctrl+J, the palette's setting rows, and what a
// folder keeps of its own.
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PanePresentation.h"
#include "Places/ArchiveCache.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderViewOptions.h"
#include "Settings/SettingsFocus.h"
#include "Settings/ViewOptionsView.h"
#include "Settings/ViewOptionsWindowController.h"
#include "Window/Destination.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "Palette/CommandPalette.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace vf {
namespace {

using test::waitUntil;

// Gives every test three folders holding one file each, so a listing of exactly one row tells that
// a folder has arrived. With List as the default, Icons or Columns in a pane stand out as
// something a folder or a test chose.
class AppViewOptionsWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        tree.file("A/a.txt", "a");
        tree.file("B/b.txt", "b");
        tree.file("C/c.txt", "c");
        c = URL::fileURL(tree.folder("C"), true);
        services.preferences().setViewMode(qint64(BrowserViewMode::list));
        services.preferences().setIconViewOptions({true, FolderIconInfo::size});
    }

    // Returns only after waiting for the window to be active and its listing to be in, because the
    // key presses and checks that follow need both.
    BrowserWindowController& openOn(const URL& folder)
    {
        BrowserWindowController& window = delegate->openWindow(folder);
        EXPECT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        EXPECT_TRUE(shows(window, folder));
        return window;
    }
    // The directory is compared as well as the loaded flag, since the flag alone could still speak
    // for the folder the pane is leaving. The row count fits one-file folders only; a folder with
    // two files would wait until the timeout and give false.
    static bool shows(BrowserWindowController& window, const URL& folder)
    {
        return waitUntil([&] {
            BrowserViewController& pane = window.pane().browser();
            return pane.loading().isLoaded && pane.loading().directory == folder && pane.model().rowCount() == 1;
        });
    }
    // Goes through the native window, so Qt finds the focused widget and matches shortcuts as for
    // a real key. The window must have been shown before, as windowHandle() is null until a native
    // window exists.
    static void press(BrowserWindowController& window, const QKeySequence& keys)
    {
        QTest::keySequence(window.page().group()->windowHandle(), keys);
    }
    static void type(const QString& text)
    {
        for (const QChar ch : text)
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
    }
    ViewOptionsWindowController* viewOptions()
    {
        return qobject_cast<ViewOptionsWindowController*>(services.viewOptions());
    }
    // The View Options window up, after Ctrl+J in `window`.
    ViewOptionsWindowController& ctrlJ(BrowserWindowController& window)
    {
        press(window, QKeySequence(Qt::CTRL | Qt::Key_J));
        ViewOptionsWindowController* options = viewOptions();
        EXPECT_NE(options, nullptr);
        EXPECT_TRUE(waitUntil([&] { return options && options->window()->isVisible(); }));
        return *options;
    }
    // A key pressed in the View Options window on one of its controls, focused as by Tab.
    static void pressOn(QWidget* control, Qt::Key key)
    {
        // A widget receives keyboard focus only in the active window, so activation comes first
        // and the wait covers both. A failed ASSERT leaves just this helper, and the calling test
        // goes on.
        control->window()->activateWindow();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == control; }));
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // False for a missing row, a row without a ring and a hidden ring alike. isVisible() also
    // needs every ancestor shown, so true means the window itself is up.
    static bool ringed(const ViewOptionsWindowController& options, SettingID id)
    {
        const auto* row = options.window()->findChild<QWidget*>(SettingsFocus::objectName(id));
        const auto* ring = row ? row->findChild<QWidget*>("VellFiles.SettingRing") : nullptr;
        return ring && ring->isVisible();
    }
    // The pointer leads into the vector passed in, so that vector has to outlive it.
    static const PaletteItem* rowTitled(const std::vector<PaletteItem>& rows, const QString& title)
    {
        for (const PaletteItem& row : rows)
            if (row.kind == PaletteItem::Kind::setting && row.title == title)
                return &row;
        return nullptr;
    }

    URL c;
};

TEST_F(AppViewOptionsWindowTest, CtrlJShowsThePanesFolderAndIconsThereIsRememberedForThatFolderOnly)
{
    BrowserWindowController& window = openOn(a);
    BrowserViewController& pane = window.pane().browser();
    ViewOptionsWindowController& options = ctrlJ(window);
    EXPECT_EQ(options.window()->windowTitle(), "View Options");
    // Compared by address: the window has to work on the container's own folder settings, not on
    // another object with equal contents.
    EXPECT_EQ(&options.folderOptions().settings(), &services.folderViews());
    ViewOptionsView& view = *options.view();
    EXPECT_EQ(view.folderName()->text(), "A");
    EXPECT_EQ(view.viewPicker()->currentText(), "List");
    EXPECT_TRUE(view.folderSection()->isEnabled());

    // Icons stands directly above List in the picker, so one Up moves to it. The picker's text
    // changes during the key press, while the pane's mode is waited for.
    pressOn(view.viewPicker(), Qt::Key_Up);
    EXPECT_EQ(view.viewPicker()->currentText(), "Icons");
    EXPECT_TRUE(waitUntil([&] { return pane.modes().mode() == BrowserViewMode::grid; })) << "the pane switches";
    EXPECT_EQ(services.preferences().viewMode(), qint64(BrowserViewMode::list)) << "the default stays";

    // B has nothing of its own, so the same pane falls back from grid to list. That gives the
    // return to A its meaning: grid there must come from what was kept for A.
    window.go(Destination::folder(b));
    ASSERT_TRUE(shows(window, b));
    EXPECT_EQ(pane.modes().mode(), BrowserViewMode::list) << "another folder in its default";
    EXPECT_TRUE(waitUntil([&] { return view.folderName()->text() == "B"; })) << "the window follows the pane";
    EXPECT_EQ(view.viewPicker()->currentText(), "List");

    window.go(Destination::folder(a));
    ASSERT_TRUE(shows(window, a));
    EXPECT_EQ(pane.modes().mode(), BrowserViewMode::grid) << "A keeps its icons";
    EXPECT_EQ(view.viewPicker()->currentText(), "Icons");
}

TEST_F(AppViewOptionsWindowTest, OpenedFromAnotherWindowsPaneItFollowsThatPaneOnly)
{
    BrowserWindowController& first = openOn(a);
    BrowserViewController& paneA = first.pane().browser();
    ViewOptionsWindowController& options = ctrlJ(first);
    EXPECT_EQ(options.view()->folderName()->text(), "A");

    BrowserWindowController& second = openOn(b);
    BrowserViewController& paneB = second.pane().browser();
    // Ctrl+J in the second window moves the one controller over to that pane, so the reference
    // taken in the first window stays good.
    ASSERT_EQ(&ctrlJ(second), &options) << "one window for the container";
    EXPECT_EQ(options.view()->folderName()->text(), "B");
    EXPECT_EQ(options.folderOptions().pane(), &paneB.presentation());
    EXPECT_EQ(paneA.presentation().folderOptions(), nullptr);

    // A's own changes no longer reach the window.
    paneA.modes().setMode(BrowserViewMode::columns, true);
    // The first window changes both its mode and its folder. Columns and C differ from the List
    // and B expected below, so either change leaking through would show.
    first.go(Destination::folder(c));
    ASSERT_TRUE(shows(first, c));
    EXPECT_EQ(options.view()->folderName()->text(), "B");
    EXPECT_EQ(options.view()->viewPicker()->currentText(), "List");

    // Closing B's window leaves the View Options window with no folder.
    second.page().group()->close();
    // The options hold a pointer to the pane's presentation, so it has to become null when the
    // pane goes; otherwise it would dangle.
    EXPECT_TRUE(waitUntil([&] { return options.folderOptions().pane() == nullptr; }));
    EXPECT_FALSE(options.view()->folderSection()->isEnabled());
    EXPECT_EQ(options.view()->folderName()->text(), "");
}

TEST_F(AppViewOptionsWindowTest, ThePalettesFolderRowsWaitForALoadedFolderAndItemInfoRingsItsToggle)
{
    BrowserWindowController& window = openOn(a);
    BrowserViewController& pane = window.pane().browser();
    const std::vector<PaletteItem> loaded = window.palette().settingItems();
    EXPECT_EQ(loaded.size(), 33u);
    ASSERT_NE(rowTitled(loaded, "Sort By"), nullptr);
    EXPECT_EQ(rowTitled(loaded, "Sort By")->subtitle, "View Options");
    EXPECT_EQ(rowTitled(loaded, "Sort By")->boost, 8);

    // The pane moves on: the rows made for A do nothing.
    window.go(Destination::folder(b));
    // go returns before B is listed, and the checks up to the shows call below depend on that. A
    // wait placed in between would let B finish and bring its folder rows back.
    ASSERT_FALSE(pane.loading().isLoaded);
    rowTitled(loaded, "Sort By")->run();
    // This row does nothing either, although a fresh one opens the window below while B still
    // loads, so what counts here is that the row was made for A.
    rowTitled(loaded, "Show item info")->run();
    ViewOptionsWindowController* options = viewOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->window()->isVisible());

    // While B loads, its folder rows are not offered and a folder setting is not revealed.
    const std::vector<PaletteItem> loading = window.palette().settingItems();
    // Three fewer than for a loaded folder: 33 - 30 = 3 rows depend on the folder, Sort By among
    // them.
    EXPECT_EQ(loading.size(), 30u);
    EXPECT_EQ(rowTitled(loading, "Sort By"), nullptr);
    // Called directly, since the palette no longer offers this row: the controller has to refuse
    // by itself. No focus request may stay behind, or a ring could appear once the window opens
    // for something else.
    options->reveal(SettingID::folderSort, pane.presentation(), true);
    EXPECT_FALSE(options->window()->isVisible());
    EXPECT_FALSE(options->settingsFocus().request());
    ASSERT_NE(rowTitled(loading, "Show item info"), nullptr);
    rowTitled(loading, "Show item info")->run();
    EXPECT_TRUE(options->window()->isVisible()) << "item info opens even so";
    EXPECT_TRUE(ringed(*options, SettingID::itemInfo));
    EXPECT_EQ(options->folderOptions().pane(), &pane.presentation());
    ASSERT_TRUE(shows(window, b));
    options->window()->close();

    // Through the keys: Ctrl+K, the setting's words, Return.
    window.page().group()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    CommandPalette& palette = window.palette().commandPalette();
    press(window, QKeySequence(Qt::CTRL | Qt::Key_K));
    // type sends to whatever has focus, so the palette's field must have it before the first
    // letter.
    ASSERT_TRUE(waitUntil([&] { return palette.isVisible() && palette.field()->hasFocus(); }));
    type("show item info");
    // Rows follow the text once the typing pause has passed.
    ASSERT_TRUE(waitUntil([&] { return palette.ranker().query == "show item info" && palette.model()->rowCount() > 0; }));
    EXPECT_EQ(palette.model()->index(0, 0).data().toString(), "Show item info");
    QTest::keyClick(palette.field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return options->window()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return ringed(*options, SettingID::itemInfo); }));

    // Turning item info off greys "Folder info" and keeps what it shows.
    ViewOptionsView& view = *options->view();
    QCheckBox* itemInfo = view.itemInfoToggle();
    // Clicked near the left edge, where the box is drawn, because a check box wider than its label
    // ignores a click in the empty part, where the centre could fall.
    QTest::mouseClick(itemInfo, Qt::LeftButton, {}, QPoint(6, itemInfo->height() / 2));
    EXPECT_FALSE(services.preferences().iconViewOptions().showsInfo);
    EXPECT_FALSE(view.folderInfoPicker()->isEnabled());
    EXPECT_EQ(view.folderInfoPicker()->currentText(), "Total size");
    EXPECT_EQ(services.preferences().iconViewOptions().folderInfo, FolderIconInfo::size);
}

TEST_F(AppViewOptionsWindowTest, CopiesAndResultsCannotKeepAPresentation)
{
    const URL archive = services.archiveCache().root().appendingPathComponent("view-options-key", true);
    std::filesystem::create_directories(archive.appendingPathComponent("contents").path());
    std::filesystem::create_directories(archive.path() + "/inner");
    struct Case {
        const char* name;
        std::function<void(BrowserWindowController&)> arrange;
    };
    const Case cases[] {
        {"an archive copy", [&](BrowserWindowController& window) {
             window.go(Destination::folder(archive));
             EXPECT_TRUE(waitUntil([&] { return window.pane().browser().loading().isLoaded; }));
         }},
        {"search results", [&](BrowserWindowController& window) {
             window.go(Destination::search(QStringLiteral("a"), std::nullopt));
             EXPECT_TRUE(waitUntil([&] { return window.pane().browser().ordering().isShowingResults(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserWindowController& window = openOn(a);
        c.arrange(window);
        ViewOptionsWindowController& options = ctrlJ(window);
        ViewOptionsView& view = *options.view();
        EXPECT_FALSE(view.folderSection()->isEnabled());
        EXPECT_FALSE(view.iconSizeSlider()->isEnabled());
        EXPECT_EQ(view.folderName()->text(), "");
        EXPECT_EQ(view.viewPicker()->currentText(), "List") << "the defaults";
        EXPECT_TRUE(view.itemInfoToggle()->isEnabled()) << "the shared options stay editable";
        // The same 30 as for a loading folder, here with the archive copy fully loaded: being
        // loaded is not enough, the place must also be able to keep settings.
        EXPECT_EQ(window.palette().settingItems().size(), 30u) << "no folder rows in the palette";
        // Left open, the window would satisfy the visibility wait of the next ctrlJ before that
        // key had done anything.
        options.window()->close();
        window.page().group()->close();
    }
    std::filesystem::remove_all(archive.path());
}

} // namespace
} // namespace vf
