#pragma once

#include "Toolbar/Toolbar.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

namespace vf {

class Prefs;
class VellFilesCommand;

// What decides a browser window's toolbar: its default items, the commands offered as buttons,
// the items it may hold, a saved layout reconciled with those, the short labels of command
// buttons, and the saving of the user's layout and display mode in the preferences ("toolbarItems",
// "toolbarDisplayMode"). One per window, kept as long as the window lives. Main thread only.
class BrowserToolbar final {
public:
    // The items the window makes itself.
    static constexpr char pathBar[] = "pathBar";
    static constexpr char search[] = "search";
    static constexpr char viewMode[] = "viewMode";
    static constexpr char sidebarMode[] = "sidebarMode";
    static constexpr char dualPane[] = "dualPane";
    static constexpr char share[] = "share";
    static constexpr char transfers[] = "transfers";
    static constexpr char back[] = "back";
    static constexpr char forward[] = "forward";
    // A command button is this followed by the command's id.
    static constexpr char commandPrefix[] = "command.";
    // Longer saved layouts are not trusted.
    static constexpr int maximumSavedItems = 64;

    // The 15 default items in order.
    static const QStringList& defaults();
    // The registry commands offered as buttons, in order.
    static const std::vector<const VellFilesCommand*>& commands();
    // The defaults, then the command buttons not among them, then the space.
    static const QStringList& allowed();
    // The identifier of a command's button.
    static QString identifier(const VellFilesCommand& command);
    // The offered command whose button has the identifier; none when no command has.
    static const VellFilesCommand* command(const QString& identifier);
    // The short label of a command button: "Copy To", "Move To", "Sync" and "Connect" for the
    // pane and server commands, the command's title for the others.
    static QString label(const VellFilesCommand& command);
    // A saved layout kept to what is allowed: none (the defaults) without one, with more than
    // 64 entries or with nothing allowed in it; spaces may repeat, every other item counts once.
    static std::optional<QStringList> layout(const std::optional<QStringList>& saved);

    // Lets the user customise the toolbar, shows it in the display mode and layout the
    // preferences saved, puts it at the top of `window`, and saves every later change.
    BrowserToolbar(Toolbar& toolbar, Prefs& preferences, QWidget* window);
    // Ends the saving.
    ~BrowserToolbar();
    BrowserToolbar(const BrowserToolbar&) = delete;
    BrowserToolbar& operator=(const BrowserToolbar&) = delete;

private:
    // The two observations: item identifiers and display mode.
    std::vector<QMetaObject::Connection> m_observations;
};

} // namespace vf
