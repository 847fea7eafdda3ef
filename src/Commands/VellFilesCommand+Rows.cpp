/*
 * Defines command rows, each with a title, an action name, an owner, a key with modifier flags
 * and, for most, a symbol name, and lists them in all(). An accessor builds its row on the first
 * call and hands out the same object from then on, so callers can hold references or pointers
 * until the program ends. The rows are const and share no other state. Keys and flags are in the
 * stored form that ShortcutStore reads from menu items; they are defaults, and what an item
 * answers to can differ once the user has changed it.
 */
#include "Commands/VellFilesCommand.h"

#include <QCoreApplication>

// The registry's rows beside the first few in VellFilesCommand.cpp.

namespace vf {

namespace {

// Looks the text up in the "VellFilesCommand" context; Qt hands back the source text when it finds
// no translation. It runs while a row is being built and not again, so a translator has to be
// installed before the row is first used, or its title stays untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("VellFilesCommand", text);
}

// The same code as backspaceKey in ShortcutStore.cpp, by which isSessionChord() recognises
// Ctrl+Alt+Backspace. Changing only one of the two would let that chord through.
constexpr char32_t backspace = 0x0008;
// The arrow and function keys have codes in Unicode's private use area, so they do not clash with
// ordinary typed characters. Being above 0x7F, they are sent to Qt for a name by Combo::keyName():
// 0xF708 is looked up as a key instead of being upper-cased as text.
constexpr char32_t upArrow = 0xF700;
constexpr char32_t downArrow = 0xF701;
constexpr char32_t f5 = 0xF708;
constexpr char32_t f6 = 0xF709;

} // namespace

