/*
 * Checks the browser window's toolbar from its identifier lists up to its customisation dialog.
 * The first tests call BrowserToolbar's static functions alone, so they need no widget. The saving
 * tests attach a BrowserToolbar to a live Toolbar: a layout goes from Prefs through the filter for
 * allowed items into the toolbar, and edits made there or in the dialog come back into Prefs. The
 * delegate must be set on the toolbar before the BrowserToolbar is built over it. The last tests
 * leave Prefs out and look at how items, their views and the delegate work together.
 */
#include "Toolbar/BrowserToolbar.h"

#include "Commands/VellFilesCommand.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/QStringPrinting.h"
#include "TestSupport/TempTree.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/ToolbarCustomizationDialog.h"
#include "Toolbar/ToolbarItem.h"
#include "Toolbar/WindowToolbarItems.h"

#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vf {
namespace {

// The default items, exactly as saved layouts name them.
const QStringList defaultItems = {
    "toggleSidebar", "sidebarMode", "sidebarTrackingSeparator", "back", "forward",
    "flexibleSpace", "pathBar", "flexibleSpace", "viewMode", "dualPane",
    "share", "search", "transfers", "inspectorTrackingSeparator", "toggleInspector",
};

// The names are compared as literal strings because saved layouts hold them: an identifier renamed
// in the code would be unknown in a stored layout and be dropped from it.
TEST(BrowserToolbar, TheDefaultItemsAreTheFifteenInOrder)
{
    EXPECT_EQ(BrowserToolbar::defaults(), defaultItems);
}

TEST(BrowserToolbar, AllowedItemsAreTheDefaultsThenEveryCommandButtonThenTheSpace)
{
    // List equality also checks the order. "flexibleSpace" is already among the defaults, so
    // "space" is the one spacing item added at the end.
    const QStringList commands = {
        "command.newFolder:",       "command.newFile:",         "command.moveToTrash:",
        "command.copyToOtherPane:", "command.moveToOtherPane:", "command.compareWithOtherPane:",
        "command.connectToServer:", "command.openInTerminal:",  "command.toggleQuickLook:",
        "command.reloadFolder:",    "command.showCommandPalette:",
    };
    EXPECT_EQ(BrowserToolbar::allowed(), defaultItems + commands + QStringList {"space"});
}

TEST(BrowserToolbar, ACommandIsFoundByItsButtonsIdentifierOnly)
{
    // EXPECT_EQ compares pointers here, so the lookup has to return the very object that
    // commands() lists, not an equal copy.
    for (const VellFilesCommand* command : BrowserToolbar::commands())
        EXPECT_EQ(BrowserToolbar::command("command." + command->id()), command) << command->id().toStdString();
    // Near misses: no prefix, no "command." prefix, a prefix with nothing after it, a well-formed
    // name that has no button, and a command's name without its closing colon.
    for (const char* other : {"back", "newFolder:", "command.", "command.goBack:", "command.newFolder"})
        EXPECT_EQ(BrowserToolbar::command(QString::fromLatin1(other)), nullptr) << other;
}

TEST(BrowserToolbar, PaneAndServerButtonsHaveShortLabelsTheOthersTheirTitles)
{
    struct Case {
        const VellFilesCommand* command;
        const char* label;
    };
    const Case cases[] = {
        {&VellFilesCommand::copyToOtherPane(), "Copy To"},
        {&VellFilesCommand::moveToOtherPane(), "Move To"},
        {&VellFilesCommand::compareWithOtherPane(), "Sync"},
        {&VellFilesCommand::connectToServer(), "Connect"},
        {&VellFilesCommand::newFolder(), "New Folder"},
        {&VellFilesCommand::moveToTrash(), "Move to Trash"},
        {&VellFilesCommand::showCommandPalette(), "Command Palette…"},
    };
    // The labels are read as UTF-8 because the ellipsis in "Command Palette…" takes more than one
    // byte.
    for (const Case& c : cases)
        EXPECT_EQ(BrowserToolbar::label(*c.command), QString::fromUtf8(c.label)) << c.label;
}

TEST(BrowserToolbar, ASavedLayoutIsKeptToWhatIsAllowed)
{
    // Builds a list that can fail on its length alone, since "space" is allowed and may repeat.
    const auto repeated = [](const QString& identifier, int times) {
        QStringList list;
        for (int i = 0; i < times; ++i)
            list << identifier;
        return list;
    };
    struct Case {
        const char* name;
        // No value and an empty list mean different things: no value says there is no layout to
        // use, while an empty list is a toolbar that was emptied and must stay so.
        std::optional<QStringList> saved;
        std::optional<QStringList> expected;
    };
    // A list of 65 is refused whole, not cut to 64. Otherwise entries are filtered one by one:
    // pathBar, back, pathBar keeps the first pathBar and gives pathBar, back. When filtering
    // leaves nothing of a list that had entries, the result is no layout, not an empty one.
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt},
        {"65 entries", repeated("space", 65), std::nullopt},
        {"64 entries", repeated("space", 64), repeated("space", 64)},
        {"an empty toolbar", QStringList(), QStringList()},
        {"only unknown items", QStringList {"shelf", "command.goBack:", "print"}, std::nullopt},
        {"the path bar twice", QStringList {"pathBar", "back", "pathBar"}, QStringList {"pathBar", "back"}},
        {"spaces repeat", QStringList {"flexibleSpace", "space", "flexibleSpace", "space"},
         QStringList {"flexibleSpace", "space", "flexibleSpace", "space"}},
        {"unknown items dropped in place", QStringList {"search", "shelf", "command.reloadFolder:", "back"},
         QStringList {"search", "command.reloadFolder:", "back"}},
        // A layout saved before an item joined the defaults does not gain it.
        {"an old layout", QStringList {"back", "forward", "pathBar"}, QStringList {"back", "forward", "pathBar"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserToolbar::layout(c.saved), c.expected) << c.name;
}

// Makes a plain item for every item the window would make, and tells removals.
class ItemMaker : public ToolbarDelegate {
public:
    QStringList toolbarDefaultItemIdentifiers(Toolbar&) override { return BrowserToolbar::defaults(); }
    QStringList toolbarAllowedItemIdentifiers(Toolbar&) override { return BrowserToolbar::allowed(); }
    // Returns a new item that nothing in this class keeps or deletes. `inserted` is false when the
    // item is a copy for the customisation palette.
    ToolbarItem* toolbarItem(Toolbar&, const QString& identifier, bool inserted) override
    {
        // Spaces, tracking separators and the two toggle buttons are answered with null although
        // they are allowed: the toolbar supplies those itself, and they still appear in its
        // identifiers.
        if (!BrowserToolbar::allowed().contains(identifier) || identifier == "flexibleSpace" || identifier == "space"
            || identifier.endsWith("TrackingSeparator") || identifier.startsWith("toggle"))
            return nullptr;
        // Both branches convert to the base pointer, so `item` is a ToolbarItem* even when it
        // points to a search item.
        auto* item = identifier == "search" ? new SearchToolbarItem(identifier) : new ToolbarItem(identifier);
        item->setLabel(identifier);
        // Refused identifiers returned earlier, so the count covers copies that were really made.
        if (!inserted)
            ++paletteCopies;
        return item;
    }
    bool validateToolbarItem(ToolbarItem& item) override { return !disabled.contains(item.identifier()); }
    // Records the actions in the order they arrive, for a test to compare.
    void toolbarSendAction(ToolbarItem& item) override { sent << item.action(); }

