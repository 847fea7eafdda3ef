/*
 * Finds a terminal to start and builds the argument list that runs a program inside it. The search
 * tries the user's choice, the system alternative, the TERMINAL variable and then the known
 * entries, and stops at the first that resolves. The list it returns can then be given to the
 * second step, which recognises the terminal by its program name. Arguments stay separate strings
 * throughout, so spaces and quotes need no escaping.
 */
#include "Desktop/Terminals.h"

#include "Platform/DesktopEntry.h"
#include "Platform/MimeApplications.h"

#include <sys/stat.h>

#include <cstdlib>

namespace vf::Terminals {
namespace {

std::optional<std::vector<std::string>> fromEntry(const QString& id, const Environment& environment)
{
    // The id becomes a file name below: a slash could lead out of the applications folder, and a
    // leading dot would name a hidden or relative path.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const std::string file = id.toStdString() + ".desktop";
    for (const std::string& folder : environment.applicationFolders) {
        const std::string path = folder + "/" + file;
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // The first folder that has the id decides, as for every installed application.
        const std::optional<DesktopEntry> entry = DesktopEntry::read(path);
        // An entry that is hidden or whose program is absent ends the search here, so a copy in a
        // later folder does not come back in its place.
        if (!entry || entry->hidden)
            return std::nullopt;
        if (!entry->tryExec.isEmpty() && !ApplicationLaunch::resolve(entry->tryExec.toStdString(), environment.path))
            return std::nullopt;
        const auto lines = entry->commands({});
        if (!lines || lines->empty() || lines->front().empty())
            return std::nullopt;
        std::vector<std::string> command = lines->front();
        const std::optional<std::string> program = ApplicationLaunch::resolve(command.front(), environment.path);
        if (!program)
            return std::nullopt;
        command.front() = *program;
        return command;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> fromProgram(const std::string& name, const Environment& environment)
{
    // One program, never a command line to split: TERMINAL="x; y" names no program.
    if (const std::optional<std::string> program = ApplicationLaunch::resolve(name, environment.path))
        return std::vector {*program};
    return std::nullopt;
}

struct RunOption {
    const char* program;
    const char* option;   // "" when the program and its arguments simply follow
};

// Each takes the program and its arguments as arguments of their own after the option; the
// x-terminal-emulator alternative promises "-e" of every terminal it stands for.
constexpr RunOption kRunOptions[] = {
    {"x-terminal-emulator", "-e"}, {"konsole", "-e"}, {"gnome-terminal", "--"}, {"kgx", "-e"},
    {"xfce4-terminal", "-x"},      {"alacritty", "-e"}, {"kitty", ""},          {"xterm", "-e"},
    {"uxterm", "-e"},
};

} // namespace

std::optional<std::vector<std::string>> running(const std::vector<std::string>& terminal,
                                                const std::vector<std::string>& command)
{
    if (terminal.empty() || command.empty())
        return std::nullopt;
    const std::string& program = terminal.front();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const RunOption& known : kRunOptions) {
        if (name != known.program)
            continue;
        // The terminal's own arguments stay before the option. {"/usr/bin/xfce4-terminal"} with
        // {"vim", "a b"} gives {"/usr/bin/xfce4-terminal", "-x", "vim", "a b"}; kitty gets no
        // option between.
        std::vector<std::string> line = terminal;
        if (*known.option)
            line.emplace_back(known.option);
        line.insert(line.end(), command.begin(), command.end());
        return line;
    }
    return std::nullopt;
}

Environment Environment::current()
{
    const char* path = std::getenv("PATH");
    const char* terminal = std::getenv("TERMINAL");
    // An unset PATH gets the usual system folders, while an empty TERMINAL counts as unset.
    Environment environment {path ? path : "/usr/local/bin:/usr/bin:/bin",
                             terminal && *terminal ? std::optional<std::string>(terminal) : std::nullopt,
                             MimeApplications::Environment::current().applicationFolders()};
    return environment;
}

std::optional<std::vector<std::string>> find(const QString& chosen, const QStringList& known, const Environment& environment)
{
    if (auto command = fromEntry(chosen, environment))
        return command;
    if (auto command = fromProgram("x-terminal-emulator", environment))
        return command;
    // A TERMINAL that names no program is passed over, and the search goes on with the known
    // entries.
    if (environment.terminal) {
        if (auto command = fromProgram(*environment.terminal, environment))
            return command;
    }
    for (const QString& id : known) {
        if (auto command = fromEntry(id, environment))
            return command;
    }
    return std::nullopt;
}

} // namespace vf::Terminals
