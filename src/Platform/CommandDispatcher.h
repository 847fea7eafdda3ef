#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace vf {

// A command as a menu item, shortcut or button carries it: the action name ("goBack:") and what
// validation leaves on it.
struct CommandItem {
    CommandItem(QByteArray action = {}, int tag = 0) : action(std::move(action)), tag(tag) {}

    QByteArray action;
    int tag = 0;
    bool enabled = true;
    bool checked = false;
    QString title;
    // What tells apart commands that share one action (a container command's action word).
    QVariant representedObject;
};

// An object that performs commands by action name. Qt has no responder chain: the dispatcher asks
// a list of these in order, as the chain would.
class CommandResponder {
public:
    virtual ~CommandResponder() = default;
    virtual bool respondsTo(const QByteArray& action) const = 0;
    // Enables, checks or retitles the item as menu validation would; answers whether it is enabled.
    virtual bool validateCommand(CommandItem& item)
    {
        (void)item;
        return true;
    }
    virtual void performCommand(const CommandItem& item) = 0;
};

// Finds the responder of a command, validates it and performs it. Main thread only.
class CommandDispatcher {
public:
    // The responders to ask, first first (a focused text editor, the active pane, the window, the
    // application); asked again at every question, since focus and windows change.
    using Chain = std::function<std::vector<CommandResponder*>()>;

    explicit CommandDispatcher(Chain chain);

    // The first responder of the chain that performs `action`; none when no one does.
    CommandResponder* target(const QByteArray& action) const;
    // Disabled without a target; otherwise the target's validation. Sets `item.enabled`.
    bool validate(CommandItem& item) const;
    // Validates again (a shortcut may fire with a stale enabled state) and performs when enabled;
    // answers whether it performed.
    bool perform(CommandItem item) const;

private:
    Chain m_chain;
};

} // namespace vf