    // Identifiers to be validated as off. A change shows on the items once the toolbar validates
    // them again.
    QStringList disabled;
    QList<QByteArray> sent;
    int paletteCopies = 0;
};

// Gives each test a settings domain of its own inside a temporary tree. The members are
// initialised in the order they are declared, and each of the first four needs the ones before it:
// the tree gives the path, the path names the domain, and Prefs is built over both.
class BrowserToolbarSaving : public ::testing::Test {
protected:
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    // Shared with `prefs`, so a test can write a raw value underneath it or read back exactly what
    // it stored.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    ItemMaker maker;
    // Numbers the copied domains: QFile::copy refuses to overwrite a file, so a second restart in
    // one test needs a new name, "restarted2" after "restarted1".
    int restarts = 0;

    // A toolbar as a window sets it up, over `store`.
    std::unique_ptr<Toolbar> open(Prefs& store, std::unique_ptr<BrowserToolbar>& customization)
    {
        auto toolbar = std::make_unique<Toolbar>();
        toolbar->setDelegate(&maker);
        // Handed back apart from the toolbar because saving lasts as long as this object does. The
        // toolbar lives on the heap, so the reference taken here still holds after the unique_ptr
        // is moved to the caller.
        customization = std::make_unique<BrowserToolbar>(*toolbar, store, nullptr);
        return toolbar;
    }

