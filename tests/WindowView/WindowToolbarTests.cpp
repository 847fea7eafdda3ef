/*
 * Opens browser windows through the shared fixture and checks that the toolbar, the window's
 * commands and the stored preferences agree. A test changes one side, such as the pane's history,
 * a preference or the layout, then reads the other side back through toolbar items, their widgets
 * or the controller's handles. Some tests read an item's state directly to prove that the window
 * refreshed it unasked, while others validate first and then read. The later tests carry a layout
 * into a second window and into separately built services, and check that two open windows follow
 * one preference.
 */
#include "WindowView/BrowserWindowController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/PaneModes.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowPathBars.h"

#include "App/ServiceAssembly.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "Commands/VellFilesCommand.h"
#include "History/OperationLog.h"
#include "Support/Format.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "Toolbar/BrowserToolbar.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/ToolbarCustomizationDialog.h"
#include "Toolbar/ToolbarItem.h"
#include "WindowFixture.h"
#include "PathBarView/PathBar.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowToolbarController.h"
#include "WindowView/WindowCommands.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include <filesystem>

// Item identifiers read as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vf {
namespace {

using test::waitUntil;

// Adds no state: the helpers are static and take the window or pane they work on, while prefs,
// tree, defaults and the other services come from the base fixture.
class WindowToolbarTest : public test::WindowFixture {
protected:
    // Returns the first item with that identifier, or null when the toolbar holds none. Callers
    // that dereference the result therefore depend on the item being in the current layout.
    static ToolbarItem* item(BrowserWindowController& window, const QString& identifier)
    {
        for (ToolbarItem* candidate : window.toolbar()->items()) {
            if (candidate->identifier() == identifier)
                return candidate;
        }
        return nullptr;
    }

    // Presses an item's button as the user would.
    static void press(BrowserWindowController& window, const QString& identifier)
    {
        ToolbarItem* pressed = item(window, identifier);
        // A failed ASSERT leaves this helper but not the test that called it, so the test runs on
        // and its next expectations fail too.
        ASSERT_TRUE(pressed) << identifier.toStdString();
        // The cast gives null for an item whose widget is not a tool button, so such an item
        // cannot be pressed this way.
        auto* button = qobject_cast<QToolButton*>(window.toolbar()->widgetFor(pressed));
        ASSERT_TRUE(button) << identifier.toStdString();
        // click() does nothing on a disabled button, so pressing one shows up as a failure in
        // whatever the test expects next.
        button->click();
    }

    // Validates before reading, so the answer says what validation decides and not whether the
    // window had refreshed by itself. An item missing from the toolbar also gives false, which a
    // caller cannot tell from a disabled one.
    static bool enabled(BrowserWindowController& window, const QString& identifier)
    {
        window.toolbar()->validateVisibleItems();
        ToolbarItem* found = item(window, identifier);
        return found && found->isEnabled();
    }

