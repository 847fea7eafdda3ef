/*
 * Builds context menus from hand-filled facts, without opening a window, and compares them with
 * what the menu should hold. A table of cases starts from the same basic facts, changes a few
 * flags or the selection, and states the titles expected; one loop at the end makes each menu and
 * flattens it to strings, so a single comparison covers items, order and separators. Two further
 * tests check the tag circles, through their state and their callback, and the recognition of
 * archive names.
 */
#include "App/BrowserContextMenu.h"

#include "App/OpenWithMenu.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/TempTree.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace vf {
namespace {

// The folder flag goes into both the URL and the values, which have to agree. The values are given
// by hand, so the path need not exist: docs/a.txt in the table below is never created.
FileEntry entry(const std::string& path, bool folder = false)
{
    FileEntry::ResourceValues values;
    values.isDirectory = folder;
    values.isRegularFile = !folder;
    return FileEntry(URL::fileURL(path, folder), values);
}

// The menu as a list of titles: "-" for a separator, "[tags]" for the tag circles, and "Open
// With" for its submenu.
QStringList titles(QMenu& menu)
{
    QStringList out;
    // Submenus are not entered, so what Open With holds is not compared.
    for (QAction* item : menu.actions()) {
        if (item->isSeparator())
            out << QStringLiteral("-");
        else if (qobject_cast<QWidgetAction*>(item))
            out << QStringLiteral("[tags]");
        else
            out << item->text();
    }
    return out;
}

// An empty selection asks for the menu of the folder's background. Flags not set here keep their
// defaults, and a case changes only those it is about.
BrowserContextMenu::Facts facts(std::vector<FileEntry> selection)
{
    BrowserContextMenu::Facts made;
    made.selection = std::move(selection);
    made.renameTitle = QStringLiteral("Rename");
    made.compressTitle = QStringLiteral("Compress");
    made.extractTitle = QStringLiteral("Extract");
    made.appUpdatesTitle = QStringLiteral("Check for Updates…");
    return made;
}

// The menu a pane's facts make, as titles, before validation.
TEST(BrowserContextMenu, FactsDecideTheItemsAndTheirOrder)
{
    test::TempTree tree;
    // Declared after the tree it is built on, so it is destroyed first.
    test::PrivateTrash trash(tree);
    // Entries under this path count as trashed by their location alone; the cases that use it set
    // no Trash flag.
    const std::string inTrash = trash.trashRoot() + "/files";
    const std::string folder = tree.folder("docs");
    struct Case {
        const char* what;
        BrowserContextMenu::Facts facts;
        QStringList expected;
    };
    std::vector<Case> cases;
    // Takes the facts by value, so a block can pass made, change it and pass it again without
    // touching the case already stored.
    const auto add = [&cases](const char* what, BrowserContextMenu::Facts made, QStringList expected) {
        cases.push_back({what, std::move(made), std::move(expected)});
    };
    // The closing groups of a plain local selection, with the separator that opens them. Cases
    // where tags or Add to Sidebar fall among these items write out the whole list instead.
    const QStringList plainTail {"-", "Copy", "Cut", "Copy Path", "Add to Shelf", "-", "Open in Terminal",
                                 "Show in File Manager"};

    add("background of a folder", facts({}),
        {"New Folder", "New File", "-", "Open in Terminal", "Copy Path", "Show in File Manager", "-", "Show Hidden Files"});
    {
        auto made = facts({});
        // Two independent flags in one case: the first adds Paste, the second turns Show Hidden
        // Files into Hide Hidden Files.
        made.clipboardHasFiles = true;
        made.showsHiddenFiles = true;
        add("background with files to paste, hidden files shown", made,
            {"New Folder", "New File", "Paste", "-", "Open in Terminal", "Copy Path", "Show in File Manager", "-",
             "Hide Hidden Files"});
    }
    {
        auto made = facts({});
        made.isShowingTrash = true;
        add("background of the Trash", made,
            {"New Folder", "New File", "-", "Open in Terminal", "Copy Path", "Show in File Manager", "-",
             "Show Hidden Files", "-", "Empty Trash…"});
    }
    {
        auto made = facts({});
        // The server flag wins over the Trash flag: both are set, yet Empty Trash… is absent. Open
        // in Terminal is absent too, and returns once serverHasShell is set.
        made.isOnServer = true;
        made.isShowingTrash = true;
        add("background of a server folder", made, {"New Folder", "New File", "-", "Copy Path", "-", "Show Hidden Files"});
        made.serverHasShell = true;
        add("background of an SFTP folder", made,
            {"New Folder", "New File", "-", "Open in Terminal", "Copy Path", "-", "Show Hidden Files"});
    }
    {
        auto made = facts({});
        // Nothing can be created in an archive's copy, so the menu starts with Open in Terminal,
        // and the file manager item names the archive.
        made.isInsideArchive = true;
        made.folderIsArchiveCopy = true;
        add("background of an archive's copy", made,
            {"Open in Terminal", "Show Archive in File Manager", "-", "Show Hidden Files"});
    }
    add("one file", facts({entry(folder + "/a.txt")}),
        QStringList {"Open", "Open With", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress", "Duplicate",
                     "Move to Trash"}
            + plainTail);
    {
        // The file comes first, which keeps Open With. canTag brings the circles and Tags…,
        // hasArchives brings Extract, and the folder in the selection brings Add to Sidebar.
        auto made = facts({entry(folder + "/a.txt"), entry(folder + "/sub", true)});
        made.canTag = true;
        made.hasArchives = true;
        add("a file and a folder, taggable, with an archive", made,
            QStringList {"Open", "Open With", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress", "Extract",
                         "Duplicate", "Move to Trash", "-", "Copy", "Cut", "Copy Path", "Add to Shelf", "-", "[tags]",
                         "Tags…", "Add to Sidebar", "-", "Open in Terminal", "Show in File Manager"});
    }
    add("a folder first: no Open With", facts({entry(folder + "/sub", true), entry(folder + "/a.txt")}),
        QStringList {"Open", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress", "Duplicate", "Move to Trash",
                     "-", "Copy", "Cut", "Copy Path", "Add to Shelf", "Add to Sidebar", "-", "Open in Terminal",
                     "Show in File Manager"});
    {
        // Both items are direct children of the Trash, so Put Back and Delete Immediately… lead
        // the menu while Compress, Duplicate and Move to Trash drop out. canTag and canDownload
        // are set to show that they add nothing here.
        auto made = facts({entry(inTrash + "/old.txt"), entry(inTrash + "/older.txt")});
        made.canTag = true;
        made.canDownload = true;
        add("everything directly in the Trash", made,
            QStringList {"Put Back", "Delete Immediately…", "-", "Open", "Open With", "Quick Look", "Get Info", "Share…",
                         "-", "Rename", "Empty Trash…"}
                + plainTail);
    }
    // One trashed item is enough to remove Move to Trash. Put Back does not appear, since a.txt is
    // outside the Trash and deep.txt is in a subfolder of it.
    add("some of it inside the Trash: no Move to Trash",
        facts({entry(folder + "/a.txt"), entry(inTrash + "/sub/deep.txt")}),
        QStringList {"Open", "Open With", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress", "Duplicate"}
            + plainTail);
    // Only the name makes this an archive; hasArchives is not set, so Open as Folder appears but
    // Extract does not.
    add("one archive", facts({entry(folder + "/photos.tar.gz")}),
        QStringList {"Open", "Open as Folder", "Open With", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress",
                     "Duplicate", "Move to Trash"}
            + plainTail);
    {
        // Open already does what Open as Folder would, so the second item is left out.
        auto made = facts({entry(folder + "/photos.zip")});
        made.opensAsFolder = true;
        add("an archive that opens as a folder anyway", made,
            QStringList {"Open", "Open With", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress", "Duplicate",
                         "Move to Trash"}
                + plainTail);
    }
    // Open as Folder is for a single archive; with two selected it is gone.
    add("two archives", facts({entry(folder + "/a.zip"), entry(folder + "/b.zip")}),
        QStringList {"Open", "Open With", "Quick Look", "Get Info", "Share…", "-", "Rename", "Compress", "Duplicate",
                     "Move to Trash"}
            + plainTail);
    {
        auto made = facts({entry(folder + "/a.txt")});
        made.isOnServer = true;
        made.isInContainerCopy = true;
        add("one item on a server", made,
            {"Open", "Open With", "Quick Look", "Get Info", "-", "Rename", "Delete…", "-", "Copy", "Copy Path"});
        // Same facts with a second item: Rename disappears and the rest stays.
        made.selection.push_back(entry(folder + "/b.txt"));
        add("two items on a server", made, {"Open", "Open With", "Quick Look", "Get Info", "-", "Delete…", "-", "Copy", "Copy Path"});
    }
    {
        // An item in an archive's copy can be looked at and copied out, but the menu offers no
        // Rename, Cut or deletion.
        auto made = facts({entry(folder + "/a.txt")});
        made.isInsideArchive = true;
        made.isInContainerCopy = true;
        made.folderIsArchiveCopy = true;
        add("an item of an archive's copy", made,
            {"Open", "Open With", "Quick Look", "Get Info", "-", "Copy", "-", "Open in Terminal",
             "Show Archive in File Manager"});
    }

    // Taken by non-const reference because the facts are moved out of the case; what and expected
    // stay intact for the checks.
    for (Case& c : cases) {
        std::unique_ptr<QMenu> menu(BrowserContextMenu(std::move(c.facts), nullptr, {}).make());
        EXPECT_EQ(titles(*menu), c.expected) << c.what;
        // No item of the context menu shows a key.
        for (QAction* item : menu->actions())
            EXPECT_TRUE(item->shortcut().isEmpty()) << c.what << ": " << item->text().toStdString();
    }
}

TEST(BrowserContextMenu, TagCirclesShowWhatEverySelectedItemCarriesAndToggleIt)
{
    test::TempTree tree;
    auto made = facts({entry(tree.file("a.txt"))});
    made.canTag = true;
    int asked = 0;
    // Counts its calls, so the check below can tell that the tags are looked up once for the whole
    // menu and not once per circle.
    made.appliedTags = [&asked] {
        ++asked;
        return std::map<QString, bool> {{"red", true}, {"blue", false}};
    };
    std::vector<FinderTag> toggled;
    std::unique_ptr<QMenu> menu(BrowserContextMenu(std::move(made), nullptr, [&](const FinderTag& tag) {
        toggled.push_back(tag);
    }).make());
    EXPECT_EQ(asked, 1);
    // The circles are found by object name, "tag:" and the lower-case tag name, the same spelling
    // as the keys of the map above.
    QAbstractButton* red = menu->findChild<QAbstractButton*>(QStringLiteral("tag:red"));
    QAbstractButton* blue = menu->findChild<QAbstractButton*>(QStringLiteral("tag:blue"));
    ASSERT_TRUE(red && blue);
    EXPECT_TRUE(red->isChecked());
    EXPECT_FALSE(blue->isChecked());
    // A click reports the tag through the callback exactly once. Its name is compared in lower
    // case because its own spelling may differ from the key's.
    blue->click();
    ASSERT_EQ(toggled.size(), 1u);
    EXPECT_EQ(toggled.front().name.toLower(), "blue");
}

TEST(BrowserContextMenu, ArchiveNamesAreKnownByTheirExtension)
{
    // Case is ignored, and double extensions such as .tar.gz count.
    for (const char* name : {"a.zip", "A.ZIP", "b.tar.gz", "c.tgz", "d.7z", "e.tar.zst", "f.rar"})
        EXPECT_TRUE(BrowserContextMenu::namesArchive(name)) << name;
    // "zip" has no extension and ".zip" has nothing before it, so neither is an archive; "a.zipx"
    // shows that a matching beginning is not enough.
    for (const char* name : {"zip", ".zip", "a.zipx", "a.txt", "folder"})
        EXPECT_FALSE(BrowserContextMenu::namesArchive(name)) << name;
}

} // namespace
} // namespace vf
