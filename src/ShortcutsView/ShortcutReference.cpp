/*
 * Builds the fixed table of shortcuts and typing tricks that the shortcuts window lists. Five
 * functions each make one section, table() joins them in the order they are shown, and
 * shortcutSections() keeps the result for the rest of the run. Section titles are translated while
 * the table is built; entry texts are stored as marked source text for the reader to translate.
 * The caps serve twice: they are drawn as key plates, and ShortcutsWindowController::liveKeys()
 * joins them with "+" to ask the shortcut store what the command answers to now. Their spelling
 * and order therefore matter as much as their look.
 */
#include "ShortcutsView/ShortcutReference.h"

#include <QCoreApplication>

namespace vf {

namespace {

// Marks the text for translation but expands to the plain literal, so an entry can hold a bare
// pointer that stays valid for the whole run. The context must stay the one that the window
// controller passes to translate(), or the entries show untranslated.
#define VF_SHORTCUT(text) QT_TRANSLATE_NOOP("ShortcutsWindowController", text)

// Translates at once, unlike the macro above. The comment is the disambiguation argument, which
// lets a short word such as "View" have its own translation here. With no matching translation
// loaded at that moment, the source text comes back and is what the table keeps.
QString title(const char* text, const char* comment)
{
    return QCoreApplication::translate("ShortcutsWindowController", text, comment);
}

// The modifier caps, as the store names them.
const QString ctrl = QStringLiteral("Ctrl");
// These strings are namespace-scope objects, so the section functions should first run after
// static initialisation; another file's static initialiser may run before they are set up.
const QString alt = QStringLiteral("Alt");
const QString shift = QStringLiteral("Shift");
// The cap words have to agree with capsOf() in the window controller, which writes "Meta" for the
// store's control flag and "Ctrl" for its command flag.
const QString meta = QStringLiteral("Meta");

// Modifier caps come before the key, in the order Meta, Ctrl, Alt, Shift, the same order capsOf()
// uses. {Ctrl, Shift, G} is looked up as "Ctrl+Shift+G"; the words in another order would make a
// different lookup text.
ShortcutSection goSection()
{
    // The braces fill the structs by member order: title then entries, and within an entry the
    // caps then the action. {{ctrl, "K"}, text} is thus one entry with two caps.
    return {title("Go", "Keyboard shortcuts section: getting around"),
            {
                {{ctrl, QStringLiteral("K")}, VF_SHORTCUT("Command palette: jump anywhere, run any command")},
                {{ctrl, QStringLiteral("L")}, VF_SHORTCUT("Type a path (Tab completes)")},
                {{ctrl, shift, QStringLiteral("G")}, VF_SHORTCUT("Go to folder")},
                {{ctrl, QStringLiteral("[")}, VF_SHORTCUT("Back")},
                {{ctrl, QStringLiteral("]")}, VF_SHORTCUT("Forward")},
                {{ctrl, QStringLiteral("Up")}, VF_SHORTCUT("Enclosing folder")},
                {{ctrl, QStringLiteral("Down")}, VF_SHORTCUT("Open selection")},
                {{ctrl, shift, QStringLiteral("F")}, VF_SHORTCUT("Recents")},
                {{ctrl, shift, QStringLiteral("H")}, VF_SHORTCUT("Home")},
                {{ctrl, shift, QStringLiteral("D")}, VF_SHORTCUT("Desktop")},
                {{ctrl, shift, QStringLiteral("O")}, VF_SHORTCUT("Documents")},
                {{ctrl, alt, QStringLiteral("L")}, VF_SHORTCUT("Downloads")},
                {{ctrl, shift, QStringLiteral("A")}, VF_SHORTCUT("Applications")},
                {{ctrl, alt, QStringLiteral("K")}, VF_SHORTCUT("Connect to a server (SFTP, S3, SMB, NFS, WebDAV)")},
            }};
}

// Mostly things to type rather than key combinations. Such an example is a single string, so it
// becomes one wide cap, and its joined lookup text is the string itself: "ext:pdf" stays
// "ext:pdf". When the store has no command for that text, liveKeys() hands the cap back unchanged.
ShortcutSection findSection()
{
    // The caps are searched along with the texts, so typing "kind:" in the window finds the
    // kind:image row although its text does not contain that word. The doubled backslash in the
    // regex example is C++ escaping; the cap reads ^IMG_\d+ after its prefix.
    return {title("Find", "Keyboard shortcuts section: filtering and searching"),
            {
                {{QStringLiteral("a\u2013z")}, VF_SHORTCUT("Type in the list to filter this folder (fuzzy)")},
                {{QStringLiteral("Return")}, VF_SHORTCUT("While filtering: open the top match")},
                {{QStringLiteral("Esc")}, VF_SHORTCUT("Clear the filter")},
                {{ctrl, QStringLiteral("F")}, VF_SHORTCUT("Search your home folder and Applications (instant)")},
                {{QStringLiteral("ext:pdf")}, VF_SHORTCUT("Search by extension (also *.pdf)")},
                {{QStringLiteral("kind:image")}, VF_SHORTCUT("image, video, audio, doc, code, archive, app, folder")},
                {{QStringLiteral("size:>1gb")}, VF_SHORTCUT("By size (also size:1mb..1gb)")},
                {{QStringLiteral("modified:<7d")}, VF_SHORTCUT("By date (today, yesterday, 2026, >30d)")},
                {{QStringLiteral("in:github")}, VF_SHORTCUT("Inside a folder (name or ~/path)")},
                {{QStringLiteral("github/acme")}, VF_SHORTCUT("Folder, then name (also in Ctrl+K)")},
                {{QStringLiteral("regex:^IMG_\\d+")}, VF_SHORTCUT("Names matching a regular expression")},
                {{QStringLiteral("case:")}, VF_SHORTCUT("Match case exactly (also Match Case under the toolbar)")},
                // These four are answered by the program's own metadata search.
                {{QStringLiteral("tag:Red")}, VF_SHORTCUT("Tags (via the metadata search)")},
                {{QStringLiteral("camera:iphone")},
                 VF_SHORTCUT("Photo metadata: also width:>1920, height:<1000 (via the metadata search)")},
                {{QStringLiteral("duration:>10m")},
                 VF_SHORTCUT("Video and audio length; pages:>20 for PDFs (via the metadata search)")},
                {{QStringLiteral("author:ana")}, VF_SHORTCUT("Document author; artist: for music (via the metadata search)")},
            }};
}

// "Return" stands here and in the Find section with different meanings. Entries are handled one by
// one, so equal caps in two places are allowed; both rows get the same answer from the store,
// since the lookup knows the caps and not the action.
ShortcutSection filesSection()
{
    // Some action texts hold characters outside ASCII, such as the dash in the first entry.
    // translate() reads its source text as UTF-8, so this file has to stay saved in that encoding.
    return {title("Files", "Keyboard shortcuts section: working with files"),
            {
                {{QStringLiteral("Return")}, VF_SHORTCUT("Rename (or open — see Settings)")},
                {{QStringLiteral("Space")}, VF_SHORTCUT("Quick Look (also Ctrl+Y)")},
                {{ctrl, QStringLiteral("O")}, VF_SHORTCUT("Open")},
                {{ctrl, shift, QStringLiteral("N")}, VF_SHORTCUT("New folder")},
                {{ctrl, alt, QStringLiteral("N")}, VF_SHORTCUT("New file (empty; its extension is in Settings)")},
                {{ctrl, QStringLiteral("D")}, VF_SHORTCUT("Duplicate")},
                {{ctrl, QStringLiteral("Backspace")}, VF_SHORTCUT("Move to Trash (in the Trash: Put Back)")},
                // Ctrl+Alt+Backspace ends an X session, so the item answers to the desktop's key.
                {{shift, QStringLiteral("Del")}, VF_SHORTCUT("Delete immediately, skipping the Trash")},
                {{ctrl, shift, QStringLiteral("Backspace")}, VF_SHORTCUT("Empty Trash")},
                {{ctrl, QStringLiteral("C")}, VF_SHORTCUT("Copy")},
                {{ctrl, QStringLiteral("X")}, VF_SHORTCUT("Cut (the next paste moves)")},
                {{ctrl, QStringLiteral("V")}, VF_SHORTCUT("Paste")},
                {{ctrl, alt, QStringLiteral("V")}, VF_SHORTCUT("Move copied items here")},
                {{ctrl, alt, QStringLiteral("C")}, VF_SHORTCUT("Copy path")},
                {{ctrl, QStringLiteral("Z")}, VF_SHORTCUT("Undo")},
                {{ctrl, shift, QStringLiteral("Z")}, VF_SHORTCUT("Redo")},
                {{ctrl, alt, QStringLiteral("Z")}, VF_SHORTCUT("History: undo past operations, even after quitting")},
                {{ctrl, alt, QStringLiteral("A")}, VF_SHORTCUT("Ask VellFiles: describe a bulk change")},
                {{meta, ctrl, QStringLiteral("T")}, VF_SHORTCUT("Open in Terminal")},
                {{ctrl, QStringLiteral("E")}, VF_SHORTCUT("Eject")},
                // Ctrl forces a copy on a Linux desktop.
                {{ctrl, QStringLiteral("drag")}, VF_SHORTCUT("Copy instead of move")},
            }};
}

// The minus cap is the typographic sign U+2212, chosen per cap and not per lookup: liveKeys()
// turns it into an ASCII hyphen first, so {Ctrl, U+2212} is asked for as "Ctrl+-". The plus cap
// gives "Ctrl++".
ShortcutSection viewSection()
{
    // The sort row stands for several commands but carries the caps of one. Only "Meta+Ctrl+Alt+1"
    // is looked up, so the numbers named in its text stay as written whatever the user assigns to
    // them.
    return {title("View", "Keyboard shortcuts section: how the list looks"),
            {
                {{ctrl, QStringLiteral("1")}, VF_SHORTCUT("Icons")},
                {{ctrl, QStringLiteral("2")}, VF_SHORTCUT("List")},
                {{ctrl, QStringLiteral("3")}, VF_SHORTCUT("Columns")},
                {{ctrl, QStringLiteral("4")}, VF_SHORTCUT("Gallery")},
                {{ctrl, QStringLiteral("5")}, VF_SHORTCUT("Disk usage")},
                {{ctrl, QStringLiteral("+")}, VF_SHORTCUT("Bigger icons")},
                {{ctrl, QStringLiteral("\u2212")}, VF_SHORTCUT("Smaller icons")},
                {{meta, ctrl, alt, QStringLiteral("1")}, VF_SHORTCUT("Sort by name (2 kind, 5 date modified, 7 size)")},
                {{ctrl, shift, QStringLiteral(".")}, VF_SHORTCUT("Show or hide hidden files")},
                {{ctrl, QStringLiteral("I")}, VF_SHORTCUT("Inspector")},
                {{meta, ctrl, QStringLiteral("S")}, VF_SHORTCUT("Sidebar")},
                {{ctrl, QStringLiteral("R")}, VF_SHORTCUT("Reload (and recount sizes)")},
                {{meta, ctrl, QStringLiteral("F")}, VF_SHORTCUT("Full screen")},
            }};
}

// Alternative keys named inside an action text, such as the second way to switch panes, are plain
// words. Only the caps pass through liveKeys() and follow the user's changes.
ShortcutSection panesSection()
{
    return {title("Panes, Tabs & Windows", "Keyboard shortcuts section"),
            {
                {{ctrl, QStringLiteral("\\")}, VF_SHORTCUT("Dual pane on or off")},
                {{QStringLiteral("Tab")}, VF_SHORTCUT("In dual pane: switch pane (also Ctrl+Alt+\\)")},
                {{QStringLiteral("F5")}, VF_SHORTCUT("Copy selection to the other pane")},
                {{QStringLiteral("F6")}, VF_SHORTCUT("Move selection to the other pane")},
                {{ctrl, QStringLiteral("T")}, VF_SHORTCUT("New tab")},
                // The tab bar's own key on Linux.
                {{ctrl, QStringLiteral("Tab")}, VF_SHORTCUT("Next tab")},
                {{ctrl, QStringLiteral("N")}, VF_SHORTCUT("New window")},
                {{ctrl, QStringLiteral("W")}, VF_SHORTCUT("Close window or tab")},
                {{ctrl, alt, QStringLiteral("S")}, VF_SHORTCUT("Shelf: gather files from anywhere")},
                {{ctrl, QStringLiteral(",")}, VF_SHORTCUT("Settings")},
                {{ctrl, QStringLiteral("/")}, VF_SHORTCUT("This list")},
            }};
}

// The order here is the order of the window. A section left without entries by the search is
// skipped there, so nothing depends on a section's position.
std::vector<ShortcutSection> table()
{
    return {goSection(), findSection(), filesSection(), viewSection(), panesSection()};
}

#undef VF_SHORTCUT

} // namespace

// Hands out one shared table by const reference. The window controller keeps pointers to its
// entries while it fills the list, which works because the vectors are not changed after they are
// built.
const std::vector<ShortcutSection>& shortcutSections()
{
    // A function-local static is initialised once, on the first call, even if threads race for it.
    // A later change of language reaches the entry texts at the next rebuild but not these stored
    // titles.
    static const std::vector<ShortcutSection> sections = table();
    return sections;
}

} // namespace vf