    // Waits for the complete listing of the folder. The directory alone is not enough, because it
    // can already match while the listing is unfinished or partial, and the pane's own folder
    // entry has to be there too.
    static bool shows(Pane& pane, const URL& folder)
    {
        return waitUntil([&] {
            const auto& loading = pane.browser().loading();
            return loading.directory == folder && loading.isLoaded && !loading.hasPartialListing && pane.folderEntry();
        });
    }
};

TEST_F(WindowToolbarTest, ANewWindowShowsTheDefaultItemsWithThoseOfMissingPartsDisabled)
{
    const URL home = folder("home");
    auto window = open(home);
    ASSERT_TRUE(window->toolbar());
    EXPECT_TRUE(window->toolbar()->isVisible());
    EXPECT_EQ(window->toolbar()->itemIdentifiers(), BrowserToolbar::defaults());
    EXPECT_EQ(window->toolbar()->displayMode(), Toolbar::DisplayMode::iconOnly);
    // The window validates its items itself once it shows its folder.
    ASSERT_TRUE(shows(window->pane(), home));
    // These read the items directly, since enabled() would run the validation itself and hide a
    // window that had not. Both the item and its widget are checked, because the state has to
    // reach the button the user sees.
    for (const char* off : {"share", "back"}) {
        EXPECT_FALSE(item(*window, off)->isEnabled()) << off;
        EXPECT_FALSE(window->toolbar()->widgetFor(item(*window, off))->isEnabled()) << off;
    }

    struct Case {
        const char* identifier;
        bool enabled;
    };
    // Back and forward are off because the window has just opened and its pane has gone nowhere
    // yet.
    const Case cases[] = {
        {"back", false},      {"forward", false}, {"pathBar", true},     {"dualPane", true},
        {"viewMode", true},   {"search", true},  {"share", false},      {"transfers", true},
        {"sidebarMode", true}, {"toggleSidebar", true}, {"toggleInspector", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enabled(*window, c.identifier), c.enabled) << c.identifier;
    EXPECT_TRUE(window->toolbar()->widgetFor(item(*window, "search"))->isEnabled());

    // Every view mode exists; the list is the one selected.
    ToolbarItemGroup* modes = window->toolbarController().toolbarItems().viewMode;
    ASSERT_TRUE(modes);
    ASSERT_EQ(modes->subitemCount(), 5);
    QStringList labels;
    for (const auto& segment : modes->segments())
        labels << segment.label;
    // The order matters as well as the names: selectedIndex() and choose() count positions in this
    // list, so the 1 expected next is "List".
    EXPECT_EQ(labels, (QStringList {"Icons", "List", "Columns", "Gallery", "Disk Usage"}));
    EXPECT_EQ(modes->selectedIndex(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(modes->isSegmentEnabled(i)) << i;
    // Segment 0 is the icon grid.
    modes->choose(0);
    EXPECT_EQ(window->pane().browser().modes().currentMode(), BrowserViewMode::grid);
    EXPECT_EQ(modes->selectedIndex(), 0);
    modes->choose(1);
    EXPECT_EQ(window->pane().browser().modes().currentMode(), BrowserViewMode::list);

    // The special items the window keeps handles on.
    EXPECT_EQ(window->toolbarController().toolbarItems().pathBar, item(*window, "pathBar"));
    // Comparing pointers proves that each handle is the very item on the toolbar and not another
    // one with the same identifier.
    EXPECT_EQ(window->toolbarController().toolbarItems().search, item(*window, "search"));
    EXPECT_EQ(window->toolbarController().toolbarItems().sidebarMode, item(*window, "sidebarMode"));
    EXPECT_EQ(window->toolbarController().toolbarItems().dualPane, item(*window, "dualPane"));

    // The location item shows the window's path bar with the pane's folder.
    PathBar* bar = window->pathBars().windowPathBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(window->toolbarController().pathBar(), bar);
    // The bar may sit at any depth inside the item's widget, so ancestry is checked and not the
    // direct parent.
    EXPECT_TRUE(window->toolbar()->widgetFor(item(*window, "pathBar"))->isAncestorOf(bar));
    EXPECT_EQ(bar->url(), home);
}

// Goes from A to B, back to A and forward to B. With two places in the history, just one of the
// two buttons is on after each move.
TEST_F(WindowToolbarTest, BackAndForwardFollowThePanesHistoryAndGoThroughTheWindowsCommands)
{
    const URL a = folder("A");
    const URL b = folder("A/B");
    auto window = open(a);
    Pane& pane = window->pane();
    ASSERT_TRUE(shows(pane, a));
    EXPECT_FALSE(item(*window, "back")->isEnabled());
    EXPECT_FALSE(item(*window, "forward")->isEnabled());

    window->go(Destination::folder(b));
    // The window refreshes its toolbar itself as the pane moves.
    EXPECT_TRUE(item(*window, "back")->isEnabled());
    EXPECT_FALSE(item(*window, "forward")->isEnabled());
    // The buttons were checked before this wait because the history changes as soon as go()
    // returns, while the listing of B arrives later.
    ASSERT_TRUE(shows(pane, b));
    EXPECT_EQ(window->pathBars().windowPathBar()->url(), b);

    press(*window, "back");
    // Nothing is awaited after the press, so the destination, both buttons and the path bar have
    // to change within the click itself.
    EXPECT_EQ(pane.destination(), Destination::folder(a));
    EXPECT_FALSE(item(*window, "back")->isEnabled());
    EXPECT_TRUE(item(*window, "forward")->isEnabled());
    EXPECT_EQ(window->pathBars().windowPathBar()->url(), a);

    press(*window, "forward");
    EXPECT_EQ(pane.destination(), Destination::folder(b));
    EXPECT_TRUE(item(*window, "back")->isEnabled());
    EXPECT_FALSE(item(*window, "forward")->isEnabled());

    // With the menu's validation of the same commands, always.
    for (const VellFilesCommand* command : {&VellFilesCommand::goBack(), &VellFilesCommand::goForward()}) {
        // The last move left back on and forward off, so the comparison covers both a true and a
        // false answer.
        CommandItem asked = command->item();
        // Comparing addresses works because goBack() returns a reference to the same object on
        // each call.
        const QString identifier = command == &VellFilesCommand::goBack() ? "back" : "forward";
        EXPECT_EQ(enabled(*window, identifier), window->commands().validateCommand(CommandOwner::window, asked));
    }
}

TEST_F(WindowToolbarTest, TheDualPaneButtonTogglesTheSecondPaneAndItsImage)
{
    auto window = open(folder("home"));
    // The button tells its state by its symbol: the plain one for a single pane, the filled one
    // for two.
    EXPECT_EQ(window->toolbarController().toolbarItems().dualPane->symbol(), "rectangle.split.2x1");
    press(*window, "dualPane");
    EXPECT_EQ(window->panes().size(), 2u);
    EXPECT_EQ(window->toolbarController().toolbarItems().dualPane->symbol(), "rectangle.split.2x1.fill");
    press(*window, "dualPane");
    EXPECT_EQ(window->panes().size(), 1u);
    EXPECT_EQ(window->toolbarController().toolbarItems().dualPane->symbol(), "rectangle.split.2x1");
}

TEST_F(WindowToolbarTest, TheLocationHidesInTwoPanesOnlyWhenEachPaneHasItsOwnAddress)
{
    auto window = open(folder("home"));
    // The pointer is kept through the whole loop, which holds because the location is hidden and
    // shown again, not removed and remade.
    ToolbarItem* location = item(*window, "pathBar");
    struct Case {
        bool addressBars;
        bool twoPanes;
        bool hidden;
    };
    // The rows run in one window and build on each other: the second opens the other pane, the
    // third closes it and the fourth opens it again. In the third, the preference turns on while
    // two panes are still open, so closing one has to leave the location showing.
    const Case cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        prefs.setDualPaneAddressBars(c.addressBars);
        if ((window->panes().size() > 1) != c.twoPanes)
            window->dualPane().toggle();
        EXPECT_EQ(location->isHidden(), c.hidden) << c.addressBars << c.twoPanes;
    }
}

TEST_F(WindowToolbarTest, CommandButtonsWorkAsTheirMenuItemsAndAreOffWhileASheetTheDialogOrTextEditingIsOn)
{
    const URL home = folder("home");
    auto window = open(home);
    ASSERT_TRUE(shows(window->pane(), home));
    // Puts a button for each command on the toolbar first. Without this, the checks for disabled
    // commands would pass for items that are simply absent, as enabled() gives false for both.
    for (const VellFilesCommand* command : BrowserToolbar::commands())
        window->toolbarController().revealToolbarItem(BrowserToolbar::identifier(*command));
    const QString newFolder = "command.newFolder:";
    EXPECT_TRUE(enabled(*window, newFolder));
    // Commands of parts that do not exist yet stay off, as their menu items do.
    for (const char* off : {"command.toggleQuickLook:", "command.copyToOtherPane:"})
        EXPECT_FALSE(enabled(*window, off)) << off;
    EXPECT_TRUE(enabled(*window, "command.connectToServer:"));
    EXPECT_TRUE(enabled(*window, "command.showCommandPalette:"));
    // The short labels show under the buttons.
    EXPECT_EQ(item(*window, "command.compareWithOtherPane:")->label(), "Sync");
    // The button carries a short label, so the tooltip has to give the command's full title.
    EXPECT_EQ(item(*window, "command.compareWithOtherPane:")->toolTip(), "Compare with Other Pane…");

    {
        // The block destroys the sheet at its end, so the expectation after it sees the window
        // without one.
        QDialog sheet(window->page().group());
        sheet.setWindowModality(Qt::WindowModal);
        sheet.show();
        EXPECT_FALSE(enabled(*window, newFolder)) << "while a sheet is shown";
    }
    EXPECT_TRUE(enabled(*window, newFolder));

    window->toolbarController().customizeToolbar();
    ASSERT_TRUE(window->toolbar()->customizationPaletteIsRunning());
    EXPECT_FALSE(enabled(*window, newFolder)) << "while the toolbar is customised";
    window->toolbar()->customizationPalette()->accept();
    EXPECT_TRUE(enabled(*window, newFolder));

    auto* field = new QLineEdit(window->window());
    field->show();
    // QApplication::focusWidget() names a widget of the active window, so the window is activated
    // before the field asks for focus.
    window->page().group()->activateWindow();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_FALSE(item(*window, newFolder)->isEnabled()) << "the focus change itself turns the buttons off";
    EXPECT_FALSE(enabled(*window, newFolder)) << "while text is edited";
    // Deleting the field takes it out of its parent, so the window will not delete it a second
    // time.
    delete field;
    EXPECT_TRUE(enabled(*window, newFolder)) << "once the field is gone";

    // A copy made for the palette is no button of this window and does nothing.
    std::unique_ptr<ToolbarItem> copy(window->toolbarController().toolbarItem(*window->toolbar(), newFolder, false));
    window->toolbarController().performToolbarCommand(*copy);
    // Lets queued work run before the folder is checked, so that a folder wrongly requested by the
    // copy would have a chance to appear.
    QApplication::processEvents();
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("home")));

    press(*window, newFolder);
    // The press only starts the work, so the new folder is waited for on disk.
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(tree.path("home/untitled folder")); }));
}

