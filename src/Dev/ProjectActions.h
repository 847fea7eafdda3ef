#pragma once

#include "Dev/ProjectInfo.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

namespace vf {

class Prefs;

// What the user can do with a project: run its scripts (and any shell the program opens for
// them) in their own terminal through self-deleting command files.
namespace ProjectActions {

// Main thread. Runs the script in the user's terminal, in a window titled after the project (or
// the script's folder) and the script; false when nothing was handed to a terminal.
QCoro::Task<bool> runInTerminal(ProjectScript script, std::optional<QString> projectName, const Prefs& preferences);

// The self-deleting script that runs `script` from its folder and then leaves the user at a login
// shell there. `shell` is what stands in when SHELL is unset or empty.
std::string commandFile(const ProjectScript& script, const std::string& shell);
std::string commandFile(const ProjectScript& script);

// The user's login shell from the password database, or /bin/sh when it is missing or not a plain
// path that can sit inside a double-quoted shell word.
std::string loginShell();

// Main thread. Writes `body` unchanged as `sanitize(name)` + ".command", mode 0700, alone in a
// fresh folder of the private scripts folder, and starts the terminal the preferences choose
// with "/bin/sh" and the file as arguments of their own. False when the scripts folder is not
// ours and private, the file could not be written, or no terminal could be started; a file
// without a terminal is left to a later sweep.
QCoro::Task<bool> openCommandFile(QString name, std::string body, const Prefs& preferences);

// Removes every entry of the folder last changed over an hour ago, with all it holds, never
// following a link. Never fails.
void removeStaleCommandFiles(const URL& folder);

// A file name from a title: folded to ASCII, every other character a "-", runs of "-" joined,
// spaces, "." and "-" trimmed from the ends; "VellFiles" when nothing is left; at most 80
// characters.
QString sanitize(const QString& name);

} // namespace ProjectActions
} // namespace vf
