/*
 * Checks how a terminal program is chosen and how a command line is built for it, without starting
 * a terminal. The first test builds fake programs and desktop entries in a temporary tree and
 * hands them to Terminals::find as an Environment, so the machine's own PATH and TERMINAL play no
 * part. The second passes ready-made terminal command lines to Terminals::running, which needs no
 * files. Both walk a table of cases, with nullopt standing for no usable terminal.
 */
#include "Desktop/Terminals.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace vf {
namespace {

// The terminal found over made-up PATH and applications folders, whatever this machine has.
TEST(Terminals, FindsTheChosenThenTheAlternativeThenTERMINALThenACommonTerminal)
{
    test::TempTree tree;
    const auto program = [&tree](const std::string& relative) {
        // The execute bit is what makes these files count as programs; bin/plain-file below is
        // written without this step, and a TERMINAL naming it is expected to be passed over.
        const std::string path = tree.file(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    const std::string alternative = program("alt/x-terminal-emulator");
    const std::string mine = program("bin/myterm");
    const std::string konsole = program("bin/konsole");
    const std::string xterm = program("bin/xterm");
    tree.file("bin/plain-file", "not a program");
    const std::string bin = tree.path("bin");
    // The alt folder is on the PATH only in the cases that use this value. The later cases search
    // bin alone, so x-terminal-emulator cannot be found there and the search goes on to TERMINAL
    // and the known ids.
    const std::string withAlternative = tree.path("alt") + ":" + bin;

    tree.file("user/applications/my-choice.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=myterm --here\n");
    tree.file("system/applications/org.kde.konsole.desktop", "[Desktop Entry]\nType=Application\nName=Konsole\nExec=konsole\n");
    tree.file("system/applications/debian-xterm.desktop", "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm -class UXTerm\n");
    // No kgx program is created, so this entry is installed but cannot run. It comes first in the
    // known ids, which makes konsole the expected result whenever the search gets that far.
    tree.file("system/applications/org.gnome.Console.desktop", "[Desktop Entry]\nType=Application\nName=Console\nExec=kgx\n");
    // Its Exec names a program that does exist, so only the Hidden line can explain why choosing
    // this entry falls through to the alternative.
    tree.file("system/applications/hidden.desktop", "[Desktop Entry]\nType=Application\nName=H\nExec=konsole\nHidden=true\n");
    const std::vector<std::string> folders {tree.path("user/applications"), tree.path("system/applications")};
    const QStringList known {QStringLiteral("org.gnome.Console"), QStringLiteral("org.kde.konsole"),
                             QStringLiteral("debian-xterm")};

    using Command = std::optional<std::vector<std::string>>;
    // The expected command holds the full path found on the PATH followed by the entry's own
    // arguments: "myterm --here" becomes the path of bin/myterm and "--here". With an empty known
    // list the result is nullopt even though konsole is in bin, because programs are not guessed
    // without an id.
    const struct {
        const char* what;
        QString chosen;
        std::string path;
        std::optional<std::string> terminal;
        QStringList known;
        Command command;
    } cases[] = {
        {"the user's choice first", QStringLiteral("my-choice"), withAlternative, "xterm", known,
         std::vector<std::string> {mine, "--here"}},
        {"a choice not installed: the alternative", QStringLiteral("gone"), withAlternative, "xterm", known,
         std::vector<std::string> {alternative}},
        {"a hidden choice: the alternative", QStringLiteral("hidden"), withAlternative, std::nullopt, known,
         std::vector<std::string> {alternative}},
        {"TERMINAL by name", {}, bin, "myterm", known, std::vector<std::string> {mine}},
        {"TERMINAL by path", {}, bin, xterm, known, std::vector<std::string> {xterm}},
        {"TERMINAL is one program, never a command line", {}, bin, "myterm; touch x", known,
         std::vector<std::string> {konsole}},
        {"TERMINAL not a program", {}, bin, "plain-file", known, std::vector<std::string> {konsole}},
        {"a common terminal whose program is missing is passed over", {}, bin, std::nullopt,
         {QStringLiteral("org.gnome.Console"), QStringLiteral("debian-xterm")},
         std::vector<std::string> {xterm, "-class", "UXTerm"}},
        {"nothing at all", {}, tree.path("empty"), "myterm", known, std::nullopt},
        {"no ids", {}, bin, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Terminals::Environment environment {c.path, c.terminal, folders};
        EXPECT_EQ(Terminals::find(c.chosen, c.known, environment), c.command);
    }
}

// A program runs in the terminal as arguments of its own after the terminal's option; a terminal
// that would split the program's line itself is not used for it.
TEST(Terminals, RunsAProgramAsArgumentsOfItsOwn)
{
    using Line = std::vector<std::string>;
    // The space, semicolon and quotes would change meaning if a shell or the terminal parsed the
    // line again, so the file name has to arrive as one unchanged element.
    const Line command {"/usr/bin/nano", "a b;'c'.txt"};
    const struct {
        Line terminal;
        std::optional<Line> line;
    } cases[] = {
        {{"/usr/bin/x-terminal-emulator"}, Line {"/usr/bin/x-terminal-emulator", "-e", "/usr/bin/nano", "a b;'c'.txt"}},
        {{"/usr/bin/konsole"}, Line {"/usr/bin/konsole", "-e", "/usr/bin/nano", "a b;'c'.txt"}},
        {{"/usr/bin/gnome-terminal"}, Line {"/usr/bin/gnome-terminal", "--", "/usr/bin/nano", "a b;'c'.txt"}},
        {{"/usr/bin/xfce4-terminal"}, Line {"/usr/bin/xfce4-terminal", "-x", "/usr/bin/nano", "a b;'c'.txt"}},
        {{"/usr/bin/kitty"}, Line {"/usr/bin/kitty", "/usr/bin/nano", "a b;'c'.txt"}},
        {{"/usr/bin/xterm", "-class", "UXTerm"},
         Line {"/usr/bin/xterm", "-class", "UXTerm", "-e", "/usr/bin/nano", "a b;'c'.txt"}},
        {{"/usr/bin/tilix"}, std::nullopt},
        {{"/usr/bin/lxterminal"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Calling front() on an empty vector is undefined, and the last case has an empty
        // terminal.
        SCOPED_TRACE(c.terminal.empty() ? "no terminal" : c.terminal.front());
        EXPECT_EQ(Terminals::running(c.terminal, command), c.line);
    }
}

} // namespace
} // namespace vf