TEST_F(WindowToolbarTest, RevealingARemovedItemPutsItBackAtTheEndAndSavesTheLayout)
{
    auto window = open(folder("home"));
    Toolbar& toolbar = *window->toolbar();
    // removeItem() takes a position, so the identifier is looked up in the current layout first.
    toolbar.removeItem(int(toolbar.itemIdentifiers().indexOf("pathBar")));
    EXPECT_FALSE(window->toolbarController().toolbarItems().pathBar);
    // Qt deletes a widget's children with it, so the bar has to leave the item's widget to outlive
    // the item. The window becomes its parent meanwhile.
    EXPECT_EQ(window->toolbarController().pathBar()->parentWidget(), window->window()) << "the window keeps its path bar";
    EXPECT_FALSE(prefs.toolbarItems()->contains("pathBar"));

    window->toolbarController().revealToolbarItem("pathBar");
    EXPECT_EQ(toolbar.itemIdentifiers().back(), "pathBar");
    // The whole list is compared, so the saved layout must match the shown one in order as well as
    // in content.
    EXPECT_EQ(prefs.toolbarItems(), toolbar.itemIdentifiers());
    EXPECT_EQ(window->toolbarController().toolbarItems().pathBar, item(*window, "pathBar"));
    EXPECT_TRUE(toolbar.widgetFor(item(*window, "pathBar"))->isAncestorOf(window->toolbarController().pathBar()));

    window->toolbarController().revealToolbarItem("pathBar");
    EXPECT_EQ(toolbar.itemIdentifiers().count("pathBar"), 1) << "an item already shown is not added again";
}