    // What a program started afresh reads: the settings file, copied to a new domain so that
    // nothing this process holds in memory answers.
    std::unique_ptr<Prefs> restarted()
    {
        // The file has to hold the latest values before it is copied. EXPECT is used because
        // gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(defaults->synchronize());
        const QString copy = QString::fromStdString(tree.path("restarted" + std::to_string(++restarts)));
        EXPECT_TRUE(QFile::copy(UserDefaults::fileForDomain(suite), UserDefaults::fileForDomain(copy)));
        return std::make_unique<Prefs>(std::make_shared<UserDefaults>(copy), copy);
    }
};

TEST_F(BrowserToolbarSaving, WithoutASavedLayoutTheToolbarShowsTheDefaultsAndSavesNothing)
{
    std::unique_ptr<BrowserToolbar> customization;
    auto toolbar = open(prefs, customization);
    EXPECT_EQ(toolbar->itemIdentifiers(), defaultItems);
    EXPECT_TRUE(toolbar->allowsUserCustomization());
    // Showing the defaults must not store them: a stored list is fixed, and would not gain an item
    // that joins the defaults later.
    EXPECT_EQ(prefs.toolbarItems(), std::nullopt);
}

TEST_F(BrowserToolbarSaving, AStoredDisplayModeOutsideOneToThreeReadsAsIconOnly)
{
    struct Case {
        qint64 stored;
        Toolbar::DisplayMode shown;
    };
    const Case cases[] = {
        {0, Toolbar::DisplayMode::iconOnly},         {7, Toolbar::DisplayMode::iconOnly},
        {1, Toolbar::DisplayMode::iconAndLabel},     {3, Toolbar::DisplayMode::labelOnly},
    };
    for (const Case& c : cases) {
        // The number is written beneath Prefs so that values outside the range, 0 and 7, reach the
        // code that reads them. It must be in place before the toolbar is opened.
        defaults->setInteger("toolbarDisplayMode", c.stored);
        std::unique_ptr<BrowserToolbar> customization;
        auto toolbar = open(prefs, customization);
        EXPECT_EQ(toolbar->displayMode(), c.shown) << c.stored;
        // The button style has to follow the mode: text under the icon for iconAndLabel, text
        // alone for labelOnly, and the icon alone otherwise.
        EXPECT_EQ(toolbar->toolButtonStyle(), c.shown == Toolbar::DisplayMode::iconAndLabel ? Qt::ToolButtonTextUnderIcon
                                              : c.shown == Toolbar::DisplayMode::labelOnly  ? Qt::ToolButtonTextOnly
                                                                                            : Qt::ToolButtonIconOnly)
            << c.stored;
    }
}

TEST_F(BrowserToolbarSaving, ChoosingLabelsOnlyFromTheMenuStoresThree)
{
    std::unique_ptr<BrowserToolbar> customization;
    auto toolbar = open(prefs, customization);
    // The menu is returned as a plain pointer, and the test takes ownership of it.
    std::unique_ptr<QMenu> menu(toolbar->makeContextMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    const auto textOnly = std::find_if(actions.begin(), actions.end(),
                                       [](QAction* action) { return action->text() == "Text Only"; });
    // An ASSERT, because the next line would dereference the end iterator if the entry were not
    // found.
    ASSERT_NE(textOnly, actions.end());
    (*textOnly)->trigger();
    EXPECT_EQ(toolbar->displayMode(), Toolbar::DisplayMode::labelOnly);
    // Read from the raw store, to pin the number itself: 3 is also what the reading test expects
    // for labelOnly.
    EXPECT_EQ(defaults->object("toolbarDisplayMode").toLongLong(), 3);
}

TEST_F(BrowserToolbarSaving, ASavedLayoutIsShownAndEveryChangeIsSavedInOrder)
{
    // Prefs takes the list as given and the filter acts when the toolbar is opened: the unknown
    // "shelf" and the second "pathBar" go, which leaves three items.
    prefs.setToolbarItems(QStringList {"back", "shelf", "pathBar", "pathBar", "command.newFolder:"});
    std::unique_ptr<BrowserToolbar> customization;
    auto toolbar = open(prefs, customization);
    // The extra parentheses keep the commas in the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(toolbar->itemIdentifiers(), (QStringList {"back", "pathBar", "command.newFolder:"}));

    toolbar->insertItem("flexibleSpace", 1);
    EXPECT_EQ(prefs.toolbarItems(), (QStringList {"back", "flexibleSpace", "pathBar", "command.newFolder:"}));
    // Index 3 is the last item, "command.newFolder:". Moved to 0, it pushes the other three one
    // place on, so index 2 is then "flexibleSpace", which the next removal takes.
    toolbar->moveItem(3, 0);
    EXPECT_EQ(prefs.toolbarItems(), (QStringList {"command.newFolder:", "back", "flexibleSpace", "pathBar"}));
    toolbar->removeItem(2);
    EXPECT_EQ(prefs.toolbarItems(), (QStringList {"command.newFolder:", "back", "pathBar"}));

    // Dropping the customisation ends the saving.
    customization.reset();
    toolbar->removeItem(0);
    // The toolbar now holds back and pathBar, while the stored list still starts with the removed
    // command.
    EXPECT_EQ(prefs.toolbarItems(), (QStringList {"command.newFolder:", "back", "pathBar"}));
}

TEST_F(BrowserToolbarSaving, TheCustomisationDialogAddsRemovesReordersAndRestoresAndTheLayoutSurvivesARestart)
{
    std::unique_ptr<BrowserToolbar> customization;
    auto toolbar = open(prefs, customization);
    toolbar->runCustomizationPalette();
    ToolbarCustomizationDialog* dialog = toolbar->customizationPalette();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(toolbar->customizationPaletteIsRunning());
    EXPECT_GT(maker.paletteCopies, 0) << "the palette shows copies, never the toolbar's own items";

    // Reads the identifiers from the rows' user data. It is called afresh for each check because
    // the dialog's edits change the list.
    const auto available = [&] {
        QStringList list;
        for (int i = 0; i < dialog->availableList()->count(); ++i)
            list << dialog->availableList()->item(i)->data(Qt::UserRole).toString();
        return list;
    };
    // Makes the first row with this identifier current, which is the row the dialog's next action
    // works on. Returns false when there is none, so callers assert on it.
    const auto choose = [](QListWidget* list, const QString& identifier) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toString() == identifier) {
                list->setCurrentRow(i);
                return true;
            }
        }
        return false;
    };
    // Items in the toolbar are not offered again, except the spaces.
    EXPECT_FALSE(available().contains("pathBar"));
    EXPECT_TRUE(available().contains("flexibleSpace"));
    EXPECT_TRUE(available().contains("command.reloadFolder:"));

    // Reload goes after Forward.
    ASSERT_TRUE(choose(dialog->currentList(), "forward"));
    ASSERT_TRUE(choose(dialog->availableList(), "command.reloadFolder:"));
    dialog->addChosen();
    // The new item goes in after the current row: "forward" is at 4, so reload lands at 5, the
    // last of the three entries read from index 3.
    EXPECT_EQ(toolbar->itemIdentifiers().mid(3, 3), (QStringList {"back", "forward", "command.reloadFolder:"}));
    EXPECT_FALSE(available().contains("command.reloadFolder:"));
    // Share goes; the search field moves up before the view control.
    ASSERT_TRUE(choose(dialog->currentList(), "share"));
    dialog->removeChosen();
    ASSERT_TRUE(choose(dialog->currentList(), "search"));
    // With "share" gone, "search" is at 11 and "viewMode" at 9. Two steps up, 11 to 10 to 9, put
    // it just before the view control. The row is not chosen again in between, so the moved item
    // has to stay current.
    dialog->moveChosen(-1);
    dialog->moveChosen(-1);
    // items() and itemIdentifiers() run in the same order, so an index found in one is used in the
    // other.
    ToolbarItem* search = toolbar->items()[size_t(toolbar->itemIdentifiers().indexOf("search"))];
    // isVisibleTo asks whether the field would show if the toolbar did. The test never shows the
    // toolbar, so isVisible would not tell.
    EXPECT_TRUE(toolbar->widgetFor(search)->isVisibleTo(toolbar.get())) << "a moved field still shows";
    const QStringList customised = {
        "toggleSidebar", "sidebarMode", "sidebarTrackingSeparator", "back", "forward", "command.reloadFolder:",
        "flexibleSpace", "pathBar", "flexibleSpace", "search", "viewMode", "dualPane",
        "transfers", "inspectorTrackingSeparator", "toggleInspector",
    };
    EXPECT_EQ(toolbar->itemIdentifiers(), customised);
    EXPECT_EQ(dialog->currentList()->count(), customised.size());
    EXPECT_EQ(prefs.toolbarItems(), customised);

    {
        // The restart happens while the dialog is still open, which proves that edits are stored
        // as they are made and do not wait for accept(). `later` is declared first so that it
        // outlives the toolbar using it.
        const std::unique_ptr<Prefs> later = restarted();
        std::unique_ptr<BrowserToolbar> laterCustomization;
        auto laterToolbar = open(*later, laterCustomization);
        EXPECT_EQ(laterToolbar->itemIdentifiers(), customised) << "the customised layout after a restart";
    }

    dialog->restoreDefaults();
    EXPECT_EQ(toolbar->itemIdentifiers(), defaultItems);
    // Restoring stores the default list itself; it does not go back to having nothing saved.
    EXPECT_EQ(prefs.toolbarItems(), defaultItems);
    dialog->accept();
    EXPECT_FALSE(toolbar->customizationPaletteIsRunning());

    const std::unique_ptr<Prefs> later = restarted();
    std::unique_ptr<BrowserToolbar> laterCustomization;
    auto laterToolbar = open(*later, laterCustomization);
    EXPECT_EQ(laterToolbar->itemIdentifiers(), defaultItems) << "the default set after a restart";
}

