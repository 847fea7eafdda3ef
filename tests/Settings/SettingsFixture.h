/*
 * Gives the settings tests a preference store in a temporary folder and the objects a settings
 * pane is built from, and records what is posted or called. The constructor fills a small menu and
 * then installs the shortcut store on it, so every item must be added before that call. parts()
 * hands out pointers into the fixture and callbacks, so whatever is built from them must not
 * outlive it.
 */
#pragma once

#include "Commands/CommandMenuItem.h"
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Settings/GeneralSettings.h"
#include "Settings/Updates.h"
#include "TestSupport/TempTree.h"
#include "Theme/ThemeAppearance.h"

#include <QAction>
#include <QMenu>
#include <QObject>

#include <memory>
#include <vector>

namespace vf::test {

// A store of its own, the notices it posts, and the General pane's parts over it; the quick
// search calls are recorded.
class SettingsFixture {
public:
    SettingsFixture()
    {
        // Connected before the menu is installed, so a notice posted during the installation would
        // be recorded as well. The receiver is the context object: the connection ends with it.
        QObject::connect(&prefs.notifications(), &NotificationCenter::posted, &receiver,
                         [this](const Notification& n) { posted.push_back(n.name); });
        QMenu* app = submenu(QStringLiteral("VellFiles"));
        system(*app, QStringLiteral("Quit VellFiles"), "terminate:", QStringLiteral("q"), VellFilesCommand::command);
        QMenu* file = submenu(QStringLiteral("&File"));
        for (const VellFilesCommand* row : {&VellFilesCommand::newFolder(), &VellFilesCommand::newFile(),
                                            &VellFilesCommand::openInTerminal(), &VellFilesCommand::getInfo()})
            file->addAction(row->menuItem(std::nullopt, nullptr, true, file));
        QMenu* edit = submenu(QStringLiteral("Edit"));
        system(*edit, QStringLiteral("Undo"), "undo:", QStringLiteral("z"), VellFilesCommand::command);
        // An item the desktop's toolkit adds, which is no command of the program.
        system(*edit, QStringLiteral("Character Viewer"), QByteArray(), QStringLiteral("e"),
               VellFilesCommand::control | VellFilesCommand::command);
        shortcuts.install(menu);
    }

    GeneralSettings::Parts parts()
    {
        GeneralSettings::Parts made;
        made.preferences = &prefs;
        made.theme = &theme;
        made.updates = &updates;
        made.quickSearch = [this](bool on) { quickSearchCalls.push_back(on); };
        // One command has a key text; every other id gets an empty string, which stands for no
        // shortcut.
        made.shortcut = [](const QString& id) {
            return id == QLatin1String("toggleHiddenFiles:") ? QStringLiteral("Ctrl+Shift+.") : QString();
        };
        made.shortcuts = &shortcuts;
        return made;
    }

    QMenu* submenu(const QString& title)
    {
        // addMenu() does not take ownership, so the parent given here is what deletes the submenu.
        auto* made = new QMenu(title, &menu);
        menu.addMenu(made);
        return made;
    }
    static void system(QMenu& into, const QString& title, const QByteArray& action, const QString& key,
                       VellFilesCommand::Modifiers modifiers)
    {
        auto* item = new QAction(title, &into);
        CommandMenuItem::setAction(item, action);
        CommandMenuItem::setKeyEquivalent(item, key, modifiers);
        into.addAction(item);
    }

    TempTree tree;
    // Members are built in the order they are declared: the suite is a path in the tree, the
    // preferences open the suite, and the shortcuts further down use the preferences. Reordering
    // them would use a member before it exists.
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    ThemeAppearance theme;
    Updates updates;
    QObject receiver;
    std::vector<QString> posted;
    std::vector<bool> quickSearchCalls;
    QMenu menu;
    ShortcutStore shortcuts {prefs.defaults(), prefs.notifications()};
};

} // namespace vf::test