TEST_F(WindowToolbarTest, RemovingTheSearchFieldClearsTheWindowsHandleAndAddingItBackSetsIt)
{
    auto window = open(folder("home"));
    Toolbar& toolbar = *window->toolbar();
    ASSERT_TRUE(window->toolbarController().toolbarItems().search);
    toolbar.removeItem(int(toolbar.itemIdentifiers().indexOf("search")));
    EXPECT_FALSE(window->toolbarController().toolbarItems().search);
    // The customisation dialog's copy of the field is no handle of the window's.
    window->toolbarController().customizeToolbar();
    ASSERT_TRUE(toolbar.customizationPalette());
    // Shows that the dialog really offers a search item. Otherwise the next expectation would hold
    // merely because no copy was made.
    EXPECT_GT(toolbar.customizationPalette()->availableList()->findItems("Search", Qt::MatchExactly).size(), 0);
    EXPECT_FALSE(window->toolbarController().toolbarItems().search);
    toolbar.customizationPalette()->accept();
    // The field goes in at the front and not where it was, so the handle cannot depend on the
    // item's position.
    toolbar.insertItem("search", 0);
    EXPECT_EQ(window->toolbarController().toolbarItems().search, item(*window, "search"));
    EXPECT_TRUE(window->toolbarController().toolbarItems().search->searchField());
}