TEST_F(BrowserToolbarSaving, AnEmptySavedToolbarStaysEmpty)
{
    // An empty list must come back from the settings as empty and not as missing, or the defaults
    // would show.
    prefs.setToolbarItems(QStringList());
    std::unique_ptr<BrowserToolbar> customization;
    auto toolbar = open(prefs, customization);
    EXPECT_TRUE(toolbar->itemIdentifiers().isEmpty());
    EXPECT_TRUE(toolbar->items().empty());
}

TEST(WindowToolbarItems, AnItemIsKeptInTheFieldItsIdentifierNamesWhenOfTheRightKind)
{
    WindowToolbarItems items;
    ToolbarItem path("pathBar");
    ToolbarItem dual("dualPane");
    SearchToolbarItem search("search");
    ToolbarItemGroup modes("viewMode", {});
    ToolbarItemGroup sidebar("sidebarMode", {});
    ToolbarItem other("share");
    // The list's type is spelled out because pointers to different item classes would not deduce
    // to one element type. "share" is passed too, and must leave the checked fields as they are.
    for (ToolbarItem* item : std::initializer_list<ToolbarItem*> {&path, &dual, &search, &modes, &sidebar, &other})
        items.adopt(item);
    EXPECT_EQ(items.pathBar, &path);
    EXPECT_EQ(items.dualPane, &dual);
    EXPECT_EQ(items.search, &search);
    EXPECT_EQ(items.viewMode, &modes);
    EXPECT_EQ(items.sidebarMode, &sidebar);

    // An item of the wrong kind empties the field; any kind will do for the path bar.
    ToolbarItem plainSearch("search");
    ToolbarItem plainModes("viewMode");
    ToolbarItemGroup groupedPath("pathBar", {});
    // The field is cleared, not left pointing at the earlier item. "pathBar" takes the group
    // because any kind of item is accepted there.
    for (ToolbarItem* item : std::initializer_list<ToolbarItem*> {&plainSearch, &plainModes, &groupedPath})
        items.adopt(item);
    EXPECT_FALSE(items.search);
    EXPECT_FALSE(items.viewMode);
    EXPECT_EQ(items.pathBar, &groupedPath);

    // Forgetting clears only the field holding that very item.
    items.forget(&path);
    EXPECT_EQ(items.pathBar, &groupedPath);
    items.forget(&groupedPath);
    items.forget(&dual);
    EXPECT_FALSE(items.pathBar);
    EXPECT_FALSE(items.dualPane);
    EXPECT_EQ(items.sidebarMode, &sidebar);
}

