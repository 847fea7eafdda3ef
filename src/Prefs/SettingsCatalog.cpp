/*
 * Holds the settings catalogue as two constant tables, one for settings and one for pages, and
 * derives identifiers, titles and search phrases from them. Conversions from an enum value index a
 * table directly, while conversions from text scan it, so the order of the rows must follow the
 * order of the enumerators. The searchable entries are built from the tables on the first call of
 * entries() and shared from then on; entry() searches that same list. Titles pass through Qt's
 * translation, raw values and phrases do not.
 */
#include "Prefs/SettingsCatalog.h"

#include <QCoreApplication>

#include <array>
#include <vector>

namespace vf {

namespace {

using P = SettingsPage;

// One setting's constant data. Row n must describe the SettingID of value n, since rawValue() uses
// the id as an index. A new setting therefore needs its enumerator, its row at the same position
// and a higher SettingIDs::count. A surplus row does not compile, but a missing one does: the rows
// after it shift, and the last is left with null pointers.
struct Row {
    SettingID id;
    // Compared exactly by fromRawValue(), so it must be unique in the table; the first match would
    // hide a second.
    const char* rawValue;
    SettingsPage page;
    // The English source text. QT_TRANSLATE_NOOP only marks it for extraction, and translated()
    // looks it up at run time.
    const char* title;
    // Search words in English, kept as they are in every language; makeEntry() derives further
    // variants from them.
    const char* phrase;
};

// The one table: declaration order of SettingID. Titles naming another platform's facilities
// take their Linux wording.
constexpr std::array<Row, SettingIDs::count> rows {{
    {SettingID::language, "language", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Language"),
     "language locale translation"},
    {SettingID::hiddenFiles, "hiddenFiles", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Show hidden files"),
     "hidden files dotfiles invisible"},
    {SettingID::foldersFirst, "foldersFirst", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Keep folders on top"),
     "folders first sorting directories"},
    {SettingID::addressBars, "addressBars", P::general,
     QT_TRANSLATE_NOOP("SettingsCatalog", "Address bar in each pane"), "dual pane address path bars"},
    {SettingID::reopenWindows, "reopenWindows", P::general,
     QT_TRANSLATE_NOOP("SettingsCatalog", "Reopen windows from last time"),
     "restore reopen windows tabs session startup"},
    {SettingID::archives, "archives", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Open archives like folders"),
     "archives zip tar browse extract"},
    {SettingID::returnKey, "returnKey", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Return key"),
     "return enter rename open keyboard"},
    {SettingID::newWindowFolder, "newWindowFolder", P::general,
     QT_TRANSLATE_NOOP("SettingsCatalog", "New windows open"), "new windows folder home startup"},
    {SettingID::newFileExtension, "newFileExtension", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Extension"),
     "new file default extension txt markdown"},
    {SettingID::updates, "updates", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Updates"),
     "automatic updates download release"},
    {SettingID::verifyCopies, "verifyCopies", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Verify copies"),
     "verify copies checksum integrity copying"},
    {SettingID::dockSearch, "dockSearch", P::general,
     QT_TRANSLATE_NOOP("SettingsCatalog", "Quick search in the system tray"),
     "dock search accessibility tray quick search shortcut"},
    {SettingID::defaultFileBrowser, "defaultFileBrowser", P::general,
     QT_TRANSLATE_NOOP("SettingsCatalog", "Open folders and “Show in Folder” in VellFiles"),
     "default file browser reveal finder file manager"},
    {SettingID::commandLine, "commandLine", P::general, QT_TRANSLATE_NOOP("SettingsCatalog", "Command Line"),
     "cli shell command line install vellfiles"},
    {SettingID::rebuildIndex, "rebuildIndex", P::search, QT_TRANSLATE_NOOP("SettingsCatalog", "Rebuild Index"),
     "index rebuild search database"},
    {SettingID::fullDiskAccess, "fullDiskAccess", P::search, QT_TRANSLATE_NOOP("SettingsCatalog", "Full Disk Access"),
     "privacy permissions full disk access search"},
    {SettingID::searchSyntax, "searchSyntax", P::search, QT_TRANSLATE_NOOP("SettingsCatalog", "Search Syntax"),
     "search syntax query filters extensions size date"},
    {SettingID::terminalApp, "terminalApp", P::terminal, QT_TRANSLATE_NOOP("SettingsCatalog", "Open in Terminal uses"),
     "terminal ghostty iterm warp default shell"},
    {SettingID::appearance, "appearance", P::appearance, QT_TRANSLATE_NOOP("SettingsCatalog", "Appearance"),
     "appearance dark light system"},
    {SettingID::colorTheme, "colorTheme", P::appearance, QT_TRANSLATE_NOOP("SettingsCatalog", "Color theme"),
     "theme colors palette"},
    {SettingID::windowTint, "windowTint", P::appearance, QT_TRANSLATE_NOOP("SettingsCatalog", "Window tint"),
     "window tint color"},
    {SettingID::density, "density", P::appearance, QT_TRANSLATE_NOOP("SettingsCatalog", "Density"),
     "row spacing density compact spacious"},
    {SettingID::textSize, "textSize", P::appearance, QT_TRANSLATE_NOOP("SettingsCatalog", "Text size"),
     "font text size typography"},
    {SettingID::alternatingRows, "alternatingRows", P::appearance,
     QT_TRANSLATE_NOOP("SettingsCatalog", "Alternating row colors"), "zebra stripes alternating rows"},
    {SettingID::iconPreviews, "iconPreviews", P::appearance, QT_TRANSLATE_NOOP("SettingsCatalog", "Show icon previews"),
     "thumbnails icons pictures previews"},
    {SettingID::shortcuts, "shortcuts", P::shortcuts, QT_TRANSLATE_NOOP("SettingsCatalog", "Shortcuts"),
     "keyboard shortcuts key bindings hotkeys"},
    {SettingID::folderView, "folderView", P::viewOptions, QT_TRANSLATE_NOOP("SettingsCatalog", "View"),
     "folder view mode icons gallery columns use as defaults reset"},
    {SettingID::folderSort, "folderSort", P::viewOptions, QT_TRANSLATE_NOOP("SettingsCatalog", "Sort By"),
     "folder sorting ascending descending reverse order"},
    {SettingID::iconSize, "iconSize", P::viewOptions, QT_TRANSLATE_NOOP("SettingsCatalog", "Icon size"),
     "icons size zoom folder"},
    {SettingID::itemInfo, "itemInfo", P::viewOptions, QT_TRANSLATE_NOOP("SettingsCatalog", "Show item info"),
     "item information dimensions file size"},
    {SettingID::folderInfo, "folderInfo", P::viewOptions, QT_TRANSLATE_NOOP("SettingsCatalog", "Folder info"),
     "folder info item count total size"},
    {SettingID::listColumns, "listColumns", P::viewOptions, QT_TRANSLATE_NOOP("SettingsCatalog", "List columns"),
     "list columns visibility metadata dimensions duration"},
    {SettingID::nameExtensions, "nameExtensions", P::viewOptions,
     QT_TRANSLATE_NOOP("SettingsCatalog", "Show extensions in Name column"),
     "filename extensions hide show name column"},
}};

struct PageRow {
    const char* rawValue;
    const char* title;
};

// Ordered like SettingsPage, which indexes it in rawValue() and title(); fromRawValue() also turns
// the position back into the page. A new page needs its row at the enumerator's position and a
// larger array size.
constexpr std::array<PageRow, 6> pages {{
    {"general", QT_TRANSLATE_NOOP("SettingsCatalog", "General")},
    {"search", QT_TRANSLATE_NOOP("SettingsCatalog", "Search & Index")},
    {"terminal", QT_TRANSLATE_NOOP("SettingsCatalog", "Terminal")},
    {"appearance", QT_TRANSLATE_NOOP("SettingsCatalog", "Appearance")},
    {"shortcuts", QT_TRANSLATE_NOOP("SettingsCatalog", "Shortcuts")},
    {"viewOptions", QT_TRANSLATE_NOOP("SettingsCatalog", "View Options")},
}};

QString translated(const char* text)
{
    // The context must equal the one given to QT_TRANSLATE_NOOP in the tables, or the lookup finds
    // no translation. Without a translation Qt returns the source text, so a title is never lost.
    return QCoreApplication::translate("SettingsCatalog", text);
}

// Expands a row into an entry with six search phrases: the English words and the translated title,
// each also prefixed with "settings" and "preferences", except that the bare title is preceded by
// its page's title. Untranslated, the language row gives "language locale translation" with its
// two prefixed forms, then "General Language", "settings Language" and "preferences Language".
SettingEntry makeEntry(const Row& row)
{
    // Decoded as UTF-8, so a phrase may hold characters outside ASCII, unlike the raw values,
    // which are read as Latin-1.
    const QString phrase = QString::fromUtf8(row.phrase);
    const QString title = translated(row.title);
    return {row.id,
            row.page,
            title,
            {phrase, QStringLiteral("settings ") + phrase, QStringLiteral("preferences ") + phrase,
             SettingsPages::title(row.page) + u' ' + title, QStringLiteral("settings ") + title,
             QStringLiteral("preferences ") + title}};
}

} // namespace

QString SettingIDs::rawValue(SettingID id)
{
    // No bounds check is made, so the id must be a declared enumerator; a number from outside has
    // to be validated before it is cast to SettingID.
    return QLatin1String(rows[std::size_t(id)].rawValue);
}

std::optional<SettingID> SettingIDs::fromRawValue(const QString& rawValue)
{
    for (const Row& row : rows)
        if (rawValue == QLatin1String(row.rawValue))
            return row.id;
    return std::nullopt;
}

bool SettingIDs::requiresFolder(SettingID id)
{
    // Only these three need a folder. Others on the same View Options page, such as itemInfo or
    // listColumns, do not, so the page alone cannot decide this.
    return id == SettingID::folderView || id == SettingID::folderSort || id == SettingID::iconSize;
}

QString SettingsPages::rawValue(SettingsPage page)
{
    return QLatin1String(pages[std::size_t(page)].rawValue);
}

std::optional<SettingsPage> SettingsPages::fromRawValue(const QString& rawValue)
{
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (rawValue == QLatin1String(pages[i].rawValue))
            return SettingsPage(i);
    return std::nullopt;
}

QString SettingsPages::title(SettingsPage page)
{
    return translated(pages[std::size_t(page)].title);
}

std::span<const SettingEntry> SettingsCatalog::entries()
{
    // Built once, on the first call, and kept until exit, so the returned span stays valid. The
    // titles are translated at that moment, so the translator must be installed before the first
    // call; one installed later does not change them.
    static const std::vector<SettingEntry> built = [] {
        std::vector<SettingEntry> entries;
        // Entries keep the table's order, which is the catalogue order of SettingID.
        for (const Row& row : rows)
            entries.push_back(makeEntry(row));
        return entries;
    }();
    return built;
}

std::optional<SettingEntry> SettingsCatalog::entry(SettingID id)
{
    // Matches by id instead of indexing, and returns a copy that the caller may keep or change
    // without touching the shared list.
    for (const SettingEntry& entry : entries())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

} // namespace vf
