/*
 * Builds the right-click menu of a browser pane from a set of facts gathered beforehand. make()
 * branches first on an empty or filled selection, then on where the items are: on a server, inside
 * an archive, or in an ordinary folder, with the Trash changing the last case. The helpers append
 * their items in display order, so the order of calls is the order of the menu. Once all items are
 * in, make() connects those that carry a command to MainMenu, which validates them as the menu
 * opens and performs the chosen one.
 */
#include "App/BrowserContextMenu.h"

#include "App/MainMenu.h"
#include "App/OpenWithMenu.h"
#include "BrowserView/BrowserViewController.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/VellFilesCommand.h"
#include "Dev/ProjectEditors.h"
#include "Icons/SymbolPixmap.h"
#include "Trash/Trash.h"
#include "Views/TagMenuView.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QWidgetAction>

#include <algorithm>
#include <array>
#include <cctype>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("BrowserContextMenu", text, comment);
}

// The row of the standard tags' circles: a click closes the menu, then toggles that tag on the
// selection.
QWidgetAction* tagRow(QMenu& menu, const std::map<QString, bool>& applied, const BrowserContextMenu::ToggleTag& toggle)
{
    // The action takes ownership of the widget. The callback is captured as a copy, because the
    // reference passed in ends long before a circle is clicked.
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(new TagMenuView(applied, [toggle](const FinderTag& tag) {
        if (toggle)
            toggle(tag);
    }));
    return action;
}

} // namespace

BrowserContextMenu::BrowserContextMenu(Facts facts, QObject* target, ToggleTag toggleTag)
    : m_facts(std::move(facts))
    , m_target(target)
    , m_toggleTag(std::move(toggleTag))
{
}

BrowserServices::ContextMenus BrowserContextMenu::forPanes()
{
    // The BrowserContextMenu is a temporary, gone when this lambda returns, while the menu lives
    // on. Callbacks attached to items must therefore hold copies and never capture this.
    return [](BrowserContextMenuFacts facts, QObject* pane, QWidget* window, ToggleTag toggleTag) {
        return BrowserContextMenu(std::move(facts), pane, std::move(toggleTag)).make(window);
    };
}

bool BrowserContextMenu::namesArchive(std::string_view name)
{
    // Suffixes are matched on a lower-case copy, so "A.ZIP" counts as well. The unsigned char
    // matters: std::tolower is undefined for negative values, which the bytes of UTF-8 names can
    // be in a plain char.
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The size has to equal the number of entries. A spare slot would be an empty view, which
    // every name ends with, and any non-empty name would then pass as an archive.
    static constexpr std::array<std::string_view, 24> suffixes {
        ".zip", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tbz", ".tbz2", ".tar.xz", ".txz", ".tar.zst", ".tzst",
        ".tar.lz", ".tar.lzma", ".7z", ".rar", ".gz", ".bz2", ".xz", ".zst", ".lzma", ".cpio", ".iso", ".cab", ".jar",
    };
    return std::any_of(suffixes.begin(), suffixes.end(), [&lower](std::string_view suffix) {
        // Something must stand before the suffix: "a.zip" has 5 characters against 4 and matches,
        // while a file named just ".zip" is 4 against 4 and does not.
        return lower.size() > suffix.size() && lower.ends_with(suffix);
    });
}

QAction* BrowserContextMenu::add(QMenu& menu, const VellFilesCommand& row, const std::optional<QString>& title) const
{
    // The cast gives null when the target is no CommandResponder, so the item is then made without
    // one.
    QAction* item = row.menuItem(title, dynamic_cast<CommandResponder*>(m_target.data()), false, &menu);
    menu.addAction(item);
    return item;
}

// For commands added without a VellFilesCommand row: title, action and symbol are given by hand.
// With targeted false no target is set on the item, as for Empty Trash….
QAction* BrowserContextMenu::own(QMenu& menu, const QString& title, const char* action, const char* symbol,
                                 bool targeted) const
{
    auto* item = new QAction(title, &menu);
    CommandMenuItem::setAction(item, action);
    if (targeted)
        CommandMenuItem::setTarget(item, dynamic_cast<CommandResponder*>(m_target.data()));
    // The symbol is drawn in the palette's text colour of the moment, which suits a menu built
    // anew for each use. A symbol with no pixmap leaves the item without an icon.
    const QPixmap pixmap = symbolPixmap(QString::fromLatin1(symbol), 16, QApplication::palette().color(QPalette::Text));
    if (!pixmap.isNull())
        item->setIcon(QIcon(pixmap));
    menu.addAction(item);
    return item;
}

void BrowserContextMenu::addHiddenFilesItem(QMenu& menu) const
{
    // One command serves both directions; only the title depends on the present state.
    add(menu, VellFilesCommand::toggleHiddenFiles(),
        m_facts.showsHiddenFiles ? tr("Hide Hidden Files") : tr("Show Hidden Files"));
}

