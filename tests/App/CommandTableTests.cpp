/*
 * Runs the menu and toolbar commands one by one in a window on a fresh folder and polls until the
 * effect of each shows. A table row carries the command's name, an optional preparation and a
 * completion check, or the reason why the command is off or left to another test. The menu table
 * is compared with the menus themselves first, so an item without a row is noticed. Because
 * preferences and several helper windows belong to the process, they are put back between rows.
 * Two longer tests then follow the server sheet and the sidebar's tree through several steps.
 */
#include "App/AcknowledgementsWindowController.h"
#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "WindowSheets/ConnectToServerController.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowServers.h"

#include <QLabel>
#include "App/OnboardingSheetController.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PanePresentation.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/VellFilesCommand.h"
#include "Desktop/Clipboard.h"
#include "Model/ApplicationsFolders.h"
#include "Trash/Trash.h"
#include "Views/TagEditorController.h"
#include "NativeParts.h"
#include "PathBarView/PathBar.h"
#include "Platform/Account.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/UserFolders.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "App/ServiceAssembly.h"
#include "Settings/FolderViewOptions.h"
#include "Settings/SettingsWindowController.h"
#include "Settings/ViewOptionsWindowController.h"
#include "Sidebar/FolderTreeController.h"
#include "ShortcutsView/ShortcutsWindowController.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/KeptPrefs.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "Toolbar/BrowserToolbar.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/ToolbarItem.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "WindowSheets/HistoryWindowController.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/BrowserWindowPalette.h"
#include "WindowView/BrowserWindowSearch.h"
#include "Palette/CommandPalette.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowToolbarController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Stands in for the web browser: while it is registered, QDesktopServices hands https addresses to
// it, and the Help rows look them up in the list.
class OpenedURLs final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    // QDesktopServices calls this slot by name through the meta-object system, so the name must
    // match the "open" given in SetUp and the slot must take a single QUrl.
    Q_SLOT void open(const QUrl& url) { opened << url; }
};