// Makes the location item around a view of its own, as a window does.
class ViewOwner final : public ItemMaker {
public:
    QWidget home;
    // Starts as a child of `home`, which must therefore be declared first. The QPointer turns null
    // if the view is destroyed, and that is how the test sees whether it survived.
    QPointer<QWidget> view = new QWidget(&home);

    ToolbarItem* toolbarItem(Toolbar& toolbar, const QString& identifier, bool inserted) override
    {
        // A widget can have one parent at a time, so a palette copy must not get the view: it
        // would pull it out of the toolbar.
        if (identifier != "pathBar" || !inserted)
            return ItemMaker::toolbarItem(toolbar, identifier, inserted);
        auto* item = new ToolbarItem(identifier);
        view->setParent(nullptr);
        item->setView(view);
        return item;
    }
};

TEST(Toolbar, AnOwnerTakesItsViewBackWhenTheItemLeavesAndOtherViewsGoWithTheirItems)
{
    // Declared before the toolbar, so the delegate is still there when the toolbar is destroyed.
    ViewOwner owner;
    Toolbar toolbar;
    // Runs while the item is leaving and still holds its view. Giving the view back to `home` at
    // this point saves it from going with the item.
    QObject::connect(&toolbar, &Toolbar::didRemoveItem, &owner.home, [&](ToolbarItem* removed) {
        if (removed->view() == owner.view)
            owner.view->setParent(&owner.home);
    });
    // Setting the delegate is enough to fill the toolbar with the delegate's default items.
    toolbar.setDelegate(&owner);
    const int location = int(toolbar.itemIdentifiers().indexOf("pathBar"));
    EXPECT_TRUE(toolbar.widgetFor(toolbar.items()[size_t(location)])->isAncestorOf(owner.view));
    const int search = int(toolbar.itemIdentifiers().indexOf("search"));
    QPointer<QWidget> field = toolbar.items()[size_t(search)]->view();
    ASSERT_TRUE(field);

    toolbar.removeItem(location);
    ASSERT_TRUE(owner.view) << "taken back while its item left";
    EXPECT_EQ(owner.view->parent(), &owner.home);
    // The index is looked up again because removing "pathBar" at 6 moved "search" from 11 to 10.
    toolbar.removeItem(int(toolbar.itemIdentifiers().indexOf("search")));
    // No event loop runs in between, so the field has to be gone by the time removeItem returns.
    EXPECT_FALSE(field) << "a view nobody took back goes with its item";

    toolbar.insertItem("pathBar", 0);
    EXPECT_EQ(toolbar.itemIdentifiers().front(), "pathBar");
    EXPECT_TRUE(toolbar.widgetFor(toolbar.items().front())->isAncestorOf(owner.view));
    // Qt hides a widget when its parent changes, so the toolbar has to show the view again when it
    // comes back.
    EXPECT_FALSE(owner.view->isHidden());
}