TEST_F(WindowToolbarTest, AnotherPathBarTakesTheLocationsPlace)
{
    auto window = open(folder("home"));
    // A QPointer turns null when its widget is destroyed, so testing it after the replacement
    // proves that the old bar was deleted, and at once, as no events are processed in between.
    QPointer<QWidget> label = window->toolbarController().pathBar();
    // Created without a parent: setPathBar() places it inside the item's widget, which then owns
    // it through Qt's parent chain.
    auto* bar = new QLineEdit;
    window->toolbarController().setPathBar(bar);
    EXPECT_FALSE(label) << "the stand-in goes";
    EXPECT_EQ(window->toolbarController().pathBar(), bar);
    EXPECT_EQ(window->toolbar()->itemIdentifiers(), BrowserToolbar::defaults()) << "in the same place";
    EXPECT_TRUE(window->toolbar()->widgetFor(item(*window, "pathBar"))->isAncestorOf(bar));
}

TEST_F(WindowToolbarTest, ACustomisedToolbarComesBackInTheNextWindowAndAfterARestart)
{
    // "flexibleSpace" stands here twice, so the saved layout has to keep repeated identifiers and
    // their order.
    const QStringList customised = {"back", "forward", "command.newFolder:", "flexibleSpace", "pathBar",
                                    "flexibleSpace", "dualPane", "space"};
    {
        auto window = open(folder("home"));
        window->toolbarController().customizeToolbar();
        ToolbarCustomizationDialog* dialog = window->toolbar()->customizationPalette();
        ASSERT_TRUE(dialog);
        window->toolbar()->setItemIdentifiers(customised);
        dialog->displayModes()->setCurrentIndex(0);
        // Setting a combo box's index from code does not emit activated(), which Qt keeps for a
        // user's choice, so the signal is sent by hand.
        Q_EMIT dialog->displayModes()->activated(0);
        dialog->accept();
        window->close();
    }
    EXPECT_EQ(prefs.toolbarItems(), customised);
    auto second = open(folder("home"));
    EXPECT_EQ(second->toolbar()->itemIdentifiers(), customised);
    EXPECT_EQ(second->toolbar()->displayMode(), Toolbar::DisplayMode::iconAndLabel);
    second->close();

    // A program started afresh reads the settings file.
    ASSERT_TRUE(defaults->synchronize());
    // Writes pending values out first, as the copy below is taken from the file and not from
    // memory.
    const QString copy = QString::fromStdString(tree.path("restarted-prefs"));
    ASSERT_TRUE(QFile::copy(UserDefaults::fileForDomain(suite), UserDefaults::fileForDomain(copy)));
    auto laterDefaults = std::make_shared<UserDefaults>(copy);
    Prefs laterPrefs {laterDefaults, copy};
    // The parts are handed over by pointer, so the queue has to outlive the services and the
    // window. Declaring the window last makes it the first to be destroyed.
    TransferQueue laterQueue {laterPrefs, ServiceAssembly::history(), CopyProviders()};
    BrowserServices::Parts parts;
    parts.transfers = &laterQueue;
    parts.visits = &visits;
    BrowserServices laterServices {test::assembled(parts)};
    // Built directly and not with open(), so that it runs on the later services and reads the
    // copied preferences.
    BrowserWindowController later(folder("home"), std::nullopt, std::nullopt, laterServices);
    EXPECT_EQ(later.toolbar()->itemIdentifiers(), customised);
    EXPECT_EQ(later.toolbar()->displayMode(), Toolbar::DisplayMode::iconAndLabel);
}