// Every item of the main menu and the default toolbar, run in a real window: either it is
// enabled and does what it says, or it is disabled and the table names the part of the program
// that is not built yet. When a later step builds one, its row moves from the second kind to
// the first.
class CommandTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate = std::make_unique<AppDelegate>(services);
        // The process-wide pointer only borrows the delegate; the fixture's unique_ptr owns it.
        ApplicationDelegate::set(delegate.get());
        // A terminal of the test's own: it marks the folder it starts in.
        tree.file("home/.local/share/applications/vf-table-terminal.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test\nExec=/usr/bin/touch terminal-started\n");
        // The id is the desktop file's name without its suffix. The command touches a relative
        // name, so `terminal-started` appears in the folder that the terminal was started in,
        // which is where the "Open in Terminal" row looks for it.
        prefs().setTerminal(QStringLiteral("vf-table-terminal"));
        // The starting values of the toggles. Their rows check for a change from these and not for
        // a fixed value; this works for each row because RowEnd has put the preferences back
        // before the next one starts.
        shownHidden = prefs().showHidden();
        foldersFirst = prefs().foldersFirst();
        showsTree = prefs().sidebarShowsTree();
        // The handler is registered for the whole process, so TearDown has to remove it before
        // `pages` is destroyed with the fixture.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    }

    void TearDown() override
    {
        // Comes before the delegate is reset, because closing asks the delegate for its windows,
        // the welcome sheet and the history window.
        closeEverything();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
    }

    // A row's windows close and the settings it changed (the sidebar's width among them) go
    // back, even when the row stops at a failed assertion: the next row and the next test start
    // as the first one did.
    class RowEnd {
    public:
        explicit RowEnd(CommandTableTest& test) : m_test(test), m_prefs(test.prefs()) {}
        // The body runs before the members are destroyed, so the windows close first and the
        // preferences are restored after them. Whatever a closing window writes to the preferences
        // is undone as well.
        ~RowEnd() { m_test.closeEverything(); }
        // A copy would close the windows and restore the preferences a second time, at a moment of
        // its own.
        RowEnd(const RowEnd&) = delete;
        RowEnd& operator=(const RowEnd&) = delete;

    private:
        CommandTableTest& m_test;
        test::KeptPrefs m_prefs;
    };

    Prefs& prefs() { return services.preferences(); }
    // Asks for the active pane at each call, so the answer changes once a row opens a second pane
    // or moves the focus to it.
    BrowserViewController& browser() const { return window->pane().browser(); }
    QWidget* group() const { return window->page().group(); }
    // Relative to the current row's folder, so this and the helpers built on it mean something
    // only after openRow(), and give a different answer in the next row.
    std::string path(const std::string& relative) const { return hereDir + "/" + relative; }
    URL url(const std::string& relative, bool folder = false) const { return URL::fileURL(path(relative), folder); }
    bool exists(const std::string& relative) const { return test::exists(path(relative)); }
    URL location() const { return window->pane().location().lexicallyStandardized(); }
    static std::string plain(const URL& url)
    {
        // Brings URLs of one folder to one spelling: "/tmp/x/" and "/tmp/x" both give "/tmp/x",
        // while the root keeps its single slash.
        std::string text = url.lexicallyStandardized().path();
        if (text.size() > 1 && text.ends_with('/'))
            text.pop_back();
        return text;
    }
    // The active pane shows that folder.
    bool shows(const URL& folder) const { return plain(location()) == plain(folder); }

    // A folder of its own for each row, shown in a new front window.
    void openRow(int row)
    {
        // The number keeps the folders of different rows apart, so a file left by one row cannot
        // satisfy the check of another. Row 3 works in "rows/3", with "rows/3-other" beside it as
        // the target for copies and moves.
        const std::string name = "rows/" + std::to_string(row);
        tree.file(name + "/b.txt", "b");
        tree.file(name + "/.hidden", "h");
        tree.file(name + "/inner/x.bin", std::string(100, 'x'));
        otherDir = tree.folder(name + "-other");
        other = URL::fileURL(otherDir, true).lexicallyStandardized();
        hereDir = tree.path(name);
        here = URL::fileURL(hereDir, true).lexicallyStandardized();
        window = &delegate->openWindow(here);
        // A failed ASSERT leaves only this function and not the test that called it, which is why
        // the table loops look at HasFatalFailure() right after the call.
        ASSERT_TRUE(waitUntil([&] { return test::isActive(group()); }));
        // The two rows are b.txt and inner. The dot file is not counted, so this wait relies on
        // hidden files being off when a row starts.
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && browser().model().rowCount() == 2; }));
    }

    // As every menu closes: each item takes its keys again (validation left some off).
    static void closeMenus(QMenu& menu)
    {
        for (QAction* item : menu.actions()) {
            if (QMenu* inner = item->menu())
                closeMenus(*inner);
        }
        // Emitted by hand, so that whatever is connected to the closing of a menu runs even though
        // no popup was dismissed by a user.
        Q_EMIT menu.aboutToHide();
    }

    void closeEverything()
    {
        // Called after each row, again in TearDown and once between the two halves of the menu
        // test, so each step has to cope with finding nothing open. Menus and modal dialogs go
        // first, the browser windows last.
        closeMenus(MainMenu::application());
        // The limit keeps a dialog that refuses to close from hanging the run: after 20 rounds of
        // about 10 ms the loop gives up and the rest is closed anyway.
        for (int i = 0; i < 20 && QApplication::activeModalWidget(); ++i) {
            QApplication::activeModalWidget()->close();
            // The closed dialog goes on a later turn; the loop's own check is the condition.
            test::spin(10ms);
        }
        // From here on come windows that are not in the delegate's list of browser windows, so
        // closing that list would leave them on screen for the next row.
        if (OnboardingSheetController* welcome = delegate->welcome())
            welcome->end();
        if (QWidget* acknowledgements = AcknowledgementsWindowController::shared().window())
            acknowledgements->hide();
        if (HistoryWindowController* history = delegate->historyWindowController(); history && history->window())
            history->window()->hide();
        if (auto* options = qobject_cast<ViewOptionsWindowController*>(services.viewOptions()); options && options->window())
            options->window()->close();
        // Without a window manager nothing moves the focus out of a window hidden here, and the
        // next test's window would then never receive it.
        if (QWidget* focus = QApplication::focusWidget(); focus && !focus->isVisible())
            focus->clearFocus();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("about"))
                top->close();
        }
        // Iterates over a copy, because closing a window takes it out of the delegate's own list.
        const std::vector<BrowserWindowController*> open = delegate->windowControllers();
        for (BrowserWindowController* controller : open)
            controller->close();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
    }

    void select(const URL& item)
    {
        // Selecting alone does not move the keyboard. The focus is waited for as well, since Qt
        // grants it only while the window is active, and a command chosen from a menu should find
        // the listing focused.
        browser().select({item}, false);
        browser().outline()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return browser().outline()->hasFocus(); }));
    }

    void goAndWait(const URL& folder)
    {
        window->go(Destination::folder(folder));
        // Both conditions are needed: the location can change before the new folder's listing is
        // complete, and isLoaded may still speak of the folder just left.
        ASSERT_TRUE(waitUntil([&] { return shows(folder) && browser().loading().isLoaded; }));
    }

    void twoPanes()
    {
        // Opens the second pane on `other`, then makes the first one active again, so that
        // commands work from the row's folder towards the other one. The final wait is for the
        // second pane's listing, which the copy, move and compare rows rely on.
        window->dualPane().toggle(other);
        ASSERT_EQ(window->panes().size(), 2u);
        window->panes().activate(*window->panes().front());
        ASSERT_TRUE(waitUntil([&] { return window->panes().back()->browser().loading().isLoaded; }));
    }

    // A question can appear as an application-modal or window-modal dialog, or as a sheet attached
    // to the window; either counts.
    bool sheetShown() const { return QApplication::activeModalWidget() || SheetPresenter::hasAttachedSheet(window->page().group()); }

    // The shown size of the folder "inner", once measured.
    QString innerSize() const
    {
        // The text is empty while the folder has no node in the listing, and callers treat that
        // like "…", as not measured yet. The column is found by its identifier and not by a fixed
        // position.
        const auto node = browser().listing().node(url("inner", true));
        const int column = ListColumns::indexOf(QStringLiteral("size"));
        return node ? browser().model().indexOf(node.get(), column).data().toString() : QString();
    }

    static QAction* find(QMenu& menu, const QString& title)
    {
        for (QAction* item : menu.actions()) {
            if (item->isSeparator() || item->menu())
                continue;
            // The title an item was built with is kept in a property and takes precedence over its
            // text; the text serves for items that lack the property.
            const QVariant built = item->property("vfTitle");
            if ((built.isValid() ? built.toString() : item->text()) == title)
                return item;
        }
        return nullptr;
    }

    // A menu by its path: "View" or "View/Sort By".
    QMenu* menuAt(const QString& at) const
    {
        // "View/Sort By" splits into "View", found among the window's menus, and "Sort By", looked
        // for among its submenus with the mnemonic's ampersand removed. A part that is not found
        // makes the result null and ends the walk.
        const QStringList parts = at.split(QLatin1Char('/'));
        QMenu* menu = test::menuNamed(*window, parts.front());
        for (qsizetype i = 1; menu && i < parts.size(); ++i) {
            QMenu* inner = nullptr;
            for (QAction* item : menu->actions()) {
                if (item->menu() && item->text().remove(QLatin1Char('&')) == parts[i])
                    inner = item->menu();
            }
            menu = inner;
        }
        return menu;
    }

    static ToolbarItem* toolbarItem(BrowserWindowController& in, const QString& identifier)
    {
        // Gives null when the toolbar does not hold the item at present, which callers either
        // assert on or poll past.
        for (ToolbarItem* candidate : in.toolbar()->items()) {
            if (candidate->identifier() == identifier)
                return candidate;
        }
        return nullptr;
    }

    // The order of these members matters: the private trash is built on the tree, and the kept
    // preferences on the services. Destruction runs the other way round, so the preferences are
    // restored while the services still exist.
    test::TempTree tree;
    test::PrivateTrash trash {tree};
    BrowserServices services {test::nativeParts()};
    // The store is the process's: what a test changed, the next one must not see.
    test::KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
    OpenedURLs pages;
    BrowserWindowController* window = nullptr;
    URL here;
    URL other;
    std::string hereDir;
    std::string otherDir;
    bool shownHidden = false;
    bool foldersFirst = true;
    bool showsTree = false;
    // The number of windows before "New Window" is chosen, taken in that row's preparation and
    // compared with one more in its check.
    std::size_t before = 0;
};

