#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class Prefs;

// Stand-in for the project actions of the developer subsystem: so far only the command file a
// terminal opens, which the server terminal needs.
namespace ProjectActions {

// Starts a program from its argument list; false when it could not be started.
using Launch = std::function<bool(const std::vector<std::string>& argv)>;

// The file name for a command file: letters, digits, spaces, ".", "_" and "-" kept, every other
// character a "-", then ".command".
std::string commandFileName(const QString& name);

// Writes the script as a command file (mode 0700, in a folder of its own, mode 0700, under
// `parent`) and runs it with /bin/sh in the terminal the preferences choose. False when the file
// was not written or no terminal could start it. Without `parent`, the user's runtime folder (or
// the temporary folder); without `launch`, the program is started for real.
QCoro::Task<bool> openCommandFile(QString name, std::string body, const Prefs& preferences,
                                  std::optional<std::string> parent = std::nullopt, Launch launch = {});

} // namespace ProjectActions
} // namespace vf