TEST(Toolbar, ValidationEnablesEachItemAndADisabledButtonDoesNothing)
{
    ItemMaker maker;
    // One item shown as a button and one shown as a field, since both kinds of widget must follow
    // their item.
    maker.disabled = {"share", "search"};
    Toolbar toolbar;
    toolbar.setDelegate(&maker);
    int pressed = 0;
    for (ToolbarItem* item : toolbar.items())
        item->onActivate = [&](ToolbarItem&) { ++pressed; };
    toolbar.validateVisibleItems();
    for (ToolbarItem* item : toolbar.items()) {
        const bool off = maker.disabled.contains(item->identifier());
        EXPECT_EQ(item->isEnabled(), !off) << item->identifier().toStdString();
        if (item->identifier() == "share") {
            auto* button = qobject_cast<QToolButton*>(toolbar.widgetFor(item));
            ASSERT_TRUE(button);
            EXPECT_FALSE(button->isEnabled());
            // A disabled QToolButton ignores click() by itself. Calling activate() goes past the
            // button, so the item must refuse as well.
            button->click();
            item->activate();
        }
        if (item->identifier() == "search") {
            EXPECT_FALSE(toolbar.widgetFor(item)->isEnabled()) << "the field goes off with its item";
        }
    }
    EXPECT_EQ(pressed, 0);
}

TEST(Toolbar, TheSidebarAndInspectorButtonsSendTheirCommandsToTheDelegate)
{
    ItemMaker maker;
    Toolbar toolbar;
    toolbar.setDelegate(&maker);
    // No onActivate handler is set here, so activation reaches the delegate. The two buttons are
    // the toolbar's own items, and their actions arrive in toolbar order with a colon after the
    // identifier.
    for (ToolbarItem* item : toolbar.items()) {
        if (item->identifier().startsWith("toggle"))
            item->activate();
    }
    EXPECT_EQ(maker.sent, (QList<QByteArray> {"toggleSidebar:", "toggleInspector:"}));
}

} // namespace
} // namespace vf