// A row is of one of three kinds: with `notBuilt` the item has to be disabled, with `elsewhere` it
// is only checked to be enabled, and otherwise it is performed and `done` is polled. Fields left
// out of the braces take the defaults given here.
struct Row {
    const char* menu;
    const char* title;
    // The part of the program that is not built yet; the item is disabled until it is.
    const char* notBuilt = nullptr;
    // Runs once the row's window is loaded and before the menu is opened, so validation sees the
    // selection or panes it sets up.
    std::function<void()> prepare = {};
    // Polled after the item was chosen: what it does has happened.
    std::function<bool()> done = {};
    // Left for another test (the item's effect cannot run here); the item is enabled.
    const char* elsewhere = nullptr;
};

TEST_F(CommandTableTest, EveryMenuItemIsEnabledAndActsOrIsDisabledAsNotBuilt)
{
    // Returns a check bound to one key. The ordering's choice may be absent, which counts as not
    // sorted yet, so the poll simply goes on.
    const auto sorted = [this](SortKey::Value key) {
        return [this, key] {
            const auto choice = browser().ordering().choice();
            return choice && SortKey::Value(choice->key) == key;
        };
    };
    // Takes a function and not a URL because the table is built before the first openRow(): `here`
    // is still empty then, and url() would give paths outside the row's folder. The folder is
    // worked out when the check runs.
    const auto at = [this](const std::function<URL()>& folder) { return [this, folder] { return shows(folder()); }; };
    // Carries the size text from the preparation of the "Reload" row to its check. It is declared
    // before the table, whose closures refer to it.
    std::string measured;
    const std::vector<Row> rows = {
        {"VellFiles", "About VellFiles", nullptr, {}, [] {
             // The box is looked for among the top-level windows by its object name, the same name
             // by which closeEverything() finds and closes it.
             for (QWidget* top : QApplication::topLevelWidgets()) {
                 auto* box = qobject_cast<QMessageBox*>(top);
                 if (box && box->objectName() == QLatin1String("about") && box->isVisible())
                     return box->text().startsWith(QLatin1String("VellFiles"));
             }
             return false;
         }},
        {"VellFiles", "Check for Updates…", "updating itself (the package manager updates the program)"},
        {"VellFiles", "Settings…", nullptr, {},
         [] {
             // Closed as soon as it has been seen, because closeEverything() does not deal with
             // the settings window and it would stay open over the rows that follow.
             QWidget* settings = ServiceAssembly::settingsWindow().window();
             if (!settings->isVisible())
                 return false;
             settings->close();
             return true;
         }},
        {"VellFiles", "Empty Trash…", nullptr,
         [this] {
             // A trashed item consists of the file and a .trashinfo of the same name that records
             // where it came from. Both are written, so that there is something to empty and the
             // command has to ask.
             tree.file("home/.local/share/Trash/files/old.txt", "o");
             tree.file("home/.local/share/Trash/info/old.txt.trashinfo",
                       "[Trash Info]\nPath=/old.txt\nDeletionDate=2024-01-01T00:00:00\n");
         },
         [this] { return sheetShown(); }},
        {"VellFiles", "Quit VellFiles", nullptr, {}, {}, "ending leaves the event loop: ProgramEnd quits a child"},

        {"File", "New Window", nullptr, [this] { before = delegate->windowControllers().size(); },
         [this] { return delegate->windowControllers().size() == before + 1; }},
        {"File", "New Tab", nullptr, {}, [this] { return window->page().group()->pages().size() == 2; }},
        {"File", "New Folder", nullptr, {},
         [this] { return exists("untitled folder") && browser().nameEditor().renaming().isEditing(); }},
        {"File", "New File", nullptr, {},
         [this] {
             // The new file's full name is left open; exactly one file beginning with "untitled"
             // must exist, and its name must be open for editing.
             const QStringList made = QDir(QString::fromStdString(hereDir)).entryList({QStringLiteral("untitled*")}, QDir::Files);
             return made.size() == 1 && browser().nameEditor().renaming().isEditing();
         }},
        {"File", "Open", nullptr, [this] { select(url("inner", true)); }, at([this] { return url("inner", true); })},
        {"File", "Open in Terminal", nullptr, {}, [this] { return exists("terminal-started"); }},
        {"File", "Ask VellFiles…", nullptr, {}, [this] { return sheetShown(); }},
        {"File", "Show in File Manager", nullptr, {}, {}, "it shows the folder in another program; FileManagerPeerTests"},
        {"File", "Add to Sidebar", nullptr, [this] { select(url("inner", true)); },
         [this] {
             // The saved paths may never have been set, and then an empty list stands for them.
             // The match is on a part of the text, so the entry may be stored as a path or as a
             // URL.
             const QStringList saved = prefs().favoritePaths().value_or(QStringList());
             return std::any_of(saved.begin(), saved.end(),
                                [&](const QString& text) { return text.contains(QString::fromStdString(path("inner"))); });
         }},
        {"File", "Quick Look", nullptr, [this] { select(url("b.txt")); },
         [this] {
             const auto& shown = browser().services().previews().content();
             return shown && shown->url() == url("b.txt");
         }},
        {"File", "Rename", nullptr, [this] { select(url("b.txt")); }, [this] { return browser().nameEditor().renaming().isEditing(); }},
        {"File", "Tags…", nullptr, [this] { select(url("b.txt")); },
         [] { return qobject_cast<TagEditorController*>(QApplication::activePopupWidget()) != nullptr; }},
        {"File", "Compress", nullptr, [this] { select(url("b.txt")); }, [this] { return exists("b.txt.zip"); }},
        {"File", "Extract", nullptr,
         [this] {
             // The archive is made with `-C packed`, so its entry reads "unpacked/x.txt" with no
             // "packed/" in front. The source folder is then deleted, so that the file the check
             // looks for can only come from the extraction.
             ASSERT_TRUE(test::shell("cd '" + hereDir + "' && mkdir -p packed/unpacked && echo hi > packed/unpacked/x.txt"
                                     " && bsdtar -cf pack.zip --format zip -C packed unpacked && rm -r packed"));
             // Selected once the listing holds it.
             ASSERT_TRUE(waitUntil([&] {
                 // Selecting is repeated at each poll, since the archive was made by a shell and
                 // enters the listing some time later; a single attempt could come before its node
                 // exists.
                 browser().select({url("pack.zip")}, false);
                 return browser().selectedURLs() == std::vector<URL> {url("pack.zip")};
             }));
             // Repeated through the helper for the focus, which the polling above does not set.
             select(url("pack.zip"));
         },
         [this] { return exists("unpacked/x.txt"); }},
        {"File", "Duplicate", nullptr, [this] { select(url("b.txt")); }, [this] { return exists("b copy.txt"); }},
        {"File", "Copy to Other Pane", nullptr, [this] { twoPanes(); select(url("b.txt")); },
         [this] { return test::exists(otherDir + "/b.txt") && exists("b.txt"); }},
        {"File", "Move to Other Pane", nullptr, [this] { twoPanes(); select(url("b.txt")); },
         [this] { return test::exists(otherDir + "/b.txt") && !exists("b.txt"); }},
        {"File", "Share…", "sharing"},
        {"File", "Move to Trash", nullptr, [this] { select(url("b.txt")); },
         [this] { return !exists("b.txt") && test::exists(trash.trashRoot() + "/files/b.txt"); }},
        {"File", "Delete Immediately…", nullptr, [this] { select(url("b.txt")); }, [this] { return sheetShown(); }},
        {"File", "Eject", "ejecting volumes"},
        {"File", "Close Window", nullptr, {}, [this] { return delegate->windowControllers().empty(); }},

        {"Edit", "Undo", nullptr,
         [this] {
             // Gives Undo something to take back. Cancelling the name editor leaves the folder
             // with the very name that the check looks for, and selecting b.txt returns the
             // keyboard to the listing.
             ASSERT_TRUE(MainMenu::perform(*find(*menuAt(QStringLiteral("File")), QStringLiteral("New Folder")), group()));
             ASSERT_TRUE(waitUntil([&] { return exists("untitled folder") && browser().nameEditor().renaming().isEditing(); }));
             browser().nameEditor().cancel();
             select(url("b.txt"));
         },
         [this] { return !exists("untitled folder"); }},
        {"Edit", "Redo", nullptr,
         [this] {
             ASSERT_TRUE(MainMenu::perform(*find(*menuAt(QStringLiteral("File")), QStringLiteral("New Folder")), group()));
             ASSERT_TRUE(waitUntil([&] { return exists("untitled folder") && browser().nameEditor().renaming().isEditing(); }));
             browser().nameEditor().cancel();
             select(url("b.txt"));
             // Goes one step further than the "Undo" row: the folder is made, undone and seen to
             // be gone, so its return can only be the work of Redo.
             ASSERT_TRUE(MainMenu::perform(*find(*menuAt(QStringLiteral("Edit")), QStringLiteral("Undo")), group()));
             ASSERT_TRUE(waitUntil([&] { return !exists("untitled folder"); }));
         },
         [this] { return exists("untitled folder"); }},
        {"Edit", "History…", nullptr, {},
         [this] {
             HistoryWindowController* history = delegate->historyWindowController();
             return history && history->window() && history->window()->isVisible();
         }},
        {"Edit", "Cut", nullptr, [this] { select(url("b.txt")); }, [this] { return services.clipboard().isCut(url("b.txt")); }},
        {"Edit", "Copy", nullptr, [this] { select(url("b.txt")); },
         [this] {
             // The URLs alone would not tell Copy from Cut, as both put the file on the clipboard;
             // the flag does.
             const Clipboard::Reading read = services.clipboard().read();
             return read.urls == std::vector<URL> {url("b.txt")} && !read.isCut;
         }},
        {"Edit", "Paste", nullptr,
         [this] {
             // The tree takes paths relative to its root, so the root and the slash after it are
             // cut off: with the root "/tmp/t", "/tmp/t/rows/9-other" becomes "rows/9-other".
             tree.file(otherDir.substr(tree.root().size() + 1) + "/c.txt", "c");
             services.clipboard().write({URL::fileURL(otherDir + "/c.txt")}, false);
         },
         [this] { return exists("c.txt") && test::exists(otherDir + "/c.txt"); }},
        {"Edit", "Move Item Here", nullptr,
         [this] {
             tree.file(otherDir.substr(tree.root().size() + 1) + "/c.txt", "c");
             // Written as a copy and not as a cut, exactly as for "Paste". The difference lies in
             // the command: here the source must be gone afterwards, there it must remain.
             services.clipboard().write({URL::fileURL(otherDir + "/c.txt")}, false);
         },
         [this] { return exists("c.txt") && !test::exists(otherDir + "/c.txt"); }},
        {"Edit", "Select All", nullptr, [this] { select(url("b.txt")); },
         [this] { return int(browser().selectedURLs().size()) == browser().model().rowCount(); }},
        {"Edit", "Copy Path", nullptr, [this] { select(url("b.txt")); },
         [this] { return QApplication::clipboard()->text().trimmed() == QString::fromStdString(path("b.txt")); }},

        {"View", "as Icons", nullptr, {},
         [this] {
             // The tick is brought up to date as the menu opens, so the menu is opened before
             // isChecked() is read. The item itself stays the same object and can be fetched
             // first.
             QAction* item = find(*menuAt(QStringLiteral("View")), QStringLiteral("as Icons"));
             const test::OpenedMenu opened(*menuAt(QStringLiteral("View")), group());
             return browser().modes().currentMode() == BrowserViewMode::grid && item->isChecked();
         }},
        // Before the list, which makes the list the remembered mode again.
        {"View", "as Disk Usage", nullptr, {},
         [this] {
             QAction* item = find(*menuAt(QStringLiteral("View")), QStringLiteral("as Disk Usage"));
             const test::OpenedMenu opened(*menuAt(QStringLiteral("View")), group());
             return browser().modes().currentMode() == BrowserViewMode::treemap && item->isChecked();
         }},
        {"View", "as Gallery", nullptr, {},
         [this] { return browser().modes().currentMode() == BrowserViewMode::gallery; }},
        {"View", "as List", nullptr, {},
         [this] {
             QAction* item = find(*menuAt(QStringLiteral("View")), QStringLiteral("as List"));
             const test::OpenedMenu opened(*menuAt(QStringLiteral("View")), group());
             return browser().modes().currentMode() == BrowserViewMode::list && item->isChecked();
         }},
        {"View", "as Columns", nullptr, {},
         [this] {
             QAction* item = find(*menuAt(QStringLiteral("View")), QStringLiteral("as Columns"));
             const test::OpenedMenu opened(*menuAt(QStringLiteral("View")), group());
             // Read into a variable before the mode is set back to the list, which would otherwise
             // change the very answer being returned.
             const bool shown = browser().modes().currentMode() == BrowserViewMode::columns && item->isChecked();
             // The rows after this one start from the list, as the mode is remembered.
             if (shown)
                 browser().modes().setViewModeTag(int(BrowserViewMode::list));
             return shown;
         }},
        {"View", "Bigger Icons", nullptr,
         [this] {
             // A known starting size makes the step exact: 64 × 1.25 is 80. The row after this
             // starts from 64 too and goes the other way, 64 / 1.25 = 51.2, which is expected as
             // 51.
             browser().modes().setMode(BrowserViewMode::grid, false);
             browser().modes().presentations().grid(browser().modes()).setIconSize(64, false);
         },
         [this] { return browser().modes().presentations().grid(browser().modes()).iconSize() == 80; }},
        {"View", "Smaller Icons", nullptr,
         [this] {
             browser().modes().setMode(BrowserViewMode::grid, false);
             browser().modes().presentations().grid(browser().modes()).setIconSize(64, false);
         },
         [this] { return browser().modes().presentations().grid(browser().modes()).iconSize() == 51; }},
        {"View", "Show View Options…", nullptr, {},
         [this] {
             auto* options = qobject_cast<ViewOptionsWindowController*>(services.viewOptions());
             // Being visible is not enough, as the panel is shared by the windows: it has to
             // describe the pane of this row's window.
             return options && options->window()->isVisible() && options->folderOptions().pane() == &browser().presentation();
         }},
        {"View/Sort By", "Name", nullptr, [this] {
             // Sorts by kind first, so that the check for the name order cannot pass on an order
             // the folder already had.
             ASSERT_TRUE(MainMenu::perform(*find(*menuAt(QStringLiteral("View/Sort By")), QStringLiteral("Kind")), group()));
         }, sorted(SortKey::name)},
        {"View/Sort By", "Kind", nullptr, {}, sorted(SortKey::kind)},
        {"View/Sort By", "Date Modified", nullptr, {}, sorted(SortKey::modified)},
        {"View/Sort By", "Date Created", nullptr, {}, sorted(SortKey::created)},
        {"View/Sort By", "Size", nullptr, {}, sorted(SortKey::size)},
        {"View/Sort By", "Tags", nullptr, {}, sorted(SortKey::tags)},
        {"View", "Show Hidden Files", nullptr, {},
         [this] {
             // The preference has to differ from its starting value and the listing has to agree
             // with it: .hidden has a node exactly when hidden files are shown.
             return prefs().showHidden() != shownHidden
                 && (browser().listing().node(url(".hidden")) != nullptr) == prefs().showHidden();
         }},
        {"View", "Keep Folders on Top", nullptr, {}, [this] { return prefs().foldersFirst() != foldersFirst; }},
        {"View", "Dual Pane", nullptr, {}, [this] { return window->panes().size() == 2; }},
        {"View", "Focus Other Pane", nullptr, [this] { twoPanes(); },
         [this] { return &window->pane() == window->panes().back().get(); }},
        {"View", "Compare with Other Pane…", nullptr, [this] { twoPanes(); }, [this] { return sheetShown(); }},
        {"View", "Toggle Sidebar", nullptr, [this] { ASSERT_FALSE(window->split().isSidebarCollapsed()); },
         [this] { return window->split().isSidebarCollapsed(); }},
        {"View", "Folder Tree in Sidebar", nullptr, {},
         [this] {
             SidebarViewController* sidebar = window->sidebar();
             // This local hides the fixture's `tree` inside the check. The sidebar must show the
             // tree's face exactly when the preference says so.
             const bool tree = prefs().sidebarShowsTree();
             return tree != showsTree
                 && (sidebar->faces()->currentWidget() == sidebar->treeFace()) == tree;
         }},
        {"View", "Toggle Inspector", nullptr, [this] { ASSERT_TRUE(window->split().isInspectorCollapsed()); },
         [this] { return !window->split().isInspectorCollapsed(); }},
        {"View", "Command Palette…", nullptr, {}, [this] { return window->palette().commandPalette().isVisible(); }},
        {"View", "Search", nullptr, {},
         [this] { return window->search().field() && window->search().field()->hasFocus(); }},
        {"View", "Reload", nullptr,
         [&, this] {
             // Waits for a finished measurement, neither empty nor "…", because a size that was
             // still being worked out would differ from the later one without any reload.
             ASSERT_TRUE(waitUntil([&] { return !innerSize().isEmpty() && innerSize() != QStringLiteral("…"); }));
             measured = innerSize().toStdString();
             // The folder grows from 100 to 5100 bytes, enough for its shown size to read
             // differently once it has been measured again.
             tree.file(path("inner/y.bin").substr(tree.root().size() + 1), std::string(5000, 'y'));
         },
         [&, this] { return !innerSize().isEmpty() && innerSize() != QStringLiteral("…") && innerSize().toStdString() != measured; }},
        {"View", "Customize Toolbar…", nullptr, {}, [this] { return window->toolbar()->customizationPaletteIsRunning(); }},
        {"View", "Enter Full Screen", nullptr, {}, [this] { return window->page().group()->isFullScreen(); }},

        {"Go", "Back", nullptr, [this] { goAndWait(url("inner", true)); }, at([this] { return here; })},
        {"Go", "Forward", nullptr,
         [this] {
             // Going in and back out leaves one step to go forward to. Waiting until the row's
             // folder is shown again also means that the check for "inner" starts out false.
             goAndWait(url("inner", true));
             window->navigator().goBack();
             ASSERT_TRUE(waitUntil([&] { return shows(here); }));
         },
         at([this] { return url("inner", true); })},
        {"Go", "Enclosing Folder", nullptr, {}, at([this] { return here.deletingLastPathComponent(); })},
        {"Go", "Open Selection", nullptr, [this] { select(url("inner", true)); }, at([this] { return url("inner", true); })},
        {"Go", "Recents", nullptr, {}, [this] { return window->pane().destination() == Destination::recents(); }},
        {"Go", "Home", nullptr, {}, at([] { return URL::fileURL(Account::homeFolder(), true); })},
        {"Go", "Desktop", nullptr, {}, at([] { return URL::fileURL(UserFolders::read().path(UserFolders::Kind::desktop), true); })},
        {"Go", "Documents", nullptr, {},
         at([] { return URL::fileURL(UserFolders::read().path(UserFolders::Kind::documents), true); })},
        {"Go", "Downloads", nullptr, {},
         at([] { return URL::fileURL(UserFolders::read().path(UserFolders::Kind::downloads), true); })},
        {"Go", "Applications", nullptr, {}, at([] { return ApplicationsFolders::standard().installed; })},
        {"Go", "Trash", nullptr, {},
         [this] {
             // The location alone would match even if reading the trash had failed, so the listing
             // must also be complete and without an error.
             return shows(Trash::home()) && browser().loading().isLoaded
                 && !browser().loading().error && window->window()->windowTitle() == QStringLiteral("Trash");
         }},
        {"Go", "Go to Folder…", nullptr, {}, [this] { return window->pathBars().windowPathBar() && window->pathBars().windowPathBar()->isEditing(); }},
        {"Go", "Edit Location", nullptr, {}, [this] { return window->pathBars().windowPathBar() && window->pathBars().windowPathBar()->isEditing(); }},
        {"Go", "Connect to Server…", nullptr, {},
         [this] { return window->servers().sheet() && window->servers().sheet()->isVisible(); }},

        {"Window", "Minimize", nullptr, {}, [this] { return window->page().group()->isMinimized(); }},
        {"Window", "Zoom", nullptr, {}, [this] { return window->page().group()->isMaximized(); }},
        {"Window", "Shelf", nullptr, {},
         [] {
             // Shown, then hidden again so that the rows after it find only the browser window.
             for (QWidget* shown : QApplication::topLevelWidgets()) {
                 // Found by its object name among the top-level windows, since no controller for
                 // it is at hand here.
                 if (shown->objectName() == QLatin1String("shelf") && shown->isVisible()) {
                     shown->hide();
                     return true;
                 }
             }
             return false;
         }},
        // Rebuilt as it opens; what its items do is shown in AppWorkspacesTests.
        {"Window/Workspaces", "Save Workspace…", nullptr, [this] { Q_EMIT menuAt(QStringLiteral("Window/Workspaces"))->aboutToShow(); },
         {}, "AppWorkspacesTests"},
        {"Window", "Bring All to Front", nullptr, [this] { window->page().group()->showMinimized(); },
         [this] { return !window->page().group()->isMinimized() && test::isActive(group()); }},

        {"Help", "Welcome to VellFiles", nullptr, {}, [this] { return delegate->welcome() && delegate->welcome()->isShown(); }},
        {"Help", "Keyboard Shortcuts", nullptr, {},
         [this] {
             const ShortcutsWindowController* shortcuts = delegate->shortcutsWindowController();
             return shortcuts && shortcuts->window()->isVisible();
         }},
        {"Help", "Privacy Policy", nullptr, {},
         [this] { return pages.opened.contains(QUrl(QStringLiteral("https://vellfiles.dev/privacy"))); }},
        {"Help", "Terms and Refunds", nullptr, {},
         [this] { return pages.opened.contains(QUrl(QStringLiteral("https://vellfiles.dev/terms"))); }},
        {"Help", "Acknowledgements", nullptr, {},
         [] {
             QWidget* shown = AcknowledgementsWindowController::shared().window();
             return shown && shown->isVisible();
         }},
    };

    // The table holds every item of the menus, and nothing else.
    openRow(0);
    // Items are written as paths, such as "View/Sort By/Name", in both lists. Sorting removes the
    // influence of order but keeps duplicates, so an item listed twice on one side is noticed as
    // well.
    QStringList inMenus;
    // A std::function and not a plain auto lambda, because the body calls itself by name to
    // descend into submenus.
    const std::function<void(QMenu&, const QString&)> collect = [&](QMenu& menu, const QString& path) {
        for (QAction* item : menu.actions()) {
            if (QMenu* inner = item->menu()) {
                // As it opens: a submenu may be made then.
                Q_EMIT inner->aboutToShow();
                collect(*inner, path + QLatin1Char('/') + item->text().remove(QLatin1Char('&')));
            }
            else if (!item->isSeparator())
                inMenus << path + QLatin1Char('/') + item->property("vfTitle").toString();
        }
    };
    for (QAction* top : window->page().group()->menuBar()->actions())
        collect(*top->menu(), top->text().remove(QLatin1Char('&')));
    QStringList inTable;
    for (const Row& row : rows)
        inTable << QString::fromUtf8(row.menu) + QLatin1Char('/') + QString::fromUtf8(row.title);
    inMenus.sort();
    inTable.sort();
    EXPECT_EQ(inTable, inMenus);
    // Pictures of the View and Go menus as they open over a folder with a file selected.
    select(url("b.txt"));
    for (const char* title : {"View", "Go"}) {
        QMenu* shown = menuAt(QString::fromLatin1(title));
        Q_EMIT shown->aboutToShow();
        // The user's id is part of the name, as in "vf-menu-View-1000.png", so that runs by
        // different users sharing the folder do not overwrite one another's pictures. grab()
        // renders the menu without popping it up.
        const QString shot = test::screenshotFolder() + QStringLiteral("/vf-menu-%1-%2.png").arg(QLatin1String(title)).arg(::getuid());
        EXPECT_TRUE(shown->grab().save(shot)) << shot.toStdString();
        Q_EMIT shown->aboutToHide();
    }
    // The window opened for the comparison goes away here, so that the first row finds just its
    // own; "Close Window", for one, expects none to be left afterwards.
    closeEverything();

    int number = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.menu) + " ▸ " + row.title);
        // Declared before the window is opened, so it cleans up even if opening fails. Locals are
        // destroyed in reverse order, so the opened menu is released before the windows are
        // closed.
        const RowEnd end(*this);
        openRow(++number);
        if (HasFatalFailure())
            return;
        // A row for something not built has no preparation of its own; it gets a file selected, so
        // that its item is not disabled merely for want of a selection.
        if (row.prepare)
            row.prepare();
        else if (row.notBuilt)
            select(url("b.txt"));   // what most of them would need once built
        // An ASSERT inside a preparation returns from that lambda alone. Without this test the
        // command would run on a half-prepared window.
        if (HasFatalFailure())
            return;
        // Looked up after the preparation, in the window of this row; pointers from an earlier row
        // would belong to a window that has closed.
        QMenu* menu = menuAt(QString::fromUtf8(row.menu));
        ASSERT_NE(menu, nullptr);
        QAction* item = find(*menu, QString::fromUtf8(row.title));
        ASSERT_NE(item, nullptr);
        // As the menu opens.
        const test::OpenedMenu opened(*menu, group());
        if (row.notBuilt) {
            // Three things are expected of such an item: it is disabled, there is still a target
            // that answers its action, and performing it regardless is refused.
            EXPECT_FALSE(item->isEnabled()) << "not built: " << row.notBuilt;
            EXPECT_NE(MainMenu::dispatcher(group()).target(CommandMenuItem::action(item)), nullptr)
                << "answered, and kept off by its validation";
            EXPECT_FALSE(MainMenu::perform(*item, group()));
        } else if (QString::fromUtf8(row.title) == QLatin1String("Show in File Manager")) {
            // Offered only while another file manager serves the session bus.
            EXPECT_EQ(item->isEnabled(), FileManagerPeer::isServedByAnotherProcess(QDBusConnection::sessionBus()));
        } else {
            EXPECT_TRUE(item->isEnabled());
            // Rows left to another test stop at the enabled check. Their `done` is empty, and
            // calling an empty std::function throws.
            if (!row.elsewhere) {
                EXPECT_TRUE(MainMenu::perform(*item, group()));
                EXPECT_TRUE(waitUntil(row.done));
            }
        }
    }
}

