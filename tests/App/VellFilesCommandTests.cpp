/*
 * Checks the command table and the way its commands turn into Qt shortcuts and menu items, mostly
 * by walking lists of expected values. Fixed rows are single objects compared by address, while
 * view and container commands are built by value from an enum. A shortcut is stored as a character
 * plus a modifier mask; keySequence makes a QKeySequence of it and keyEquivalent leads back.
 * Identifiers must be unique, whereas actions and titles may repeat, so a command that shares its
 * action is told apart by its identifier, tag or represented object.
 */
#include "App/WindowShortcuts.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/VellFilesCommand.h"

#include <QAction>

#include <gtest/gtest.h>

#include <memory>

#include <set>

namespace vf {
namespace {

using Owner = VellFilesCommand::Owner;
// The masks combine with | and 0 means no modifier. In the portable text expected below, command
// reads Ctrl, option reads Alt, shift reads Shift and control reads Meta.
constexpr VellFilesCommand::Modifiers command = VellFilesCommand::command;
constexpr VellFilesCommand::Modifiers option = VellFilesCommand::option;
constexpr VellFilesCommand::Modifiers shift = VellFilesCommand::shift;
constexpr VellFilesCommand::Modifiers control = VellFilesCommand::control;

// Makes a one-character string from a code point, for keys such as the arrows that have no
// printable character to write in a literal. fromUcs4 copies, so pointing at the parameter is
// enough.
QString keyOf(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

// Follows six rows from their stored fields to the key sequence and to the CommandItem made from
// them, including one that comes from WindowShortcuts instead of the command table.
TEST(VellFilesCommand, RowsCarryTheirRecordAndShortcut)
{
    struct Case {
        // A reference is enough because the row functions return long-lived objects, not
        // temporaries.
        const VellFilesCommand& row;
        const char* title;
        const char* action;
        Owner owner;
        QString key;
        const char* id;
        const char* symbol;   // null: none
        const char* shortcut;
    };
    // The key column is the stored character and the last column is what Qt shows: 0xF700 with
    // command becomes "Ctrl+Up", and "[" with command becomes "Ctrl+[".
    const Case cases[] = {
        {VellFilesCommand::newWindow(), "New Window", "newWindow:", Owner::application, QStringLiteral("n"),
         "newWindow:", "macwindow.badge.plus", "Ctrl+N"},
        {VellFilesCommand::newWindowForTab(), "New Tab", "newWindowForTab:", Owner::window, QStringLiteral("t"),
         "newWindowForTab:", "plus.rectangle.on.rectangle", "Ctrl+T"},
        {VellFilesCommand::goBack(), "Back", "goBack:", Owner::window, QStringLiteral("["), "goBack:", "chevron.left",
         "Ctrl+["},
        {VellFilesCommand::goForward(), "Forward", "goForward:", Owner::window, QStringLiteral("]"), "goForward:",
         "chevron.right", "Ctrl+]"},
        {VellFilesCommand::goToEnclosingFolder(), "Enclosing Folder", "goToEnclosingFolder:", Owner::window,
         keyOf(0xF700), "goToEnclosingFolder:", "arrow.up", "Ctrl+Up"},
        {WindowShortcuts::closeWindow(), "Close Window", "performClose:", Owner::window, QStringLiteral("w"),
         "performClose:", nullptr, "Ctrl+W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(c.row.title(), QLatin1String(c.title));
        EXPECT_EQ(c.row.action(), QByteArray(c.action));
        EXPECT_EQ(c.row.owner(), c.owner);
        EXPECT_EQ(c.row.key(), c.key);
        // All six rows use command alone, so the mask has no column of its own; a row with another
        // mask would need one.
        EXPECT_EQ(c.row.modifiers(), command);
        EXPECT_EQ(c.row.id(), QLatin1String(c.id));
        // The explicit optional gives both branches a common type. Close Window is the one case
        // here that takes the nullopt branch.
        EXPECT_EQ(c.row.symbol(), c.symbol ? std::optional<QString>(QLatin1String(c.symbol)) : std::nullopt);
        EXPECT_EQ(c.row.tag(), 0);
        // Converted to std::string so that the comparison is by content and a failure prints
        // readable text.
        EXPECT_EQ(c.row.keySequence().toString(QKeySequence::PortableText).toStdString(), c.shortcut);

        const CommandItem item = c.row.item();
        EXPECT_EQ(item.action, c.row.action());
        EXPECT_EQ(item.title, c.row.title());
    }
}

// Two calls must give the same address, since the registry holds pointers to these rows and the
// tests compare them by pointer. A function that returned a fresh object each time would break
// both.
TEST(VellFilesCommand, RowsAreMadeOnce)
{
    EXPECT_EQ(&VellFilesCommand::goBack(), &VellFilesCommand::goBack());
    EXPECT_EQ(&WindowShortcuts::closeWindow(), &WindowShortcuts::closeWindow());
}

// The identifier is the constructor's last argument and falls back to the action's name when left
// out.
TEST(VellFilesCommand, IdentifiersAreTheActionUnlessGivenAndNeverShared)
{
    struct Case {
        // Held by value, unlike the rows elsewhere, because these commands are built just for this
        // test.
        VellFilesCommand made;
        const char* id;
    };
    // The first case gives no identifier and gets "newFolder:" from its action. The other two give
    // one: "biggerIcons:~1" keeps a second key for the same action apart from the first, and
    // "go.editLocation" does the same for a command whose action is "goToFolder:".
    const Case cases[] = {
        {VellFilesCommand(QStringLiteral("New Folder"), "newFolder:", Owner::browser, QStringLiteral("n"),
                          shift | command, QStringLiteral("folder.badge.plus")),
         "newFolder:"},
        {VellFilesCommand(QStringLiteral("Bigger Icons"), "biggerIcons:", Owner::browser, QStringLiteral("="), command,
                          QStringLiteral("plus.magnifyingglass"), 0, QStringLiteral("biggerIcons:~1")),
         "biggerIcons:~1"},
        {VellFilesCommand(QStringLiteral("Edit Location"), "goToFolder:", Owner::window, QStringLiteral("l"), command,
                          std::nullopt, 0, QStringLiteral("go.editLocation")),
         "go.editLocation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.made.id(), QLatin1String(c.id)) << c.made.action().constData();

    // Each bound command is its own identifier, so one user override never moves another.
    std::set<QString> ids;
    // These commands were given no identifier of their own, so each must equal its action.
    // insert() reports false in second when the identifier is already in the set, which is how a
    // duplicate shows up.
    for (const VellFilesCommand* bound : WindowShortcuts::commands()) {
        EXPECT_EQ(bound->id(), QString::fromLatin1(bound->action()));
        EXPECT_TRUE(ids.insert(bound->id()).second) << bound->id().toStdString();
    }
}

// Calls the static conversion directly, without a row, so odd keys can be tried that no command in
// the table has.
TEST(VellFilesCommand, StoredKeysBecomeQtKeys)
{
    struct Case {
        QString key;
        VellFilesCommand::Modifiers modifiers;
        const char* expected;   // portable text; empty: no shortcut
    };
    // A capital letter brings its own Shift: "N" with command alone gives "Ctrl+Shift+N", the same
    // as "n" with shift and command. Punctuation keeps its character, so "+" gives "Ctrl++". An
    // empty key, a key of two characters and the unmapped code 0x0001 each give an empty sequence
    // even though command is set.
    const Case cases[] = {
        {QStringLiteral("n"), command, "Ctrl+N"},
        {QStringLiteral("n"), shift | command, "Ctrl+Shift+N"},
        {QStringLiteral("n"), option | command, "Ctrl+Alt+N"},
        // control must not collapse into command: control+command T is not command T.
        {QStringLiteral("t"), control | command, "Meta+Ctrl+T"},
        {QStringLiteral("s"), control, "Meta+S"},
        {QStringLiteral("N"), command, "Ctrl+Shift+N"},
        {QStringLiteral(","), command, "Ctrl+,"},
        {QStringLiteral("\\"), option | command, "Ctrl+Alt+\\"},
        {QStringLiteral("+"), command, "Ctrl++"},
        {QStringLiteral("="), command, "Ctrl+="},
        {QStringLiteral("."), shift | command, "Ctrl+Shift+."},
        {keyOf(0xF700), command, "Ctrl+Up"},
        {keyOf(0xF701), command, "Ctrl+Down"},
        {keyOf(0xF708), 0, "F5"},
        {keyOf(0xF709), 0, "F6"},
        {keyOf(0x0008), command, "Ctrl+Backspace"},
        {keyOf(0x0008), option | command, "Ctrl+Alt+Backspace"},
        {keyOf(0x0008), shift | command, "Ctrl+Shift+Backspace"},
        // The mask of a row without a key has no effect.
        {QString(), command, ""},
        {QStringLiteral("ab"), command, ""},
        {keyOf(0x0001), command, ""},
    };
    // The mask is printed in hexadecimal on failure, because several cases share a key and differ
    // only in their modifier bits.
    for (const Case& c : cases) {
        EXPECT_EQ(VellFilesCommand::keySequence(c.key, c.modifiers).toString(QKeySequence::PortableText).toStdString(),
                  c.expected)
            << c.key.toStdString() << " " << std::hex << c.modifiers;
    }
}

// Fixes the content and the order of the registry. A command that is added, removed or moved has
// to be changed here at the same position, along with the expected count.
TEST(VellFilesCommand, RegistryHasItsRowsInOrderWithTheirIdentifiers)
{
    struct Case {
        const VellFilesCommand* row;
        const char* id;
        const char* title;
    };
    // Titles may repeat while identifiers may not: "Check for Updates…" stands at both ends, once
    // for "checkForUpdates:" and once for "checkAppsForUpdates:". "Bigger Icons" also appears
    // twice, the second time with the suffix ~1.
    const Case cases[] = {
        {&VellFilesCommand::checkForUpdates(), "checkForUpdates:", "Check for Updates…"},
        {&VellFilesCommand::showSettings(), "showSettings:", "Settings…"},
        {&VellFilesCommand::emptyTrash(), "emptyTrash:", "Empty Trash…"},
        {&VellFilesCommand::newWindow(), "newWindow:", "New Window"},
        {&VellFilesCommand::newWindowForTab(), "newWindowForTab:", "New Tab"},
        {&VellFilesCommand::newFolder(), "newFolder:", "New Folder"},
        {&VellFilesCommand::newFile(), "newFile:", "New File"},
        {&VellFilesCommand::openSelection(), "openSelection:", "Open"},
        {&VellFilesCommand::openInTerminal(), "openInTerminal:", "Open in Terminal"},
        {&VellFilesCommand::askVellFiles(), "askVellFiles:", "Ask VellFiles…"},
        {&VellFilesCommand::showInFinder(), "showInFinder:", "Show in File Manager"},
        {&VellFilesCommand::addToSidebar(), "addToSidebar:", "Add to Sidebar"},
        {&VellFilesCommand::toggleQuickLook(), "toggleQuickLook:", "Quick Look"},
        {&VellFilesCommand::getInfo(), "getInfo:", "Get Info"},
        {&VellFilesCommand::renameSelection(), "renameSelection:", "Rename"},
        {&VellFilesCommand::editTags(), "editTags:", "Tags…"},
        {&VellFilesCommand::compress(), "compress:", "Compress"},
        {&VellFilesCommand::extract(), "extract:", "Extract"},
        {&VellFilesCommand::duplicate(), "duplicate:", "Duplicate"},
        {&VellFilesCommand::share(), "share:", "Share…"},
        {&VellFilesCommand::moveToTrash(), "moveToTrash:", "Move to Trash"},
        {&VellFilesCommand::deleteImmediately(), "deleteImmediately:", "Delete Immediately…"},
        {&VellFilesCommand::ejectVolume(), "ejectVolume:", "Eject"},
        {&VellFilesCommand::showHistory(), "showHistory:", "History…"},
        {&VellFilesCommand::pasteAndMove(), "pasteAndMove:", "Move Item Here"},
        {&VellFilesCommand::copyPath(), "copyPath:", "Copy Path"},
        {&VellFilesCommand::biggerIcons(), "biggerIcons:", "Bigger Icons"},
        {&VellFilesCommand::biggerIconsAlias(), "biggerIcons:~1", "Bigger Icons"},
        {&VellFilesCommand::smallerIcons(), "smallerIcons:", "Smaller Icons"},
        {&VellFilesCommand::showViewOptions(), "showViewOptions:", "Show View Options…"},
        {&VellFilesCommand::toggleHiddenFiles(), "toggleHiddenFiles:", "Show Hidden Files"},
        {&VellFilesCommand::toggleFoldersFirst(), "toggleFoldersFirst:", "Keep Folders on Top"},
        {&VellFilesCommand::toggleDualPane(), "toggleDualPane:", "Dual Pane"},
        {&VellFilesCommand::focusOtherPane(), "focusOtherPane:", "Focus Other Pane"},
        {&VellFilesCommand::compareWithOtherPane(), "compareWithOtherPane:", "Compare with Other Pane…"},
        {&VellFilesCommand::toggleSidebar(), "toggleSidebar:", "Toggle Sidebar"},
        {&VellFilesCommand::toggleFolderTree(), "toggleFolderTree:", "Folder Tree in Sidebar"},
        {&VellFilesCommand::toggleInspector(), "toggleInspector:", "Toggle Inspector"},
        {&VellFilesCommand::showCommandPalette(), "showCommandPalette:", "Command Palette…"},
        {&VellFilesCommand::focusSearch(), "focusSearch:", "Search"},
        {&VellFilesCommand::reloadFolder(), "reloadFolder:", "Reload"},
        {&VellFilesCommand::goBack(), "goBack:", "Back"},
        {&VellFilesCommand::goForward(), "goForward:", "Forward"},
        {&VellFilesCommand::goRecents(), "goRecents:", "Recents"},
        {&VellFilesCommand::goHome(), "goHome:", "Home"},
        {&VellFilesCommand::goDesktop(), "goDesktop:", "Desktop"},
        {&VellFilesCommand::goDocuments(), "goDocuments:", "Documents"},
        {&VellFilesCommand::goDownloads(), "goDownloads:", "Downloads"},
        {&VellFilesCommand::goApplications(), "goApplications:", "Applications"},
        {&VellFilesCommand::goTrash(), "goTrash:", "Trash"},
        {&VellFilesCommand::goToFolder(), "goToFolder:", "Go to Folder…"},
        {&VellFilesCommand::editLocation(), "go.editLocation", "Edit Location"},
        {&VellFilesCommand::connectToServer(), "connectToServer:", "Connect to Server…"},
        {&VellFilesCommand::toggleShelf(), "toggleShelf:", "Shelf"},
        {&VellFilesCommand::showPrivacyPolicy(), "showPrivacyPolicy:", "Privacy Policy"},
        {&VellFilesCommand::showTerms(), "showTerms:", "Terms and Refunds"},
        {&VellFilesCommand::showAcknowledgements(), "showAcknowledgements:", "Acknowledgements"},
        {&VellFilesCommand::showWelcome(), "showWelcome:", "Welcome to VellFiles"},
        {&VellFilesCommand::showShortcuts(), "showShortcuts:", "Keyboard Shortcuts"},
        {&VellFilesCommand::copyToOtherPane(), "copyToOtherPane:", "Copy to Other Pane"},
        {&VellFilesCommand::moveToOtherPane(), "moveToOtherPane:", "Move to Other Pane"},
        {&VellFilesCommand::goToEnclosingFolder(), "goToEnclosingFolder:", "Enclosing Folder"},
        {&VellFilesCommand::openDown(), "go.openSelection", "Open Selection"},
        {&VellFilesCommand::copy(), "copy:", "Copy"},
        {&VellFilesCommand::cut(), "cut:", "Cut"},
        {&VellFilesCommand::paste(), "paste:", "Paste"},
        {&VellFilesCommand::putBack(), "putBack:", "Put Back"},
        {&VellFilesCommand::addToShelf(), "addToShelf:", "Add to Shelf"},
        {&VellFilesCommand::checkAppsForUpdates(), "checkAppsForUpdates:", "Check for Updates…"},
    };
    const std::vector<const VellFilesCommand*>& rows = VellFilesCommand::all();
    // Both sizes are asserted, not just expected, because the loop uses one index for both lists
    // and would read past the end of cases if the registry were longer.
    ASSERT_EQ(rows.size(), 69u);
    ASSERT_EQ(std::size(cases), rows.size());
    std::set<QString> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        // Compares addresses, so the registry must hold the very object its function returns and
        // not an equal copy.
        EXPECT_EQ(rows[i], cases[i].row);
        EXPECT_EQ(rows[i]->id(), QString::fromUtf8(cases[i].id));
        // The titles contain "…", which takes several bytes in UTF-8; reading them as Latin-1
        // would turn it into several wrong characters.
        EXPECT_EQ(rows[i]->title(), QString::fromUtf8(cases[i].title));
        // Tag 0 and an invalid represented object mean that a row carries no extra value. Commands
        // made for a view mode or a container action use these two places to say which one they
        // are.
        EXPECT_EQ(rows[i]->tag(), 0);
        EXPECT_FALSE(rows[i]->representedObject().isValid());
        // The identifier is where a user's override is kept: no two commands share one.
        EXPECT_TRUE(ids.insert(rows[i]->id()).second);
    }
}

// A shortcut belongs to the row and not to its action, so two rows may perform the same action
// from different keys.
TEST(VellFilesCommand, RowsSharingAnActionKeepTheirOwnKeys)
{
    struct Case {
        const VellFilesCommand& row;
        const char* action;
        const char* keys;   // portable text
    };
    // "goToFolder:" is reached by both Ctrl+Shift+G and Ctrl+L, and "openSelection:" by both
    // Ctrl+O and Ctrl+Down. The three Backspace rows differ only in their modifiers: if option
    // were lost on the way, Delete Immediately would land on the Ctrl+Backspace of Move to Trash.
    const Case cases[] = {
        {VellFilesCommand::biggerIcons(), "biggerIcons:", "Ctrl++"},
        {VellFilesCommand::biggerIconsAlias(), "biggerIcons:", "Ctrl+="},
        {VellFilesCommand::goToFolder(), "goToFolder:", "Ctrl+Shift+G"},
        {VellFilesCommand::editLocation(), "goToFolder:", "Ctrl+L"},
        {VellFilesCommand::openSelection(), "openSelection:", "Ctrl+O"},
        {VellFilesCommand::openDown(), "openSelection:", "Ctrl+Down"},
        {VellFilesCommand::moveToTrash(), "moveToTrash:", "Ctrl+Backspace"},
        {VellFilesCommand::deleteImmediately(), "deleteImmediately:", "Ctrl+Alt+Backspace"},
        {VellFilesCommand::emptyTrash(), "emptyTrash:", "Ctrl+Shift+Backspace"},
        // Bare function keys.
        {VellFilesCommand::copyToOtherPane(), "copyToOtherPane:", "F5"},
        {VellFilesCommand::moveToOtherPane(), "moveToOtherPane:", "F6"},
        // control is Meta: these differ from New Tab (Ctrl+T) and Shelf (Ctrl+Alt+S).
        {VellFilesCommand::openInTerminal(), "openInTerminal:", "Meta+Ctrl+T"},
        {VellFilesCommand::toggleSidebar(), "toggleSidebar:", "Meta+Ctrl+S"},
        {VellFilesCommand::toggleShelf(), "toggleShelf:", "Ctrl+Alt+S"},
        {VellFilesCommand::toggleDualPane(), "toggleDualPane:", "Ctrl+\\"},
        // The mask without a key has no effect.
        {VellFilesCommand::getInfo(), "getInfo:", ""},
    };
    for (const Case& c : cases) {
        // The identifier names the failing case, since the action is the same for several of these
        // rows.
        SCOPED_TRACE(c.row.id().toStdString());
        EXPECT_EQ(c.row.action(), QByteArray(c.action));
        EXPECT_EQ(c.row.keySequence().toString(QKeySequence::PortableText).toStdString(), c.keys);
    }
}

// The five modes share one action and have keys 1 to 5 in the order shown. They are built on
// request and are not among the rows of all().
TEST(VellFilesCommand, ViewModeCommandsGoListGridColumnsGalleryTreemap)
{
    struct Case {
        BrowserViewMode mode;
        const char* title;
        const char* key;
        const char* id;
        const char* symbol;
    };
    // The number after # does not follow the key: the treemap has key 5 but "#3", while the
    // gallery has key 4 and "#4". The list has the bare action as its identifier, with no number.
    // Renumbering the identifiers to match the keys would make a stored override apply to another
    // mode.
    const Case cases[] = {
        {BrowserViewMode::list, "as List", "1", "syncViewMode:", "list.bullet"},
        {BrowserViewMode::grid, "as Icons", "2", "syncViewMode:#1", "square.grid.2x2"},
        {BrowserViewMode::columns, "as Columns", "3", "syncViewMode:#2", "rectangle.split.3x1"},
        {BrowserViewMode::gallery, "as Gallery", "4", "syncViewMode:#4", "squares.below.rectangle"},
        {BrowserViewMode::treemap, "as Disk Usage", "5", "syncViewMode:#3", "square.split.bottomrightquarter"},
    };
    for (const Case& c : cases) {
        const VellFilesCommand made = VellFilesCommand::view(c.mode);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(made.title(), QLatin1String(c.title));
        EXPECT_EQ(made.action(), QByteArray("syncViewMode:"));
        EXPECT_EQ(made.owner(), Owner::window);
        EXPECT_EQ(made.key(), QLatin1String(c.key));
        EXPECT_EQ(made.modifiers(), command);
        EXPECT_EQ(made.id(), QLatin1String(c.id));
        EXPECT_EQ(made.symbol(), std::optional<QString>(QLatin1String(c.symbol)));
        // The tag is the enum's integer value, and with a shared action it is what tells the
        // receiver which mode was chosen. Reordering the enum therefore changes the tags.
        EXPECT_EQ(made.tag(), int(c.mode));
    }
}

// Each command carries a word that appears in two places: as the end of its identifier and as its
// represented object.
TEST(VellFilesCommand, ContainerCommandsShareOneActionAndDifferByTheirWord)
{
    struct Case {
        ContainerAction action;
        const char* title;
        const char* word;
        const char* symbol;
    };
    // Title and word can differ: unpause is shown as "Resume", yet its word stays "unpause" and
    // its identifier is "containerAction:unpause".
    const Case cases[] = {
        {ContainerAction::start, "Start", "start", "play.fill"},
        {ContainerAction::stop, "Stop", "stop", "stop.fill"},
        {ContainerAction::restart, "Restart", "restart", "arrow.clockwise"},
        {ContainerAction::pause, "Pause", "pause", "pause.fill"},
        {ContainerAction::unpause, "Resume", "unpause", "playpause.fill"},
    };
    for (const Case& c : cases) {
        const VellFilesCommand made = VellFilesCommand::container(c.action);
        SCOPED_TRACE(c.word);
        EXPECT_EQ(made.title(), QLatin1String(c.title));
        EXPECT_EQ(made.action(), QByteArray("containerAction:"));
        EXPECT_EQ(made.owner(), Owner::browser);
        // The mask is command although there is no key; a mask by itself makes no shortcut, so
        // these commands have none.
        EXPECT_TRUE(made.key().isEmpty());
        EXPECT_EQ(made.modifiers(), command);
        EXPECT_EQ(made.id(), QStringLiteral("containerAction:") + QLatin1String(c.word));
        EXPECT_EQ(made.symbol(), std::optional<QString>(QLatin1String(c.symbol)));
        // Only the represented object tells the five apart when performed.
        EXPECT_EQ(made.item().representedObject.toString(), QLatin1String(c.word));
        // The action is made without a parent, so the unique_ptr deletes it. The word must also
        // reach QAction::data(), or the menu item could not say which of the five it stands for.
        const std::unique_ptr<QAction> item(made.menuItem(std::nullopt, nullptr, true));
        EXPECT_EQ(item->data().toString(), QLatin1String(c.word));
    }
}

// Looks at what menuItem() puts on a QAction, with its three arguments varied: a replacement
// title, a target, and whether the key is included.
TEST(VellFilesCommand, MenuItemsCarryTheCommand)
{
    const VellFilesCommand& row = VellFilesCommand::newFolder();
    // nullopt keeps the row's own title, the null target leaves the receiver open, and true
    // includes the key.
    const std::unique_ptr<QAction> withKeys(row.menuItem(std::nullopt, nullptr, true));
    EXPECT_EQ(withKeys->text(), QStringLiteral("New Folder"));
    EXPECT_EQ(withKeys->objectName(), QStringLiteral("newFolder:"));
    EXPECT_EQ(CommandMenuItem::action(withKeys.get()), QByteArray("newFolder:"));
    EXPECT_EQ(CommandMenuItem::keyEquivalent(withKeys.get()), QStringLiteral("n"));
    EXPECT_EQ(CommandMenuItem::modifierMask(withKeys.get()), shift | command);
    // The stored key and mask checked above must also arrive as the real Qt shortcut: "n" with
    // shift and command gives Ctrl+Shift+N.
    EXPECT_EQ(withKeys->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    EXPECT_EQ(CommandMenuItem::target(withKeys.get()), nullptr);

    // A context menu's item: its own title and target, no key, the mask still set.
    struct Target final : CommandResponder {
        // The responder accepts everything and does nothing, because the test compares only its
        // address and performs no command on it.
        bool respondsTo(const QByteArray&) const override { return true; }
        void performCommand(const CommandItem&) override {}
    } target;
    // The target is declared before this action and so outlives it. Passing false drops both the
    // stored key and the Qt shortcut.
    const std::unique_ptr<QAction> withoutKeys(row.menuItem(QStringLiteral("New Folder Here"), &target, false));
    EXPECT_EQ(withoutKeys->text(), QStringLiteral("New Folder Here"));
    EXPECT_TRUE(CommandMenuItem::keyEquivalent(withoutKeys.get()).isEmpty());
    EXPECT_EQ(CommandMenuItem::modifierMask(withoutKeys.get()), shift | command);
    EXPECT_TRUE(withoutKeys->shortcut().isEmpty());
    EXPECT_EQ(CommandMenuItem::target(withoutKeys.get()), &target);

    // The command is a temporary that is gone after this statement, so the checks below can pass
    // only if the action holds its own copy of the tag.
    const std::unique_ptr<QAction> view(
        VellFilesCommand::view(BrowserViewMode::columns).menuItem(std::nullopt, nullptr, true));
    EXPECT_EQ(CommandMenuItem::tag(view.get()), 2);
    // The tag has to survive the step from the QAction to the CommandItem as well, since
    // performCommand() receives the latter. For columns it is 2 in both.
    EXPECT_EQ(CommandMenuItem::commandItem(view.get()).tag, 2);
}

// A command has two lookups for its picture: symbol(), which is empty for these rows, and
// imageSymbol(), which still gives a name for use elsewhere.
TEST(VellFilesCommand, CommandsWithoutSymbolHaveImagesOnlyOutsideTheMenu)
{
    struct Case {
        const VellFilesCommand& row;
        const char* image;
    };
    const Case cases[] = {
        {VellFilesCommand::copy(), "doc.on.doc"},
        {VellFilesCommand::cut(), "scissors"},
        {VellFilesCommand::paste(), "doc.on.clipboard"},
        {VellFilesCommand::duplicate(), "plus.square.on.square"},
        {VellFilesCommand::toggleSidebar(), "sidebar.left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        EXPECT_FALSE(c.row.symbol().has_value());
        EXPECT_EQ(c.row.imageSymbol(), std::optional<QString>(QLatin1String(c.image)));
        const std::unique_ptr<QAction> item(c.row.menuItem(std::nullopt, nullptr, true));
        // A null icon shows that the name from imageSymbol() did not slip into the menu item.
        EXPECT_TRUE(item->icon().isNull());
    }
    // The fallback is not there for every command: Close Window has no symbol, as the first test
    // shows, and its imageSymbol() is empty too.
    EXPECT_EQ(VellFilesCommand::getInfo().imageSymbol(), std::optional<QString>(QStringLiteral("info.circle")));
    EXPECT_EQ(WindowShortcuts::closeWindow().imageSymbol(), std::nullopt);
}

// Converts each stored key to Qt and back and expects the same character and mask, so a shortcut
// read from Qt can be stored without changing.
TEST(VellFilesCommand, KeysGoToQtAndBack)
{
    struct Case {
        QString key;
        VellFilesCommand::Modifiers modifiers;
        const char* qt;   // portable text
    };
    // Only forms that survive the trip are listed. "N" with command would not: it becomes
    // Ctrl+Shift+N, which comes back as "n" with shift and command. Function keys form an unbroken
    // run of codes: F1 is 0xF704, F5 is four higher at 0xF708, and F35 is 34 higher at 0xF726.
    const Case cases[] = {
        {keyOf(0xF700), command, "Ctrl+Up"},
        {keyOf(0xF701), command, "Ctrl+Down"},
        {keyOf(0xF702), option, "Alt+Left"},
        {keyOf(0xF703), option, "Alt+Right"},
        {keyOf(0xF704), 0, "F1"},
        {keyOf(0xF708), 0, "F5"},
        {keyOf(0xF709), shift, "Shift+F6"},
        {keyOf(0xF726), 0, "F35"},
        {keyOf(0xF728), 0, "Del"},
        {keyOf(0xF729), option, "Alt+Home"},
        {keyOf(0xF72B), 0, "End"},
        {keyOf(0xF72C), 0, "PgUp"},
        {keyOf(0xF72D), 0, "PgDown"},
        {keyOf(0x0008), command, "Ctrl+Backspace"},
        {keyOf(0x000D), 0, "Return"},
        {keyOf(0x0009), control, "Meta+Tab"},
        {keyOf(0x001B), 0, "Esc"},
        {QStringLiteral(" "), command, "Ctrl+Space"},
        {QStringLiteral("n"), shift | command, "Ctrl+Shift+N"},
        {QStringLiteral("t"), control | command, "Meta+Ctrl+T"},
        {QStringLiteral("1"), control | option | command, "Meta+Ctrl+Alt+1"},
        {QStringLiteral("="), command, "Ctrl+="},
        {QStringLiteral("\\"), command, "Ctrl+\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qt);
        const QKeySequence keys = VellFilesCommand::keySequence(c.key, c.modifiers);
        EXPECT_EQ(keys.toString(QKeySequence::PortableText).toStdString(), c.qt);
        // An empty sequence has no first element, so the count is asserted before keys[0] is read.
        // The optional below is asserted before use for the same reason.
        ASSERT_EQ(keys.count(), 1);
        const auto back = VellFilesCommand::keyEquivalent(keys[0]);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->key, c.key);
        // Comparing the mask separately catches control and command being swapped on the way back,
        // which the character alone would not show.
        EXPECT_EQ(back->modifiers, c.modifiers);
    }
    // Keys with no stored form.
    EXPECT_FALSE(VellFilesCommand::keyEquivalent(QKeyCombination(Qt::ControlModifier, Qt::Key_Eacute)).has_value());
    // No modifier is involved here, so it is the key itself that has no stored character; the
    // result is an empty optional and not an empty key.
    EXPECT_FALSE(VellFilesCommand::keyEquivalent(QKeyCombination(Qt::Key_VolumeUp)).has_value());
    // An old Backspace character is the same key.
    EXPECT_EQ(VellFilesCommand::keySequence(keyOf(0x007F), command), QKeySequence(QStringLiteral("Ctrl+Backspace")));
}

} // namespace
} // namespace vf
