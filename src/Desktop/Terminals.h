#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// Finding the user's terminal: the command that starts it, as an argument list that no shell
// reads. Blocking (it looks at the disk): own threads.
namespace vf::Terminals {

// Where the terminal is looked for.
struct Environment {
    std::string path;                  // PATH
    std::optional<std::string> terminal;   // TERMINAL
    std::vector<std::string> applicationFolders;   // the XDG "applications" folders, in the order they count

    // From the process's environment.
    static Environment current();
};

// The command of the first terminal found: the installed entry of `chosen` (a desktop-file id,
// the user's choice), the system's x-terminal-emulator, the program named by TERMINAL, then the
// installed entry of the first of `known` whose program is there. Its program is an absolute
// path. None when there is no terminal.
std::optional<std::vector<std::string>> find(const QString& chosen, const QStringList& known,
                                             const Environment& environment = Environment::current());

// The command that runs `command` (a program and its arguments) in the terminal that `terminal`
// starts: the terminal's option that takes a program and its arguments as arguments of their own,
// then the command. None for a terminal that reads the program as one line to split, where a
// name holding spaces or quotes would not arrive as it is.
std::optional<std::vector<std::string>> running(const std::vector<std::string>& terminal,
                                                const std::vector<std::string>& command);

} // namespace vf::Terminals
