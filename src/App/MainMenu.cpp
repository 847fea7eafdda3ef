/*
 * Builds the menus as one shared tree, shows that tree in every browser window, and sends each
 * triggered item to the first responder that takes its action. application() makes the tree once
 * through build(), and install() then adds its top menus and a set of extra key actions to one
 * window group. A triggered item runs performKey(), which may hand the key to another command
 * before perform() validates and carries it out. The responder chain is put together afresh by
 * dispatcher() from the current focus and active window. Items are greyed only while their menu is
 * open, so that their keys keep working in between.
 */
#include "App/MainMenu.h"

#include "App/ServiceAssembly.h"
#include "App/UndoCommands.h"
#include "App/WindowShortcuts.h"
#include "App/WorkspaceMenu.h"
#include "Browser/PaneCommandAvailability.h"
#include "BrowserView/FileOutlineView.h"
#include "GridView/FileCollectionView.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Icons/SymbolPixmap.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "PreviewingView/PreviewPanel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QKeyEvent>
#include <QTextEdit>

#include <initializer_list>

namespace vf::MainMenu {

namespace {

using Modifiers = VellFilesCommand::Modifiers;
constexpr Modifiers command = VellFilesCommand::command;
constexpr Modifiers shift = VellFilesCommand::shift;
constexpr Modifiers control = VellFilesCommand::control;
constexpr Modifiers option = VellFilesCommand::option;
// The dynamic property that marks a group as done, so that a second install() returns early.
constexpr char installedProperty[] = "vfMainMenuInstalled";

QString tr(const char* text)
{
    // The context has to be the same as in the QT_TRANSLATE_NOOP entries of the Sort By table, or
    // those titles would not be found.
    return QCoreApplication::translate("MainMenu", text);
}

QIcon symbolIcon(const QString& symbol)
{
    // The text colour is read once, here, so an icon already made keeps its colour when the
    // palette changes later.
    const QPixmap pixmap = symbolPixmap(symbol, 16, QApplication::palette().color(QPalette::Text));
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// A menu-bar menu; `title` carries its mnemonic ("&File").
QMenu* submenu(QMenu& parent, const QString& title)
{
    auto* menu = new QMenu(title, &parent);
    parent.addMenu(menu);
    return menu;
}

QAction* add(QMenu& menu, const VellFilesCommand& row)
{
    QAction* item = row.menuItem(std::nullopt, nullptr, true, &menu);
    menu.addAction(item);
    return item;
}

// A null entry in the list stands for a separator, which lets one list describe a whole run of a
// menu.
void add(QMenu& menu, std::initializer_list<const VellFilesCommand*> rows)
{
    for (const VellFilesCommand* row : rows) {
        if (row)
            add(menu, *row);
        else
            menu.addSeparator();
    }
}

// An item the system makes elsewhere, not a registry command.
QAction* system(QMenu& menu, const QString& title, const QByteArray& action, const char* key = "",
                Modifiers modifiers = 0, const char* symbol = nullptr)
{
    // The menu is the item's parent: it deletes the item with itself, and rootOf() climbs by way
    // of it.
    auto* item = new QAction(title, &menu);
    CommandMenuItem::setAction(item, action);
    CommandMenuItem::setKeyEquivalent(item, QString::fromLatin1(key), modifiers);
    if (symbol)
        item->setIcon(symbolIcon(QString::fromLatin1(symbol)));
    menu.addAction(item);
    return item;
}

// The focused text editor answers the editing commands itself, as the field editor does.
class TextEditing final : public CommandResponder {
public:
    // Returns the focus widget itself when it is one of the three Qt text editors, else null. A
    // null focus is fine, as qobject_cast passes null through.
    static QWidget* editor(QWidget* focus)
    {
        if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
            return focus;
        return nullptr;
    }

    // The chain sets the editor just before it adds this responder, so the answers below are about
    // the widget focused at that moment.
    void setEditor(QWidget* editor) { m_editor = editor; }

    // Claims these six actions and no others, so that any other command passes on down the chain
    // even while text is being edited. Once the editor is destroyed it claims nothing.
    bool respondsTo(const QByteArray& action) const override
    {
        return m_editor
            && (action == "undo:" || action == "redo:" || action == "cut:" || action == "copy:" || action == "paste:"
                || action == "selectAll:");
    }

    bool validateCommand(CommandItem& item) override
    {
        // Both branches below end in an else that stands for selectAll:, the one action left of
        // those respondsTo() admits.
        const QByteArray& action = item.action;
        // The clipboard may offer no data at all; paste then counts as having no text and is off.
        bool clipboardText = false;
        if (const QMimeData* data = QApplication::clipboard()->mimeData())
            clipboardText = data->hasText();
        if (auto* line = qobject_cast<QLineEdit*>(m_editor)) {
            // Any echo mode but Normal hides what was typed, so cut and copy are off there and the
            // hidden text stays out of the clipboard. Paste and Select All do not depend on it.
            const bool plain = line->echoMode() == QLineEdit::Normal;
            if (action == "undo:")
                item.enabled = line->isUndoAvailable();
            else if (action == "redo:")
                item.enabled = line->isRedoAvailable();
            else if (action == "cut:")
                item.enabled = plain && !line->isReadOnly() && line->hasSelectedText();
            else if (action == "copy:")
                item.enabled = plain && line->hasSelectedText();
            else if (action == "paste:")
                item.enabled = !line->isReadOnly() && clipboardText;
            else
                item.enabled = !line->text().isEmpty();
            return item.enabled;
        }
        // QTextEdit and QPlainTextEdit share no class that offers these calls, so both are reduced
        // to the same three values. If neither cast succeeds, the document stays null and the item
        // is disabled.
        const QTextDocument* document = nullptr;
        bool selection = false;
        bool readOnly = true;
        if (auto* text = qobject_cast<QTextEdit*>(m_editor)) {
            document = text->document();
            selection = text->textCursor().hasSelection();
            readOnly = text->isReadOnly();
        } else if (auto* plainText = qobject_cast<QPlainTextEdit*>(m_editor)) {
            document = plainText->document();
            selection = plainText->textCursor().hasSelection();
            readOnly = plainText->isReadOnly();
        }
        if (!document)
            item.enabled = false;
        else if (action == "undo:")
            item.enabled = !readOnly && document->isUndoAvailable();
        else if (action == "redo:")
            item.enabled = !readOnly && document->isRedoAvailable();
        else if (action == "cut:")
            item.enabled = !readOnly && selection;
        else if (action == "copy:")
            item.enabled = selection;
        else if (action == "paste:")
            item.enabled = !readOnly && clipboardText;
        else
            item.enabled = !document->isEmpty();
        return item.enabled;
    }

    void performCommand(const CommandItem& item) override
    {
        const QByteArray& action = item.action;
        // An action that matches none of the names becomes selectAll, so respondsTo() must have
        // accepted the action before this is called.
        const char* slot = action == "undo:"  ? "undo"
                         : action == "redo:"  ? "redo"
                         : action == "cut:"   ? "cut"
                         : action == "copy:"  ? "copy"
                         : action == "paste:" ? "paste"
                                              : "selectAll";
        // Each editor class has these slots of the same names.
        QMetaObject::invokeMethod(m_editor.data(), slot);
    }

private:
    // Becomes null by itself when the editor is deleted, as this object outlives every dialog and
    // field it serves.
    QPointer<QWidget> m_editor;
};

TextEditing& textEditing()
{
    // One object serves every chain, so the editor set last counts for all of them.
    static TextEditing responder;
    return responder;
}

UndoCommands& undoCommands()
{
    // One object for all windows, so a manager set through setUndoManager() takes effect in each
    // of them at once.
    static UndoCommands responder;
    return responder;
}

// While a text editor has the focus, the keys that edit text are its own: no menu item or window
// binding takes them (Ctrl+Backspace deletes a word, never the selected files).
class EditingKeys final : public QObject {
public:
    using QObject::QObject;

    static bool isEditingKey(const QKeyEvent& event)
    {
        // Modifiers are not looked at here, so Ctrl+Left and Alt+Left count as editing keys just
        // as Left does. That is why the Alt+Left binding for goBack: does not leave the folder
        // while a name is being typed.
        switch (event.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            break;
        }
        // These are compared through the platform's standard bindings, which may give one
        // operation several keys.
        for (QKeySequence::StandardKey standard : {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut,
                                                   QKeySequence::Copy, QKeySequence::Paste, QKeySequence::SelectAll}) {
            if (event.matches(standard))
                return true;
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends ShortcutOverride before it looks for a matching shortcut, and accepting it
        // makes the key arrive as an ordinary key press instead. The filter sits on the
        // application and sees events for every object, hence the test that this one is meant for
        // the focus widget.
        if (event->type() == QEvent::ShortcutOverride && watched == QApplication::focusWidget()
            && TextEditing::editor(QApplication::focusWidget()) && isEditingKey(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    }
};

void forEachItem(QMenu& menu, const std::function<void(QAction&)>& visit)
{
    // Submenus are entered rather than visited, and separators and items without an action are
    // passed over. A hidden follower is reached through the item it follows, so work done on the
    // whole tree, such as connecting triggers or comparing keys, covers it too.
    for (QAction* item : menu.actions()) {
        if (QMenu* inner = item->menu())
            forEachItem(*inner, visit);
        else if (!item->isSeparator() && !CommandMenuItem::action(item).isEmpty())
            visit(*item);
        if (QAction* hidden = CommandMenuItem::hiddenFollower(item))
            visit(*hidden);
    }
}

// Qt does not fire the shortcut of a disabled action, so the greying that validate() did while a
// menu was open has to be undone when it closes.
void enableAll(QMenu& menu)
{
    // Keys reach every item; pressing one validates it then.
    forEachItem(menu, [](QAction& item) { item.setEnabled(true); });
}

// Whether an item of the menu tree has `keys` among its keys.
bool heldByItem(QMenu& menu, const QKeySequence& keys)
{
    // The walk cannot stop early, so the flag keeps the first match while the remaining items go
    // by.
    bool held = false;
    forEachItem(menu, [&](QAction& item) { held = held || item.shortcuts().contains(keys); });
    return held;
}

// The menu tree an item belongs to.
QMenu* rootOf(QAction& item)
{
    // Climbs as long as the next parent is a menu too. An item of Sort By goes from Sort By to
    // View to the root, whose parent is not a menu. This relies on submenu() making each menu a
    // child of the one around it; an item without a menu as parent gives null.
    QObject* menu = item.parent();
    while (menu && qobject_cast<QMenu*>(menu->parent()))
        menu = menu->parent();
    return qobject_cast<QMenu*>(menu);
}

} // namespace

QMenu* build()
{
    // The root has no parent, so the caller owns the tree. It serves only to hold the menus and is
    // not shown itself.
    auto* root = new QMenu;

    QMenu* app = submenu(*root, tr("Ve&llFiles"));
    system(*app, tr("About VellFiles"), "orderFrontStandardAboutPanel:");
    add(*app, {&VellFilesCommand::checkForUpdates(), nullptr, &VellFilesCommand::showSettings(), nullptr,
               &VellFilesCommand::emptyTrash(), nullptr});
    // A Linux desktop has no Services menu, nor hiding of applications.
    system(*app, tr("Quit VellFiles"), "terminate:", "q", command);

    QMenu* file = submenu(*root, tr("&File"));
    add(*file, {&VellFilesCommand::newWindow(), &VellFilesCommand::newWindowForTab(), &VellFilesCommand::newFolder(),
                &VellFilesCommand::newFile(), nullptr, &VellFilesCommand::openSelection(),
                &VellFilesCommand::openInTerminal(), &VellFilesCommand::askVellFiles(),
                &VellFilesCommand::showInFinder(), &VellFilesCommand::addToSidebar(), nullptr,
                &VellFilesCommand::toggleQuickLook(), &VellFilesCommand::renameSelection(),
                &VellFilesCommand::editTags(), &VellFilesCommand::compress(), &VellFilesCommand::extract(),
                &VellFilesCommand::duplicate(), &VellFilesCommand::copyToOtherPane(),
                &VellFilesCommand::moveToOtherPane(), nullptr, &VellFilesCommand::share(), nullptr,
                &VellFilesCommand::moveToTrash()});
    // Qt menus have no alternates: an item of its own, its keys those of the one before plus Alt.
    CommandMenuItem::setAlternate(add(*file, VellFilesCommand::deleteImmediately()), true);
    add(*file, VellFilesCommand::ejectVolume());
    file->addSeparator();
    system(*file, tr("Close Window"), "performClose:", "w", command);

    QMenu* edit = submenu(*root, tr("&Edit"));
    // TextEditing compares these action names exactly, so a name changed here or at Redo or Select
    // All must be changed there as well.
    system(*edit, tr("Undo"), "undo:", "z", command);
    system(*edit, tr("Redo"), "redo:", "z", shift | command);
    add(*edit, {&VellFilesCommand::showHistory(), nullptr, &VellFilesCommand::cut(), &VellFilesCommand::copy(),
                &VellFilesCommand::paste(), &VellFilesCommand::pasteAndMove()});
    system(*edit, tr("Select All"), "selectAll:", "a", command);
    edit->addSeparator();
    add(*edit, VellFilesCommand::copyPath());

    QMenu* view = submenu(*root, tr("&View"));
    for (BrowserViewMode mode : BrowserViewModes::ordered)
        add(*view, VellFilesCommand::view(mode));
    view->addSeparator();
    // The item is kept in a variable because the hidden follower is attached to it next.
    QAction* bigger = add(*view, VellFilesCommand::biggerIcons());
    // Hidden, yet answering Ctrl+= beside Ctrl++; the windows carry it for its keys.
    CommandMenuItem::setHiddenFollower(bigger, VellFilesCommand::biggerIconsAlias().menuItem(std::nullopt, nullptr,
                                                                                             true, view));
    add(*view, {&VellFilesCommand::smallerIcons(), &VellFilesCommand::showViewOptions(), nullptr});
    QMenu* sort = submenu(*view, tr("Sort By"));
    sort->menuAction()->setIcon(symbolIcon(QStringLiteral("arrow.up.arrow.down")));
    struct SortItem {
        const char* title;
        const char* key;
    };
    // The table holds untranslated titles, marked only so that the translation tools collect them;
    // tr() looks each one up while the menu is being built.
    static constexpr SortItem sortItems[] = {
        {QT_TRANSLATE_NOOP("MainMenu", "Name"), "1"},          {QT_TRANSLATE_NOOP("MainMenu", "Kind"), "2"},
        {QT_TRANSLATE_NOOP("MainMenu", "Date Modified"), "5"}, {QT_TRANSLATE_NOOP("MainMenu", "Date Created"), "6"},
        {QT_TRANSLATE_NOOP("MainMenu", "Size"), "7"},          {QT_TRANSLATE_NOOP("MainMenu", "Tags"), "3"},
    };
    // The tag is the row's place in the table and is what tells the six sortBy: items apart, so
    // moving a row changes the tag it sends. The key is independent of it: Date Modified is row 2,
    // so its tag is 2, while its key is 5.
    for (int tag = 0; tag < int(std::size(sortItems)); ++tag) {
        QAction* item =
            system(*sort, tr(sortItems[tag].title), "sortBy:", sortItems[tag].key, control | option | command);
        CommandMenuItem::setTag(item, tag);
    }
    view->addSeparator();
    add(*view, {&VellFilesCommand::toggleHiddenFiles(), &VellFilesCommand::toggleFoldersFirst(), nullptr,
                &VellFilesCommand::toggleDualPane(), &VellFilesCommand::focusOtherPane(),
                &VellFilesCommand::compareWithOtherPane(), nullptr, &VellFilesCommand::toggleSidebar(),
                &VellFilesCommand::toggleFolderTree(), &VellFilesCommand::toggleInspector(), nullptr,
                &VellFilesCommand::showCommandPalette(), &VellFilesCommand::focusSearch(),
                &VellFilesCommand::reloadFolder(), nullptr});
    system(*view, tr("Customize Toolbar…"), "customizeToolbar:", "", 0, "wrench.adjustable");
    system(*view, tr("Enter Full Screen"), "toggleFullScreen:", "f", control | command,
           "arrow.up.left.and.arrow.down.right");

    QMenu* go = submenu(*root, tr("&Go"));
    add(*go, {&VellFilesCommand::goBack(), &VellFilesCommand::goForward(), &VellFilesCommand::goToEnclosingFolder(),
              &VellFilesCommand::openDown(), nullptr, &VellFilesCommand::goRecents(), &VellFilesCommand::goHome(),
              &VellFilesCommand::goDesktop(), &VellFilesCommand::goDocuments(), &VellFilesCommand::goDownloads(),
              &VellFilesCommand::goApplications(), &VellFilesCommand::goTrash(), nullptr,
              &VellFilesCommand::goToFolder(), &VellFilesCommand::editLocation(),
              &VellFilesCommand::connectToServer()});

    QMenu* window = submenu(*root, tr("&Window"));
    system(*window, tr("Minimize"), "performMiniaturize:", "m", command);
    system(*window, tr("Zoom"), "performZoom:");
    window->addSeparator();
    add(*window, VellFilesCommand::toggleShelf());
    QMenu* workspaces = submenu(*window, tr("Workspaces"));
    workspaces->menuAction()->setIcon(symbolIcon(QStringLiteral("rectangle.stack")));
    // Attached before the two passes at the end of build(), which reach only the items and
    // submenus that exist by then.
    WorkspaceMenu::attach(*workspaces);
    window->addSeparator();
    system(*window, tr("Bring All to Front"), "arrangeInFront:");

    QMenu* help = submenu(*root, tr("&Help"));
    add(*help, {&VellFilesCommand::showWelcome(), &VellFilesCommand::showShortcuts(), nullptr,
                &VellFilesCommand::showPrivacyPolicy(), &VellFilesCommand::showTerms(),
                &VellFilesCommand::showAcknowledgements()});

    // Titles as built are what validation starts from; commands go through the dispatcher.
    forEachItem(*root, [](QAction& item) {
        // validate() overwrites an item's text with the title a responder gives, so the first
        // title is kept apart from the text.
        item.setProperty("vfTitle", item.text());
        // The item is sender and context at once, so the connection ends with it and the captured
        // reference cannot outlive it.
        QObject::connect(&item, &QAction::triggered, &item, [&item] { performKey(item); });
    });
    // The lambda calls itself through the std::function, which need only last until the loop below
    // is done: the connected slots capture the menu and not the function.
    const std::function<void(QMenu&)> watch = [&watch](QMenu& menu) {
        // validate() looks at the direct items of one menu, so each submenu needs a connection of
        // its own and is validated as it opens.
        QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] { validate(menu); });
        QObject::connect(&menu, &QMenu::aboutToHide, &menu, [&menu] { enableAll(menu); });
        for (QAction* item : menu.actions()) {
            if (QMenu* inner = item->menu())
                watch(*inner);
        }
    };
    for (QAction* item : root->actions()) {
        if (QMenu* top = item->menu())
            watch(*top);
    }
    return root;
}

QMenu& application()
{
    assertMainThread();
    // The initialiser runs once, on the first call, so the shortcut store gets the tree and the
    // key filter is installed a single time. The pointer is not deleted here, so the tree lasts as
    // long as the program.
    static QMenu* const menu = [] {
        QMenu* made = build();
        ServiceAssembly::shortcuts().install(*made);
        // Installed on the application, so it covers text fields in every window and dialog.
        qApp->installEventFilter(new EditingKeys(made));
        return made;
    }();
    return *menu;
}

const std::vector<SecondBinding>& secondBindings()
{
    // An id may have several rows, as goBack: has for Alt+Left and Backspace. Each id is looked up
    // as an object name in the menu tree, and performKey() takes the first row that fits, so order
    // matters if two rows ever share a key.
    static const std::vector<SecondBinding> bindings = {
        // In the Trash, Delete removes for good after asking, as the desktop's file managers do.
        {QStringLiteral("moveToTrash:"), QKeySequence(Qt::Key_Delete), false, "deleteImmediately:"},
        {QStringLiteral("deleteImmediately:"), QKeySequence(Qt::ShiftModifier | Qt::Key_Delete)},
        {QStringLiteral("renameSelection:"), QKeySequence(Qt::Key_F2)},
        {QStringLiteral("goBack:"), QKeySequence(Qt::AltModifier | Qt::Key_Left)},
        {QStringLiteral("goForward:"), QKeySequence(Qt::AltModifier | Qt::Key_Right)},
        {QStringLiteral("goToEnclosingFolder:"), QKeySequence(Qt::AltModifier | Qt::Key_Up)},
        // A list with filter text keeps the key for the filter.
        {QStringLiteral("goBack:"), QKeySequence(Qt::Key_Backspace), true},
        {QStringLiteral("toggleHiddenFiles:"), QKeySequence(Qt::ControlModifier | Qt::Key_H)},
        {QStringLiteral("toggleDualPane:"), QKeySequence(Qt::Key_F3)},
        // Copy to Other Pane holds F5 while it applies.
        {QStringLiteral("reloadFolder:"), QKeySequence(Qt::Key_F5)},
    };
    return bindings;
}

void install(BrowserTabGroup& group)
{
    // A second pass would add the extra keys again, and two enabled actions on one key in one
    // window are ambiguous to Qt, which then triggers neither.
    if (group.property(installedProperty).toBool())
        return;
    group.setProperty(installedProperty, true);
    // The same menu objects go into every group's bar, so enabled states, titles and check marks
    // are common to all windows. That is why they are worked out anew each time a menu opens.
    QMenu& root = application();
    for (QAction* item : root.actions()) {
        if (QMenu* top = item->menu())
            group.menuBar()->addMenu(top);
    }
    // A shortcut works only through a widget that carries its action. Hidden items are not shown
    // in a menu, so the group carries them.
    forEachItem(root, [&group](QAction& item) {
        if (CommandMenuItem::isHidden(&item))
            group.addAction(&item);
    });
    // The window's own key bindings give way to the menu's items of the same commands, whose
    // keys the user may change; two actions on one key would both be refused.
    WindowShortcuts& own = WindowShortcuts::install(group);
    const std::vector<const VellFilesCommand*>& commands = WindowShortcuts::commands();
    // Commands and actions are matched by position, and the loop stops at the shorter of the two
    // lists.
    for (std::size_t i = 0; i < commands.size() && i < own.actions().size(); ++i) {
        // A command with no item in the menus keeps its window binding, as nothing else would
        // answer its key.
        if (!root.findChild<QAction*>(commands[i]->id()))
            continue;
        QList<QKeySequence> keys = own.actions()[i]->shortcuts();
        // Only the command's own key is taken away; other keys on the same action stay with the
        // window.
        keys.removeAll(commands[i]->keySequence());
        own.actions()[i]->setShortcuts(keys);
    }
    // Guarded pointers, because the list is used again on later shortcut changes, when an action
    // may be gone.
    std::vector<std::pair<QPointer<QAction>, QKeySequence>> seconds;
    for (const SecondBinding& binding : secondBindings()) {
        QPointer<QAction> item = root.findChild<QAction*>(binding.id);
        if (!item)
            continue;
        auto* key = new QAction(&group);
        key->setObjectName(QStringLiteral("second:") + binding.id);
        key->setShortcut(binding.keys);
        // The key works only in the window that holds it, so the same binding in several open
        // groups does not clash.
        key->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(key, &QAction::triggered, &group, [item, listFocused = binding.listFocused, inTrash = binding.inTrash] {
            // The pane's list, icon grid or gallery strip: a view of files, never a text field.
            QWidget* focus = QApplication::focusWidget();
            const bool fileView = qobject_cast<FileOutlineView*>(focus) || qobject_cast<FileCollectionView*>(focus);
            if (!item || (listFocused && !fileView))
                return;
            // The Trash command is tried through the dispatcher directly. If it is refused, as
            // with Delete in an ordinary folder, the key goes on to its own command, and the beep
            // in perform() comes only if that one fails too.
            if (!inTrash.isEmpty()) {
                CommandItem trashed(inTrash);
                trashed.representedObject = QString::fromLatin1(PaneCommandAvailability::inTrashOnly);
                if (dispatcher().perform(trashed))
                    return;
            }
            perform(*item);
        });
        group.addAction(key);
        seconds.emplace_back(key, binding.keys);
    }
    // Two actions on one key would both be refused: a key a menu item holds stays the item's.
    const auto yieldToMenu = [seconds, menu = QPointer<QMenu>(&root)] {
        // F5 shows the effect: while Copy to Other Pane holds it, the extra key for reloadFolder:
        // is disabled, and performKey() passes F5 to Reload when the copy does not apply. If the
        // user gives the copy another key, the next run enables the extra key again.
        for (const auto& [key, keys] : seconds) {
            if (key)
                key->setEnabled(!menu || !heldByItem(*menu, keys));
        }
    };
    // Run once now, since the notification comes only with a later change.
    yieldToMenu();
    NotificationCenter::shared().observe(QString::fromLatin1(ShortcutStore::shortcutsChanged), &group,
                                         [yieldToMenu](const Notification&) { yieldToMenu(); });
    // F10 opens the menu bar, as on other Linux desktops' programs.
    auto* menuBarKey = new QAction(&group);
    menuBarKey->setObjectName(QStringLiteral("second:menuBar"));
    menuBarKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuBarKey->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(menuBarKey, &QAction::triggered, &group, [bar = QPointer<QMenuBar>(group.menuBar())] {
        // constFirst() needs a list that is not empty.
        if (bar && !bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().constFirst());
    });
    group.addAction(menuBarKey);
}

CommandDispatcher dispatcher(QWidget* window)
{
    // All of this runs when the dispatcher asks for the chain, not when dispatcher() is called, so
    // focus and active window are current. The guarded pointer turns null if the window is
    // destroyed, and the active window is used instead.
    return CommandDispatcher([window = QPointer<QWidget>(window)] {
        std::vector<CommandResponder*> chain;
        QWidget* focus = QApplication::focusWidget();
        // The active preview panel answers every command before the window behind it sees one.
        if (CommandResponder* panel = PreviewPanel::activeCommands()) {
            // A text field in the active window still comes before the panel, so that Copy or Undo
            // acts on the text being typed.
            if (QWidget* editor = TextEditing::editor(focus); editor && editor->window() == QApplication::activeWindow()) {
                textEditing().setEditor(editor);
                chain.push_back(&textEditing());
            }
            chain.push_back(panel);
            return chain;
        }
        QWidget* active = window ? window.data() : QApplication::activeWindow();
        // The editor joins only if it lies in the same top-level window as the target. Otherwise a
        // command meant for one window would edit text in another.
        if (QWidget* editor = TextEditing::editor(focus); editor && active && editor->window() == active->window()) {
            textEditing().setEditor(editor);
            chain.push_back(&textEditing());
        }
        // Where there is no browser window, or it is already closed, only the undo and application
        // responders follow.
        if (BrowserWindowController* controller = BrowserWindowController::of(active);
            controller && !controller->isClosed()) {
            for (CommandOwner owner : {CommandOwner::browser, CommandOwner::window, CommandOwner::split})
                chain.push_back(controller->commands().commandTarget(owner));
        }
        // Placed after the text editor, so a focused field is asked about undo: and redo: before
        // the application's undo manager is.
        chain.push_back(&undoCommands());
        // The cast gives null when the delegate is not a CommandResponder, so the last entry can
        // be null.
        chain.push_back(dynamic_cast<CommandResponder*>(ApplicationDelegate::current()));
        return chain;
    });
}

void setUndoManager(UndoManager* manager)
{
    undoCommands().setManager(manager);
}

void validate(QMenu& menu, QWidget* window)
{
    const CommandDispatcher chain = dispatcher(window);
    for (QAction* item : menu.actions()) {
        // Submenus are left for their own opening. Items without an action keep whatever state
        // they were given.
        if (item->menu() || item->isSeparator() || CommandMenuItem::action(item).isEmpty())
            continue;
        CommandItem asked = CommandMenuItem::commandItem(item);
        // An item with a target of its own bypasses the chain, and the target is asked to validate
        // only an action it responds to.
        if (CommandResponder* target = CommandMenuItem::target(item))
            asked.enabled = target->respondsTo(asked.action) && target->validateCommand(asked);
        else
            chain.validate(asked);
        item->setEnabled(asked.enabled);
        item->setText(asked.title);
        // An item becomes checkable the first time it is checked and stays so, which lets a later
        // pass clear the mark again.
        if (asked.checked || item->isCheckable()) {
            item->setCheckable(true);
            item->setChecked(asked.checked);
        }
    }
}

bool performKey(QAction& item, QWidget* window)
{
    CommandItem asked = CommandMenuItem::commandItem(&item);
    const CommandResponder* target = CommandMenuItem::target(&item);
    // An item without a target that validates is performed at once. One that does not validate, or
    // that has a target, first goes through the bindings below.
    if (!target && dispatcher(window).validate(asked))
        return perform(item, window);
    for (const SecondBinding& binding : secondBindings()) {
        // Rows that need a focused file list are passed over, because the focus is not tested on
        // this path.
        if (binding.listFocused || !item.shortcuts().contains(binding.keys))
            continue;
        QMenu* root = rootOf(item);
        // An item may hold the key of its own row, and must not yield to itself; the search then
        // goes on with the next row.
        if (QAction* yielded = root ? root->findChild<QAction*>(binding.id) : nullptr; yielded && yielded != &item)
            return perform(*yielded, window);
    }
    // No other command shares the key, so perform() decides, with a beep if the item is disabled.
    return perform(item, window);
}

bool perform(QAction& item, QWidget* window)
{
    const CommandItem asked = CommandMenuItem::commandItem(&item);
    bool performed = false;
    if (CommandResponder* target = CommandMenuItem::target(&item)) {
        // Validation may change the item it is given, so it works on a copy and the command is
        // performed with the request as first made.
        CommandItem checked = asked;
        performed = target->respondsTo(asked.action) && target->validateCommand(checked);
        if (performed)
            target->performCommand(asked);
    } else {
        performed = dispatcher(window).perform(asked);
    }
    // As an unanswered key does.
    if (!performed)
        QApplication::beep();
    return performed;
}

} // namespace vf::MainMenu
