/*
 * Binds command records to window-wide keys through one object per tab group, which is a child of
 * the group and ends with it. A key press triggers the command's action, which leads to `perform`.
 * That builds a dispatcher over at most one responder, chosen at that moment, so the same action
 * follows the group as its current window changes. A command nobody answers ends in a beep.
 */
#include "App/WindowShortcuts.h"

#include "Platform/CommandDispatcher.h"
#include "PreviewingView/PreviewPanel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>

namespace vf {

const VellFilesCommand& WindowShortcuts::closeWindow()
{
    // Made on the first call, so its title is translated then and stays as it is.
    static const VellFilesCommand command(QCoreApplication::translate("VellFilesCommand", "Close Window"),
                                          "performClose:", CommandOwner::window, QStringLiteral("w"),
                                          VellFilesCommand::command, std::nullopt);
    return command;
}

const std::vector<const VellFilesCommand*>& WindowShortcuts::commands()
{
    // Holds addresses of records that live until the program ends; the actions' handlers rely on
    // that.
    static const std::vector<const VellFilesCommand*> bound = {
        &VellFilesCommand::newWindow(),      &VellFilesCommand::newWindowForTab(),
        &VellFilesCommand::goBack(),         &VellFilesCommand::goForward(),
        &VellFilesCommand::goToEnclosingFolder(),
        &VellFilesCommand::goHome(),         &VellFilesCommand::goDesktop(),
        &VellFilesCommand::goDocuments(),    &VellFilesCommand::goDownloads(),
        &VellFilesCommand::goApplications(), &closeWindow(),
    };
    return bound;
}

QList<QKeySequence> WindowShortcuts::linuxKeys(const VellFilesCommand& command)
{
    // Commands are told apart by address, so this matches the registry's own record and not a copy
    // of it.
    if (&command == &VellFilesCommand::goHome())
        return {QKeySequence(Qt::AltModifier | Qt::Key_Home)};
    return {};
}

WindowShortcuts& WindowShortcuts::install(BrowserTabGroup& group)
{
    // The group's direct children are the only record of an earlier call, so repeated calls bind
    // no key twice.
    if (auto* installed = group.findChild<WindowShortcuts*>(QString(), Qt::FindDirectChildrenOnly))
        return *installed;
    return *new WindowShortcuts(group);
}

WindowShortcuts::WindowShortcuts(BrowserTabGroup& group)
    : QObject(&group)
    , m_group(group)
{
    for (const VellFilesCommand* command : commands()) {
        auto* action = new QAction(command->title(), this);
        action->setObjectName(command->id());
        // The command's own key goes first because Qt treats the first shortcut as the primary
        // one, which is what it displays. Go Home thus keeps its default and also answers
        // Alt+Home.
        QList<QKeySequence> keys {command->keySequence()};
        keys += linuxKeys(*command);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, command] { perform(*command); });
        group.addAction(action);
        m_actions.push_back(action);
    }
}

bool WindowShortcuts::perform(const VellFilesCommand& command)
{
    BrowserWindowController* controller = BrowserWindowController::of(&m_group);
    // An active preview panel takes the command instead of the window, not before it: if the panel
    // declines, the window is not asked. With no panel and a missing or closed controller the
    // chain stays empty and the command fails.
    const CommandDispatcher dispatcher([controller, owner = command.owner()] {
        std::vector<CommandResponder*> chain;
        if (CommandResponder* panel = PreviewPanel::activeCommands())
            chain.push_back(panel);
        else if (controller && !controller->isClosed())
            chain.push_back(controller->commands().commandTarget(owner));
        return chain;
    });
    // As an unanswered key equivalent does.
    if (dispatcher.perform(command.item()))
        return true;
    QApplication::beep();
    return false;
}

} // namespace vf
