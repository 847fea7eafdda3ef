#pragma once

#include "Records/Workspace.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vf {

class Prefs;

// The named workspaces of the application (saved arrangements of a window's tabs and panes),
// kept as one JSON array in the preferences' defaults under "workspaces", sorted by name. What
// needs windows (opening one, saving a window's tabs, the prompts, the windows that belong to a
// workspace) is the windows' side: the program's own object overrides it, and here it does
// nothing. Main thread only.
class Workspaces {
public:
    enum class RenameResult { renamed, nameInUse, notRenamed };

    // What the texts need of the rest of the program; absent functions find no server and take a
    // path's UTF-8 as its bytes.
    struct Names {
        // The name of the saved server whose copy tree has exactly this folder as its top.
        std::function<std::optional<QString>(const QString& path)> serverAt;
        // A stored path's bytes; none for a text that stands for no path.
        std::function<std::optional<std::string>(const QString& path)> pathBytes;
    };

    static inline const QString defaultsKey = QStringLiteral("workspaces");
    // A stored value that is no JSON array is kept here before the list is written over it.
    static inline const QString unreadableKey = QStringLiteral("workspaces.unreadable");
    static constexpr char workspacesChanged[] = "VellFilesWorkspacesChanged";
    // `list` shows this many folders, then how many more there are.
    static constexpr qsizetype listedFolders = 5;

    explicit Workspaces(Prefs& preferences, Names names = {});
    virtual ~Workspaces();
    Workspaces(const Workspaces&) = delete;
    Workspaces& operator=(const Workspaces&) = delete;

    Prefs& preferences() const noexcept { return m_preferences; }

    // The stored workspaces, in their stored order. A record that does not read is left out
    // (and kept as it is by the next write).
    virtual std::vector<Workspace> all() const;
    // Stores the list sorted by name (numbers by value, case ignored; equal names keep their
    // order), keeping the records that did not read, then posts workspacesChanged.
    void setAll(std::vector<Workspace> workspaces);
    // When the stored value is no JSON array (edited by hand, written by another program), moves
    // it under unreadableKey, or that key with "-2", "-3", … when taken, and returns the key it
    // went to, so that one notice can say where it is; none when the value reads.
    std::optional<QString> setUnreadableAside();
    // The workspace of exactly that name, else the first of that name ignoring case.
    std::optional<Workspace> named(const QString& name) const;
    // Stores the workspace in place of one of exactly the same name.
    void save(const Workspace& workspace);
    // Renames the workspace of exactly that name to the trimmed new name; its open windows follow.
    RenameResult rename(const QString& name, const QString& newName);
    // Removes the workspaces of exactly that name; its open windows stay, no longer members.
    void deleteWorkspace(const QString& name);

    // The tooltip: a line per tab with its folders' names, then when it was saved.
    QString help(const Workspace& workspace) const;
    // "3 tabs · Dual Pane".
    static QString summary(const Workspace& workspace);
    // The first folders as tilde paths, a line each, then "and 2 more".
    QString list(const QStringList& paths) const;

    // Opens the workspace's windows, or brings them forward; `from` may be none.
    virtual void open(const Workspace& workspace, QWidget* from) { static_cast<void>(workspace), static_cast<void>(from); }
    // Saves the window's tabs again as the named workspace.
    virtual void update(const QString& name, QWidget* from) { static_cast<void>(name), static_cast<void>(from); }
    // Asks for a name and saves the window's tabs under it.
    virtual void saveCurrent(QWidget* from) { static_cast<void>(from); }
    virtual void askToRename(const QString& name, QWidget* in) { static_cast<void>(name), static_cast<void>(in); }
    virtual void confirmDelete(const QString& name, QWidget* in) { static_cast<void>(name), static_cast<void>(in); }

protected:
    // The open windows of the workspace `name` now belong to `newName`, or to none.
    virtual void membersRenamed(const QString& name, const std::optional<QString>& newName)
    {
        static_cast<void>(name), static_cast<void>(newName);
    }

private:
    std::string bytesOf(const QString& path) const;

    Prefs& m_preferences;
    Names m_names;
};

} // namespace vf