void BrowserContextMenu::addBackgroundItems(QMenu& menu) const
{
    // Tested first and left by return, so the archive and Trash facts play no part on a server. A
    // terminal is offered only where the server has a shell.
    if (m_facts.isOnServer) {
        add(menu, VellFilesCommand::newFolder());
        add(menu, VellFilesCommand::newFile());
        if (m_facts.clipboardHasFiles)
            add(menu, VellFilesCommand::paste());
        menu.addSeparator();
        if (m_facts.serverHasShell)
            add(menu, VellFilesCommand::openInTerminal());
        add(menu, VellFilesCommand::copyPath());
        menu.addSeparator();
        addHiddenFilesItem(menu);
        return;
    }
    // An ordinary folder, the Trash included, is finished here as well, so everything after this
    // block is about the inside of an archive.
    if (!m_facts.isInsideArchive) {
        add(menu, VellFilesCommand::newFolder());
        add(menu, VellFilesCommand::newFile());
        if (m_facts.clipboardHasFiles)
            add(menu, VellFilesCommand::paste());
        menu.addSeparator();
        add(menu, VellFilesCommand::openInTerminal());
        add(menu, VellFilesCommand::copyPath());
        add(menu, VellFilesCommand::showInFinder());
        menu.addSeparator();
        addHiddenFilesItem(menu);
        if (m_facts.isShowingTrash) {
            menu.addSeparator();
            own(menu, tr("Empty Trash…"), "emptyTrash:", "trash", false);
        }
        return;
    }
    // Inside an archive nothing is offered that creates or pastes files. A stack folder gets its
    // terminal and editors, an engine folder gets neither, and any other gets the terminal alone.
    if (m_facts.folderIsStack)
        addStackOpenItems(menu);
    else if (!m_facts.folderIsEngine)
        add(menu, VellFilesCommand::openInTerminal());
    if (m_facts.folderIsArchiveCopy)
        own(menu, tr("Show Archive in File Manager"), "showArchiveInFinder:", "macwindow");
    menu.addSeparator();
    addHiddenFilesItem(menu);
}

void BrowserContextMenu::addOpenAndShareItems(QMenu& menu, bool inTrash) const
{
    // The selection must not be empty, because its front element is read below; make() calls this
    // only for a filled one.
    const std::vector<FileEntry>& selection = m_facts.selection;
    add(menu, VellFilesCommand::openSelection());
    // The terminal item added in this block is why addArchiveSelectionItems leaves its own out
    // when there are containers.
    if (!m_facts.containers.empty()) {
        menu.addSeparator();
        for (ContainerAction action : m_facts.containerActions)
            add(menu, VellFilesCommand::container(action));
        add(menu, VellFilesCommand::openInTerminal());
        menu.addSeparator();
    }
    // Offered for exactly one file, judged by name alone. A folder called "x.zip" is excluded, and
    // so is an item for which opensAsFolder is set.
    if (selection.size() == 1 && !selection.front().isFolder() && !m_facts.opensAsFolder
        && namesArchive(selection.front().name()))
        own(menu, tr("Open as Folder"), "openArchiveAsFolder:", "archivebox");
    // The first item decides for the whole selection: if it is a folder there is no application
    // list, and otherwise the applications are those for that one file.
    if (!selection.front().isFolder()) {
        // Copied so the list can still be asked for after m_facts has gone.
        const URL first = selection.front().url();
        auto* openWith = new OpenWithMenu(m_target, "openWithApplication:",
                                          [first] { return OpenWithApp::all(first, openWithLimit); });
        QAction* item = openWith->item();
        item->setParent(&menu);
        menu.addAction(item);
    }
    if (m_facts.hasApps)
        add(menu, VellFilesCommand::checkAppsForUpdates(), m_facts.appUpdatesTitle);
    // inTrash means that the whole selection is in the Trash, so a mixed selection still gets the
    // download items.
    if (!inTrash) {
        if (m_facts.canDownload)
            own(menu, tr("Download Now"), "downloadNow:", "icloud.and.arrow.down");
        if (m_facts.canRemoveDownload)
            own(menu, tr("Remove Download"), "removeDownload:", "icloud.slash");
    }
    add(menu, VellFilesCommand::toggleQuickLook());
    add(menu, VellFilesCommand::getInfo());
    if (!m_facts.isInContainerCopy)
        add(menu, VellFilesCommand::share());
}

void BrowserContextMenu::addServerSelectionItems(QMenu& menu) const
{
    if (m_facts.selection.size() == 1)
        add(menu, VellFilesCommand::renameSelection(), m_facts.renameTitle);
    // The action is still "moveToTrash:", as for local files; only the title tells the user that
    // the deletion is final.
    own(menu, tr("Delete…", "Menu command: delete for good (on a server, which has no Trash)"), "moveToTrash:", "trash");
    menu.addSeparator();
    add(menu, VellFilesCommand::copy());
    add(menu, VellFilesCommand::copyPath());
}