// The toolbar's counterpart of Row: the item is found by its identifier, and there is no way to
// leave a row to another test.
struct ToolbarRow {
    const char* identifier;
    const char* notBuilt = nullptr;
    std::function<void()> prepare = {};
    std::function<bool()> done = {};
};

TEST_F(CommandTableTest, EveryToolbarItemIsEnabledAndActsOrIsDisabledAsNotBuilt)
{
    const std::vector<ToolbarRow> rows = {
        {"toggleSidebar", nullptr, {}, [this] { return window->split().isSidebarCollapsed(); }},
        {"sidebarMode", nullptr, [this] { window->toolbarController().toolbarItems().sidebarMode->setSelectedIndex(1); },
         [this] { return prefs().sidebarShowsTree() && window->sidebar()->faces()->currentWidget() == window->sidebar()->treeFace(); }},
        {"back", nullptr, [this] { goAndWait(url("inner", true)); }, [this] { return shows(here); }},
        {"forward", nullptr,
         [this] {
             // Builds the same history as the "Forward" row of the menu table, so that the button
             // has somewhere to go.
             goAndWait(url("inner", true));
             window->navigator().goBack();
             ASSERT_TRUE(waitUntil([&] { return shows(here); }));
         },
         [this] { return shows(url("inner", true)); }},
        {"dualPane", nullptr, {}, [this] { return window->panes().size() == 2; }},
        {"share", "sharing"},
        {"search", nullptr, {},
         [this] { return window->search().field() && window->search().field()->isEnabled(); }},
        {"toggleInspector", nullptr, [this] { ASSERT_TRUE(window->split().isInspectorCollapsed()); },
         [this] { return !window->split().isInspectorCollapsed(); }},
        // Shown once the queue holds a job; a press opens the list of jobs under it.
        {"transfers", nullptr,
         [this] {
             // Copies into the other folder and resolves conflicts by keeping both, so the job can
             // finish without asking a question.
             auto job = services.transfers().enqueue({url("b.txt")}, URL::fileURL(otherDir, true), TransferMode::copy,
                                                     false, nullptr, ConflictResolver::keepBoth);
             ASSERT_TRUE(job);
             ASSERT_TRUE(waitUntil([&] {
                 // The item is fetched again at each poll, as it need not be in the toolbar when
                 // the job starts. Both the finished job and the visible item are required before
                 // the press.
                 ToolbarItem* item = toolbarItem(*window, QStringLiteral("transfers"));
                 return job->state() == TransferState::finished && item && !item->isHidden();
             }));
         },
         [this] {
             auto* item = qobject_cast<TransfersToolbarItem*>(toolbarItem(*window, QStringLiteral("transfers")));
             return item && item->isPopoverShown();
         }},
    };
    int number = 0;
    for (const ToolbarRow& row : rows) {
        SCOPED_TRACE(row.identifier);
        // The same guard as in the menu table, and for the same reason it precedes openRow().
        const RowEnd end(*this);
        openRow(++number);
        if (HasFatalFailure())
            return;
        if (row.prepare)
            row.prepare();
        ToolbarItem* item = toolbarItem(*window, QString::fromLatin1(row.identifier));
        ASSERT_NE(item, nullptr);
        // Brings the items' enabled state up to date with what the preparation changed, such as a
        // history to go back through, before it is read.
        window->toolbar()->validateVisibleItems();
        if (row.notBuilt) {
            EXPECT_FALSE(item->isEnabled()) << "not built: " << row.notBuilt;
        } else {
            ASSERT_TRUE(item->isEnabled());
            // A group's segment is chosen before; a button is pressed as the user would.
            auto* button = qobject_cast<QToolButton*>(window->toolbar()->widgetFor(item));
            if (button && !dynamic_cast<ToolbarItemGroup*>(item))
                button->click();
            else
                item->activate();
            EXPECT_TRUE(waitUntil(row.done));
        }
    }

    // The view-mode control offers every mode (the icons are segment 0); "pathBar" shows the
    // location.
    openRow(++number);
    // The last row's window has been closed by its RowEnd, so these checks use a new one, which
    // TearDown closes.
    ToolbarItemGroup* modes = window->toolbarController().toolbarItems().viewMode;
    ASSERT_NE(modes, nullptr);
    EXPECT_TRUE(modes->isEnabled());
    // A new window starts in the list, the segment next to the icons.
    EXPECT_EQ(modes->selectedIndex(), 1);
    for (int i = 0; i < modes->subitemCount(); ++i)
        EXPECT_TRUE(modes->isSegmentEnabled(i)) << "every view mode is built; segment " << i;

    // Command buttons are enabled exactly as the same command in the menus.
    for (const VellFilesCommand* command : BrowserToolbar::commands()) {
        const QString identifier = BrowserToolbar::identifier(*command);
        // The command may not be in the toolbar yet, and toolbarItem() finds only what is there.
        // Validation follows, so that a button just added has its state worked out too.
        window->toolbarController().revealToolbarItem(identifier);
        window->toolbar()->validateVisibleItems();
        ToolbarItem* button = toolbarItem(*window, identifier);
        ASSERT_NE(button, nullptr) << identifier.toStdString();
        CommandItem asked = command->item();
        // Puts the question to the dispatcher that the menu items go through, without opening a
        // menu. The button and the menu item must come to the same answer, whichever it is.
        const bool menuEnabled = MainMenu::dispatcher(group()).validate(asked);
        EXPECT_EQ(button->isEnabled(), menuEnabled) << identifier.toStdString();
    }
    // The loop above would also be content with a button and a menu item that are both off, so
    // these two commands are checked to be on.
    EXPECT_TRUE(toolbarItem(*window, QStringLiteral("command.showCommandPalette:"))->isEnabled());
    EXPECT_TRUE(toolbarItem(*window, QStringLiteral("command.connectToServer:"))->isEnabled());
    // Quick Look is built: off with nothing selected, and with a file selected its button shows it.
    ToolbarItem* quickLook = toolbarItem(*window, QStringLiteral("command.toggleQuickLook:"));
    ASSERT_NE(quickLook, nullptr);
    // The selection is cleared explicitly and the toolbar validated again, as the button's state
    // does not have to follow a change of selection by itself.
    browser().select({}, true);
    window->toolbar()->validateVisibleItems();
    EXPECT_FALSE(quickLook->isEnabled()) << "nothing selected";
    select(url("b.txt"));
    window->toolbar()->validateVisibleItems();
    ASSERT_TRUE(quickLook->isEnabled());
    if (auto* button = qobject_cast<QToolButton*>(window->toolbar()->widgetFor(quickLook)))
        button->click();
    else
        quickLook->activate();
    // The preview's content can be null until the panel has something to show, and it must be the
    // selected file.
    EXPECT_TRUE(waitUntil([&] {
        const auto& shown = browser().services().previews().content();
        return shown && shown->url() == url("b.txt");
    }));
}

