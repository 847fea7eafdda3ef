#pragma once

#include "Commands/VellFilesCommand.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <vector>

class QAction;

namespace vf {

class BrowserTabGroup;

// The keys of a tab group's commands. A command performs for the group's current window, by
// the object its owner names there, and only when that object's validation enables it.
// Main thread only.
class WindowShortcuts final : public QObject {
    Q_OBJECT
public:
    // Close Window: closes the tab, and the group with its last tab. A standard command, so it
    // is no row of the registry.
    static const VellFilesCommand& closeWindow();
    // The commands bound to keys.
    static const std::vector<const VellFilesCommand*>& commands();
    // The keys a Linux desktop habitually gives a command besides its own: shown in no menu and
    // never stored.
    static QList<QKeySequence> linuxKeys(const VellFilesCommand& command);

    // The group's keys, bound on the first call.
    static WindowShortcuts& install(BrowserTabGroup& group);

    // One action per command, in the order of `commands()`.
    const std::vector<QAction*>& actions() const noexcept { return m_actions; }
    // Performs `command` for the group's current window; false, with a beep, when nothing
    // performs it or its validation disables it.
    bool perform(const VellFilesCommand& command);

private:
    explicit WindowShortcuts(BrowserTabGroup& group);

    BrowserTabGroup& m_group;
    std::vector<QAction*> m_actions;
};

} // namespace vf