void BrowserContextMenu::addArchiveSelectionItems(QMenu& menu) const
{
    add(menu, VellFilesCommand::copy());
    if (!m_facts.isInContainerCopy)
        add(menu, VellFilesCommand::addToShelf());
    // With containers selected, addOpenAndShareItems has already added the terminal item, and a
    // second one would repeat it.
    if (m_facts.containers.empty()) {
        if (m_facts.selectionIsStacks) {
            // Without projects addStackOpenItems adds nothing, and a separator here would have no
            // items to set apart.
            if (m_facts.hasStackProjects)
                menu.addSeparator();
            addStackOpenItems(menu);
        } else {
            menu.addSeparator();
            add(menu, VellFilesCommand::openInTerminal());
        }
    }
    if (m_facts.folderIsArchiveCopy)
        own(menu, tr("Show Archive in File Manager"), "showArchiveInFinder:", "macwindow");
}

void BrowserContextMenu::addStackOpenItems(QMenu& menu) const
{
    // Both items need a project to open, so a stack without any adds nothing to the menu.
    if (!m_facts.hasStackProjects)
        return;
    add(menu, VellFilesCommand::openInTerminal());
    auto* editors = new OpenWithMenu(m_target, "openStackWithApplication:", [] { return ProjectEditors::installed(); });
    QAction* item = editors->item();
    item->setParent(&menu);
    menu.addAction(item);
}

void BrowserContextMenu::addTagItems(QMenu& menu) const
{
    menu.addSeparator();
    // The tags are looked up only when the row is really being built, and a missing callback
    // counts as no tags applied.
    const std::map<QString, bool> applied = m_facts.appliedTags ? m_facts.appliedTags() : std::map<QString, bool> {};
    menu.addAction(tagRow(menu, applied, m_toggleTag));
    add(menu, VellFilesCommand::editTags());
}

QMenu* BrowserContextMenu::make(QWidget* window) const
{
    // Has no parent and deletes itself after closing, so the caller must not keep the pointer
    // beyond that. A menu that is never shown is never hidden either, and stays until its caller
    // deletes it.
    auto* menu = new QMenu;
    // Gone once it closes; a chosen item has run by then.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    const std::vector<FileEntry>& selection = m_facts.selection;
    if (selection.empty()) {
        addBackgroundItems(*menu);
    } else {
        const bool allInTrash =
            std::all_of(selection.begin(), selection.end(), [](const FileEntry& entry) { return Trash::contains(entry.url()); });
        // Differs from allInTrash only for a mixed selection. With three items of which one is in
        // the Trash, allInTrash is false and this becomes true: Compress and Duplicate are
        // offered, but Move to Trash is not.
        bool anyInTrash = allInTrash;
        if (allInTrash) {
            add(*menu, VellFilesCommand::putBack());
            add(*menu, VellFilesCommand::deleteImmediately());
            menu->addSeparator();
        } else {
            anyInTrash = std::any_of(selection.begin(), selection.end(),
                                     [](const FileEntry& entry) { return Trash::isInTrash(entry.url()); });
        }
        addOpenAndShareItems(*menu, allInTrash);
        menu->addSeparator();
        // The server test comes before the archive test, so a selection with both facts set gets
        // the server's items.
        if (m_facts.isOnServer) {
            addServerSelectionItems(*menu);
        } else if (m_facts.isInsideArchive) {
            addArchiveSelectionItems(*menu);
        } else {
            add(*menu, VellFilesCommand::renameSelection(), m_facts.renameTitle);
            if (allInTrash) {
                own(*menu, tr("Empty Trash…"), "emptyTrash:", "trash", false);
            } else {
                add(*menu, VellFilesCommand::compress(), m_facts.compressTitle);
                if (m_facts.hasArchives)
                    add(*menu, VellFilesCommand::extract(), m_facts.extractTitle);
                add(*menu, VellFilesCommand::duplicate());
                if (!anyInTrash)
                    add(*menu, VellFilesCommand::moveToTrash());
            }
            menu->addSeparator();
            add(*menu, VellFilesCommand::copy());
            add(*menu, VellFilesCommand::cut());
            add(*menu, VellFilesCommand::copyPath());
            add(*menu, VellFilesCommand::addToShelf());
            if (m_facts.canTag && !allInTrash)
                addTagItems(*menu);
            // One folder among the selected items is enough for the sidebar item to appear.
            if (std::any_of(selection.begin(), selection.end(), [](const FileEntry& entry) { return entry.isFolder(); }))
                add(*menu, VellFilesCommand::addToSidebar());
            menu->addSeparator();
            add(*menu, VellFilesCommand::openInTerminal());
            add(*menu, VellFilesCommand::showInFinder());
        }
    }
    // Titles as made are what validation starts from; every item is validated as the menu opens.
    QPointer<QWidget> shownIn(window);
    // Separators, submenus and items with no action name, such as the row of tags, are left out:
    // they have no command of their own for MainMenu to perform.
    for (QAction* item : menu->actions()) {
        if (item->isSeparator() || item->menu() || CommandMenuItem::action(item).isEmpty())
            continue;
        item->setProperty("vfTitle", item->text());
        // The item is also the connection's context, so the plain pointer it captures cannot
        // outlive the item. The window is held weakly, since it may close while the menu is open.
        QObject::connect(item, &QAction::triggered, item, [item, shownIn] { MainMenu::perform(*item, shownIn); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, shownIn] { MainMenu::validate(*menu, shownIn); });
    return menu;
}

} // namespace vf