// Go ▸ Connect to Server… puts the sheet on the window; a second use while it is on adds none,
// and its Cancel takes it away.
TEST_F(CommandTableTest, ConnectToServerPutsItsSheetOnTheWindow)
{
    openRow(1);
    QAction* item = find(*menuAt(QStringLiteral("Go")), QStringLiteral("Connect to Server…"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(MainMenu::perform(*item, group()));
    // The sheet exists as soon as the command returns, so it is fetched without waiting; only its
    // appearance on screen is polled for.
    ConnectToServerController* sheet = window->servers().sheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    // Window-modal, so the sheet blocks its own window and leaves others usable; the next check
    // ties it to this window.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(SheetPresenter::windowOf(sheet->parentWidget()), group());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("title"))->text(), "Connect to Server");
    // The result is left unchecked: the item may be refused or accepted while the sheet is up, as
    // long as the sheet stays the same object.
    MainMenu::perform(*item, group());
    EXPECT_EQ(window->servers().sheet(), sheet) << "one sheet at a time";
    // Turns null when the sheet is destroyed, so the wait at the end shows that Cancel deletes it
    // and does not merely hide it.
    QPointer<ConnectToServerController> kept(sheet);
    sheet->cancel();
    ASSERT_TRUE(waitUntil([&] { return !kept; }));
}

// View ▸ Folder Tree in Sidebar opens a collapsed sidebar on the tree, which follows the pane;
// the toolbar's switch goes back to the places.
TEST_F(CommandTableTest, TheFolderTreeCommandAndTheSwitchChangeTheSidebarsFace)
{
    // Set before the window is opened, so that the sidebar starts on its places whatever was
    // stored before. The fixture's kept preferences restore the old value afterwards.
    prefs().setSidebarShowsTree(false);
    openRow(1);
    // The sidebar is collapsed first, so that the tree command has to open it as well as change
    // its face.
    ASSERT_TRUE(MainMenu::perform(*find(*menuAt(QStringLiteral("View")), QStringLiteral("Toggle Sidebar")), group()));
    ASSERT_TRUE(window->split().isSidebarCollapsed());
    QAction* treeItem = find(*menuAt(QStringLiteral("View")), QStringLiteral("Folder Tree in Sidebar"));
    const test::OpenedMenu opened(*menuAt(QStringLiteral("View")), group());
    EXPECT_FALSE(treeItem->isChecked());

    // The checks that follow do not wait: the preference, the sidebar's width and face and the
    // toolbar's switch must have changed by the time the command returns.
    ASSERT_TRUE(MainMenu::perform(*treeItem, group()));
    SidebarViewController* sidebar = window->sidebar();
    FolderTreeController* folders = sidebar->folderTree();
    ASSERT_NE(folders, nullptr);
    EXPECT_TRUE(prefs().sidebarShowsTree());
    EXPECT_FALSE(window->split().isSidebarCollapsed());
    EXPECT_EQ(sidebar->faces()->currentWidget(), sidebar->treeFace());
    EXPECT_EQ(window->toolbarController().toolbarItems().sidebarMode->selectedIndex(), 1);
    // The menu is opened once more because the tick is worked out at opening; without this the
    // item would still show the state from before the command.
    const test::OpenedMenu reopened(*menuAt(QStringLiteral("View")), group());
    EXPECT_TRUE(treeItem->isChecked());

    // Gives a path only when exactly one row is selected. Otherwise the text is empty, which
    // equals no folder's path, so the waits below go on.
    const auto selectedPath = [&] {
        const QModelIndexList rows = folders->view()->selectionModel()->selectedRows();
        return rows.size() == 1 ? plain(folders->nodeAt(rows.front())->url) : std::string();
    };
    EXPECT_TRUE(waitUntil([&] { return selectedPath() == plain(here); })) << selectedPath();
    // The tree is told nothing here: the pane moves into "inner", and the tree's selection has to
    // follow by itself.
    goAndWait(url("inner", true));
    EXPECT_TRUE(waitUntil([&] { return selectedPath() == plain(url("inner", true)); })) << selectedPath();

    ToolbarItemGroup* sidebarSwitch = window->toolbarController().toolbarItems().sidebarMode;
    // Choosing the segment does not act yet; activate() then does what a press on it would.
    // Segment 0 stands for the places and segment 1 for the tree.
    sidebarSwitch->setSelectedIndex(0);
    sidebarSwitch->activate();
    EXPECT_FALSE(prefs().sidebarShowsTree());
    // With the switch back on its first segment the sidebar shows the outline of places again, and
    // the preference has changed along with it.
    EXPECT_EQ(sidebar->faces()->currentWidget(), sidebar->outline());
}

} // namespace
} // namespace vf

#include "CommandTableTests.moc"