// The pattern of the rows below: a function-local static, which the language initialises once even
// if two threads arrive together. The empty key means no default shortcut. The `command` flag
// beside it then has no effect in ShortcutStore, whose current() returns an empty Combo as soon as
// the key is empty.
const VellFilesCommand& VellFilesCommand::checkForUpdates()
{
    static const VellFilesCommand row(tr("Check for Updates…"), "checkForUpdates:", Owner::application, QString(),
                                      command, QStringLiteral("arrow.triangle.2.circlepath"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showSettings()
{
    static const VellFilesCommand row(tr("Settings…"), "showSettings:", Owner::application, QStringLiteral(","),
                                      command, QStringLiteral("gearshape"));
    return row;
}

// Shares Backspace with Move to Trash and Delete Immediately; only the flags tell the three apart.
// Ctrl+Shift+Backspace is no session chord, because isSessionChord() wants exactly Ctrl and Alt.
const VellFilesCommand& VellFilesCommand::emptyTrash()
{
    static const VellFilesCommand row(tr("Empty Trash…"), "emptyTrash:", Owner::application, function(backspace),
                                      shift | command, QStringLiteral("trash.slash"));
    return row;
}

// Letter keys are given in lower case and upper-cased only for display, so this one is stored as
// "n" and shown as Ctrl+Shift+N. ShortcutStore::answers() compares keys case by case, so a row
// holding "N" would not be seen as a clash with one holding "n".
const VellFilesCommand& VellFilesCommand::newFolder()
{
    static const VellFilesCommand row(tr("New Folder"), "newFolder:", Owner::browser, QStringLiteral("n"),
                                      shift | command, QStringLiteral("folder.badge.plus"));
    return row;
}

// The same "n" as New Folder with Alt in place of Shift. With equal flags both would have one
// display text, and ShortcutStore would map that text to whichever item comes first in the menu.
const VellFilesCommand& VellFilesCommand::newFile()
{
    static const VellFilesCommand row(tr("New File"), "newFile:", Owner::browser, QStringLiteral("n"), option | command,
                                      QStringLiteral("doc.badge.plus"));
    return row;
}

// openDown() sends this same action under an identifier of its own, so a handler for
// "openSelection:" serves both rows.
const VellFilesCommand& VellFilesCommand::openSelection()
{
    static const VellFilesCommand row(tr("Open"), "openSelection:", Owner::browser, QStringLiteral("o"), command,
                                      QStringLiteral("arrow.up.forward.app"));
    return row;
}

// Flags keep their stored names: `control` is shown as Meta and `command` as Ctrl, so this default
// reads Meta+Ctrl+T and not Ctrl+T.
const VellFilesCommand& VellFilesCommand::openInTerminal()
{
    static const VellFilesCommand row(tr("Open in Terminal"), "openInTerminal:", Owner::browser, QStringLiteral("t"),
                                      control | command, QStringLiteral("terminal"));
    return row;
}

const VellFilesCommand& VellFilesCommand::askVellFiles()
{
    static const VellFilesCommand row(tr("Ask VellFiles…"), "askVellFiles:", Owner::window, QStringLiteral("a"),
                                      option | command, QStringLiteral("sparkles"));
    return row;
}

// Title and action name are independent. The title can be reworded freely, but an item without an
// object name gets its identifier from the action, so renaming "showInFinder:" would make
// ShortcutStore::install() drop a stored override for the old name.
const VellFilesCommand& VellFilesCommand::showInFinder()
{
    static const VellFilesCommand row(tr("Show in File Manager"), "showInFinder:", Owner::browser, QString(), command,
                                      QStringLiteral("macwindow"));
    return row;
}

const VellFilesCommand& VellFilesCommand::addToSidebar()
{
    static const VellFilesCommand row(tr("Add to Sidebar"), "addToSidebar:", Owner::browser, QString(), command,
                                      QStringLiteral("sidebar.left"));
    return row;
}

const VellFilesCommand& VellFilesCommand::toggleQuickLook()
{
    static const VellFilesCommand row(tr("Quick Look"), "toggleQuickLook:", Owner::browser, QStringLiteral("y"),
                                      command, QStringLiteral("eye"));
    return row;
}

const VellFilesCommand& VellFilesCommand::getInfo()
{
    static const VellFilesCommand row(tr("Get Info"), "getInfo:", Owner::browser, QString(), command,
                                      QStringLiteral("info.circle"));
    return row;
}

// No default key, yet the user can still assign one. Taking it away again leaves an empty combo,
// which equals the default, so ShortcutStore::set() keeps no entry for it.
const VellFilesCommand& VellFilesCommand::renameSelection()
{
    static const VellFilesCommand row(tr("Rename"), "renameSelection:", Owner::browser, QString(), command,
                                      QStringLiteral("pencil"));
    return row;
}

const VellFilesCommand& VellFilesCommand::editTags()
{
    static const VellFilesCommand row(tr("Tags…"), "editTags:", Owner::browser, QString(), command,
                                      QStringLiteral("tag"));
    return row;
}

const VellFilesCommand& VellFilesCommand::compress()
{
    static const VellFilesCommand row(tr("Compress"), "compress:", Owner::browser, QString(), command,
                                      QStringLiteral("doc.zipper"));
    return row;
}

const VellFilesCommand& VellFilesCommand::extract()
{
    static const VellFilesCommand row(tr("Extract"), "extract:", Owner::browser, QString(), command,
                                      QStringLiteral("archivebox"));
    return row;
}

// std::nullopt stands where other rows name a symbol: this row has none, which is not the same as
// an empty name.
const VellFilesCommand& VellFilesCommand::duplicate()
{
    static const VellFilesCommand row(tr("Duplicate"), "duplicate:", Owner::browser, QStringLiteral("d"), command,
                                      std::nullopt);
    return row;
}

const VellFilesCommand& VellFilesCommand::share()
{
    static const VellFilesCommand row(tr("Share…"), "share:", Owner::browser, QString(), command,
                                      QStringLiteral("square.and.arrow.up"));
    return row;
}

// Delete Immediately follows this command as its alternate in ShortcutStore, so an override stored
// for Move to Trash changes the keys of both items.
const VellFilesCommand& VellFilesCommand::moveToTrash()
{
    static const VellFilesCommand row(tr("Move to Trash"), "moveToTrash:", Owner::browser, function(backspace), command,
                                      QStringLiteral("trash"));
    return row;
}

// The declared Ctrl+Alt+Backspace is a session chord and does not stay on the item. As the
// alternate of Move to Trash its keys are derived: apply() takes Ctrl+Backspace, adds Alt,
// recognises the chord and sets Shift+Delete instead.
const VellFilesCommand& VellFilesCommand::deleteImmediately()
{
    static const VellFilesCommand row(tr("Delete Immediately…"), "deleteImmediately:", Owner::browser,
                                      function(backspace), option | command, QStringLiteral("xmark.bin"));
    return row;
}

const VellFilesCommand& VellFilesCommand::ejectVolume()
{
    static const VellFilesCommand row(tr("Eject"), "ejectVolume:", Owner::window, QStringLiteral("e"), command,
                                      QStringLiteral("eject"));
    return row;
}

// Alt keeps this apart from plain Ctrl+Z, the usual key for undo.
const VellFilesCommand& VellFilesCommand::showHistory()
{
    static const VellFilesCommand row(tr("History…"), "showHistory:", Owner::application, QStringLiteral("z"),
                                      option | command, QStringLiteral("clock.arrow.circlepath"));
    return row;
}

// Paste's key with Alt added. Without that flag this row and paste() would both claim Ctrl+V.
// copyPath() stands in the same relation to copy() and Ctrl+C.
const VellFilesCommand& VellFilesCommand::pasteAndMove()
{
    static const VellFilesCommand row(tr("Move Item Here"), "pasteAndMove:", Owner::browser, QStringLiteral("v"),
                                      option | command, QStringLiteral("arrow.right.doc.on.clipboard"));
    return row;
}

const VellFilesCommand& VellFilesCommand::copyPath()
{
    static const VellFilesCommand row(tr("Copy Path"), "copyPath:", Owner::browser, QStringLiteral("c"),
                                      option | command, QStringLiteral("link"));
    return row;
}

const VellFilesCommand& VellFilesCommand::biggerIcons()
{
    static const VellFilesCommand row(tr("Bigger Icons"), "biggerIcons:", Owner::browser, QStringLiteral("+"), command,
                                      QStringLiteral("plus.magnifyingglass"));
    return row;
}

// A second key for Bigger Icons, as "+" needs Shift on many layouts where "=" does not. The action
// is the same, so the identifier is spelled out in the form ShortcutStore::walk() gives a second
// "biggerIcons:" item: count 1 makes "biggerIcons:~1". When its item is hidden, walk() links it to
// the command whose identifier starts with "biggerIcons:", and it loses its key once that command
// is overridden.
const VellFilesCommand& VellFilesCommand::biggerIconsAlias()
{
    static const VellFilesCommand row(tr("Bigger Icons"), "biggerIcons:", Owner::browser, QStringLiteral("="), command,
                                      QStringLiteral("plus.magnifyingglass"), 0, QStringLiteral("biggerIcons:~1"));
    return row;
}

const VellFilesCommand& VellFilesCommand::smallerIcons()
{
    static const VellFilesCommand row(tr("Smaller Icons"), "smallerIcons:", Owner::browser, QStringLiteral("-"),
                                      command, QStringLiteral("minus.magnifyingglass"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showViewOptions()
{
    static const VellFilesCommand row(tr("Show View Options…"), "showViewOptions:", Owner::browser, QStringLiteral("j"),
                                      command, QStringLiteral("slider.horizontal.3"));
    return row;
}

// The key is the character without Shift, which is carried as a flag: "." with `shift`, not the
// character that Shift would type.
const VellFilesCommand& VellFilesCommand::toggleHiddenFiles()
{
    static const VellFilesCommand row(tr("Show Hidden Files"), "toggleHiddenFiles:", Owner::browser,
                                      QStringLiteral("."), shift | command, QStringLiteral("eye.slash"));
    return row;
}

const VellFilesCommand& VellFilesCommand::toggleFoldersFirst()
{
    static const VellFilesCommand row(tr("Keep Folders on Top"), "toggleFoldersFirst:", Owner::browser, QString(),
                                      command, QStringLiteral("folder"));
    return row;
}

// The escaped literal is a single backslash, so the key is one character. focusOtherPane() uses
// the same key with Alt added.
const VellFilesCommand& VellFilesCommand::toggleDualPane()
{
    static const VellFilesCommand row(tr("Dual Pane"), "toggleDualPane:", Owner::window, QStringLiteral("\\"), command,
                                      QStringLiteral("rectangle.split.2x1"));
    return row;
}

const VellFilesCommand& VellFilesCommand::focusOtherPane()
{
    static const VellFilesCommand row(tr("Focus Other Pane"), "focusOtherPane:", Owner::window, QStringLiteral("\\"),
                                      option | command, QStringLiteral("arrow.left.arrow.right"));
    return row;
}

const VellFilesCommand& VellFilesCommand::compareWithOtherPane()
{
    static const VellFilesCommand row(tr("Compare with Other Pane…"), "compareWithOtherPane:", Owner::window, QString(),
                                      command, QStringLiteral("arrow.left.arrow.right.square"));
    return row;
}

// Meta+Ctrl+S, while toggleShelf() has Ctrl+Alt+S. Both differ from plain Ctrl+S, the usual key
// for saving.
const VellFilesCommand& VellFilesCommand::toggleSidebar()
{
    static const VellFilesCommand row(tr("Toggle Sidebar"), "toggleSidebar:", Owner::split, QStringLiteral("s"),
                                      control | command, std::nullopt);
    return row;
}

const VellFilesCommand& VellFilesCommand::toggleFolderTree()
{
    static const VellFilesCommand row(tr("Folder Tree in Sidebar"), "toggleFolderTree:", Owner::window, QString(),
                                      command, QStringLiteral("list.bullet.indent"));
    return row;
}

const VellFilesCommand& VellFilesCommand::toggleInspector()
{
    static const VellFilesCommand row(tr("Toggle Inspector"), "toggleInspector:", Owner::split, QStringLiteral("i"),
                                      command, QStringLiteral("sidebar.right"));
    return row;
}

// connectToServer() uses the same K with Alt added, so the two need different flags to stay apart.
const VellFilesCommand& VellFilesCommand::showCommandPalette()
{
    static const VellFilesCommand row(tr("Command Palette…"), "showCommandPalette:", Owner::window, QStringLiteral("k"),
                                      command, QStringLiteral("command"));
    return row;
}

const VellFilesCommand& VellFilesCommand::focusSearch()
{
    static const VellFilesCommand row(tr("Search"), "focusSearch:", Owner::window, QStringLiteral("f"), command,
                                      QStringLiteral("magnifyingglass"));
    return row;
}

const VellFilesCommand& VellFilesCommand::reloadFolder()
{
    static const VellFilesCommand row(tr("Reload"), "reloadFolder:", Owner::browser, QStringLiteral("r"), command,
                                      QStringLiteral("arrow.clockwise"));
    return row;
}

// Shift separates this from focusSearch(), which has plain Ctrl+F.
const VellFilesCommand& VellFilesCommand::goRecents()
{
    static const VellFilesCommand row(tr("Recents"), "goRecents:", Owner::window, QStringLiteral("f"), shift | command,
                                      QStringLiteral("clock"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goTrash()
{
    static const VellFilesCommand row(tr("Trash"), "goTrash:", Owner::window, QString(), command,
                                      QStringLiteral("trash"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goToFolder()
{
    static const VellFilesCommand row(tr("Go to Folder…"), "goToFolder:", Owner::window, QStringLiteral("g"),
                                      shift | command, QStringLiteral("folder.badge.questionmark"));
    return row;
}

// Sends the same action as goToFolder(), but with its own identifier, so the user can change the
// keys of either without touching the other. Left to automatic numbering, whichever item came
// second in the menu would become "goToFolder:~1", and a stored override could move to the other
// command if the menu order changed. The 0 is given only to reach the identifier argument behind
// it.
const VellFilesCommand& VellFilesCommand::editLocation()
{
    static const VellFilesCommand row(tr("Edit Location"), "goToFolder:", Owner::window, QStringLiteral("l"), command,
                                      QStringLiteral("character.cursor.ibeam"), 0, QStringLiteral("go.editLocation"));
    return row;
}

const VellFilesCommand& VellFilesCommand::connectToServer()
{
    static const VellFilesCommand row(tr("Connect to Server…"), "connectToServer:", Owner::window, QStringLiteral("k"),
                                      option | command, QStringLiteral("network"));
    return row;
}

const VellFilesCommand& VellFilesCommand::toggleShelf()
{
    static const VellFilesCommand row(tr("Shelf"), "toggleShelf:", Owner::application, QStringLiteral("s"),
                                      option | command, QStringLiteral("tray"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showPrivacyPolicy()
{
    static const VellFilesCommand row(tr("Privacy Policy"), "showPrivacyPolicy:", Owner::application, QString(),
                                      command, QStringLiteral("hand.raised"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showTerms()
{
    static const VellFilesCommand row(tr("Terms and Refunds"), "showTerms:", Owner::application, QString(), command,
                                      QStringLiteral("doc.text"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showAcknowledgements()
{
    static const VellFilesCommand row(tr("Acknowledgements"), "showAcknowledgements:", Owner::application, QString(),
                                      command, QStringLiteral("heart.text.square"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showWelcome()
{
    static const VellFilesCommand row(tr("Welcome to VellFiles"), "showWelcome:", Owner::application, QString(),
                                      command, QStringLiteral("hand.wave"));
    return row;
}

const VellFilesCommand& VellFilesCommand::showShortcuts()
{
    static const VellFilesCommand row(tr("Keyboard Shortcuts"), "showShortcuts:", Owner::application,
                                      QStringLiteral("/"), command, QStringLiteral("keyboard"));
    return row;
}

// Flags of 0 mean F5 alone, not a missing shortcut: whether there is one depends on the key being
// non-empty. moveToOtherPane() does the same with F6.
const VellFilesCommand& VellFilesCommand::copyToOtherPane()
{
    static const VellFilesCommand row(tr("Copy to Other Pane"), "copyToOtherPane:", Owner::window, function(f5), 0,
                                      QStringLiteral("rectangle.on.rectangle"));
    return row;
}

const VellFilesCommand& VellFilesCommand::moveToOtherPane()
{
    static const VellFilesCommand row(tr("Move to Other Pane"), "moveToOtherPane:", Owner::window, function(f6), 0,
                                      QStringLiteral("rectangle.righthalf.inset.filled.arrow.right"));
    return row;
}

// A second way to open the selection, with Ctrl+Down. Its identifier does not begin with the
// action name, so the search that ties a hidden item to a command by that prefix passes it over
// and stops at "openSelection:" instead.
const VellFilesCommand& VellFilesCommand::openDown()
{
    static const VellFilesCommand row(tr("Open Selection"), "openSelection:", Owner::browser, function(downArrow),
                                      command, QStringLiteral("arrow.down"), 0, QStringLiteral("go.openSelection"));
    return row;
}

const VellFilesCommand& VellFilesCommand::copy()
{
    static const VellFilesCommand row(tr("Copy"), "copy:", Owner::browser, QStringLiteral("c"), command, std::nullopt);
    return row;
}

const VellFilesCommand& VellFilesCommand::cut()
{
    static const VellFilesCommand row(tr("Cut"), "cut:", Owner::browser, QStringLiteral("x"), command, std::nullopt);
    return row;
}

const VellFilesCommand& VellFilesCommand::paste()
{
    static const VellFilesCommand row(tr("Paste"), "paste:", Owner::browser, QStringLiteral("v"), command,
                                      std::nullopt);
    return row;
}

const VellFilesCommand& VellFilesCommand::putBack()
{
    static const VellFilesCommand row(tr("Put Back"), "putBack:", Owner::browser, QString(), command,
                                      QStringLiteral("tray.and.arrow.up"));
    return row;
}

const VellFilesCommand& VellFilesCommand::addToShelf()
{
    static const VellFilesCommand row(tr("Add to Shelf"), "addToShelf:", Owner::browser, QString(), command,
                                      QStringLiteral("tray.and.arrow.down"));
    return row;
}

// Has the same title as checkForUpdates() but another action and owner, so code must tell commands
// apart by action or identifier and not by title.
const VellFilesCommand& VellFilesCommand::checkAppsForUpdates()
{
    static const VellFilesCommand row(tr("Check for Updates…"), "checkAppsForUpdates:", Owner::browser, QString(),
                                      command, QStringLiteral("arrow.down.app"));
    return row;
}

// A new accessor has to be added here by hand, as rows do not register themselves. The first call
// builds those rows not yet used, which also fixes their translated titles at that moment.
const std::vector<const VellFilesCommand*>& VellFilesCommand::all()
{
    // Holds plain pointers to the accessors' statics and owns nothing. The rows are finished
    // before the vector is, so at program exit the vector is destroyed first and its pointers do
    // not outlive their rows.
    static const std::vector<const VellFilesCommand*> rows = {
        &checkForUpdates(),
        &showSettings(),
        &emptyTrash(),
        &newWindow(),
        &newWindowForTab(),
        &newFolder(),
        &newFile(),
        &openSelection(),
        &openInTerminal(),
        &askVellFiles(),
        &showInFinder(),
        &addToSidebar(),
        &toggleQuickLook(),
        &getInfo(),
        &renameSelection(),
        &editTags(),
        &compress(),
        &extract(),
        &duplicate(),
        &share(),
        &moveToTrash(),
        &deleteImmediately(),
        &ejectVolume(),
        &showHistory(),
        &pasteAndMove(),
        &copyPath(),
        &biggerIcons(),
        &biggerIconsAlias(),
        &smallerIcons(),
        &showViewOptions(),
        &toggleHiddenFiles(),
        &toggleFoldersFirst(),
        &toggleDualPane(),
        &focusOtherPane(),
        &compareWithOtherPane(),
        &toggleSidebar(),
        &toggleFolderTree(),
        &toggleInspector(),
        &showCommandPalette(),
        &focusSearch(),
        &reloadFolder(),
        &goBack(),
        &goForward(),
        &goRecents(),
        &goHome(),
        &goDesktop(),
        &goDocuments(),
        &goDownloads(),
        &goApplications(),
        &goTrash(),
        &goToFolder(),
        &editLocation(),
        &connectToServer(),
        &toggleShelf(),
        &showPrivacyPolicy(),
        &showTerms(),
        &showAcknowledgements(),
        &showWelcome(),
        &showShortcuts(),
        &copyToOtherPane(),
        &moveToOtherPane(),
        &goToEnclosingFolder(),
        &openDown(),
        &copy(),
        &cut(),
        &paste(),
        &putBack(),
        &addToShelf(),
        &checkAppsForUpdates()
    };
    return rows;
}

} // namespace vf