TEST_F(WindowToolbarTest, AViewModeGroupTooShortForTheActiveModeIsDisabledAsAWhole)
{
    auto window = open(folder("home"));
    struct Case {
        int segments;
        bool enabled;
    };
    // The list is the second segment.
    const Case cases[] = {{1, false}, {2, true}, {5, true}};
    for (const Case& c : cases) {
        std::vector<ToolbarItemGroup::Segment> segments(size_t(c.segments));
        // The group stands alone, outside the toolbar, so its length can be chosen freely.
        ToolbarItemGroup group("viewMode", segments);
        window->toolbarController().configureViewModeItem(group);
        EXPECT_EQ(group.isEnabled(), c.enabled) << c.segments;
        // The list needs index 1. One segment offers index 0 alone, so nothing is selected and -1
        // is expected; with two or five segments index 1 exists.
        EXPECT_EQ(group.selectedIndex(), c.enabled ? 1 : -1) << c.segments;
    }
}

TEST_F(WindowToolbarTest, TheSidebarSwitchFollowsThePreferenceInEveryWindowAndOpensACollapsedSidebar)
{
    auto first = open(folder("home"));
    auto second = open(folder("home"));
    EXPECT_EQ(first->toolbarController().toolbarItems().sidebarMode->selectedIndex(), 0);
    // Set on the shared preferences and not through a window, so both switches have to follow it.
    prefs.setSidebarShowsTree(true);
    EXPECT_EQ(first->toolbarController().toolbarItems().sidebarMode->selectedIndex(), 1);
    EXPECT_EQ(second->toolbarController().toolbarItems().sidebarMode->selectedIndex(), 1);

    QList<int> sizes = first->split().sizes();
    // Gives the sidebar's width to its neighbour so that the total stays the same: 200 and 600
    // would become 0 and 800.
    sizes[1] += sizes[0];
    sizes[0] = 0;
    first->split().setSizes(sizes);
    // Without a real collapse, the final check for a width above zero would prove nothing.
    ASSERT_EQ(first->split().sizes()[0], 0);
    ToolbarItemGroup& places = *first->toolbarController().toolbarItems().sidebarMode;
    // The handler is passed the group itself, so the new choice is selected in it before the call.
    places.setSelectedIndex(0);
    first->toolbarController().sidebarModeChanged(places);
    EXPECT_FALSE(prefs.sidebarShowsTree());
    EXPECT_EQ(second->toolbarController().toolbarItems().sidebarMode->selectedIndex(), 0);
    EXPECT_GT(first->split().sizes()[0], 0) << "the sidebar shows the face chosen";
}

TEST_F(WindowToolbarTest, TheWindowAnswersTheMenusCustomizeToolbar)
{
    auto window = open(folder("home"));
    CommandItem asked("customizeToolbar:");
    ASSERT_TRUE(window->commands().respondsTo(asked.action));
    ASSERT_TRUE(window->commands().validateCommand(asked));
    window->commands().performCommand(asked);
    EXPECT_TRUE(window->toolbar()->customizationPaletteIsRunning());
    // Closes the dialog so that it is not left running when the window goes.
    window->toolbar()->customizationPalette()->accept();
}

} // namespace
} // namespace vf
