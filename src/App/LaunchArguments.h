#pragma once

#include "Platform/URL.h"

#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vf::LaunchArguments {

// The option asking to show the named items selected in their folders, as other file managers
// spell it.
inline constexpr std::string_view selectOption = "--select";
// The launcher's actions: the quick search (with the rest of the line as its text), one new
// window, the recent files.
inline constexpr std::string_view searchOption = "--search";
inline constexpr std::string_view searchShortOption = "-s";
inline constexpr std::string_view newWindowOption = "--new-window";
inline constexpr std::string_view recentsOption = "--recents";
// The option the session bus starts the program with for the desktop's "show in folder" service.
inline constexpr std::string_view fileManagerServiceOption = "--file-manager-service";
// The option the session bus starts the program with for the desktop's search.
inline constexpr std::string_view searchProviderOption = "--search-provider";
// A restart's new start: it waits for the process it replaces (the next argument) to end first.
inline constexpr std::string_view waitForPidOption = "--wait-for-pid";

struct Parsed {
    // The files and folders to open, in order, as absolute paths of bytes; a folder named with a
    // trailing "/" (or ending in "." or "..") is marked as a folder.
    std::vector<URL> files;
    // The program's own addresses ("vellfiles://open?path=…"), in order, as given.
    std::vector<std::string> addresses;
    // The arguments that were taken, as given (options left out), for handing to the running
    // program with the current folder.
    std::vector<std::string> taken;
    // "--select" was given: the files are to be shown selected rather than opened.
    bool reveal = false;
    // What a launcher action asks instead of opening anything.
    enum class Action { none, search, newWindow, recents };
    Action action = Action::none;
    // The quick search's text: the arguments after "--search", joined by spaces.
    std::string searchText;
    // Started by the session bus for its FileManager1 name: the name is asked for at once.
    bool fileManagerService = false;
    // Started by the session bus for the desktop's search: its name is asked for at once.
    bool searchProvider = false;
    // The process this start replaces, which it waits for.
    std::optional<int> waitForPid;
    // What was not taken, one line each, for the terminal.
    QStringList skipped;
};

// The command line after the program's name: paths (a relative one is taken against
// `currentFolder`), file: URLs and the program's own addresses. Arguments starting with "-" are
// options ("--select" only); after "--", or when `options` is false, every argument is a path.
Parsed parse(std::span<const std::string_view> arguments, std::string_view currentFolder, bool options = true);
// The same for main()'s arguments, against the process's current folder.
Parsed parse(int argc, char** argv);
// The process's current folder; "/" when it cannot be read.
std::string currentFolder();
// True for an address of the program's own scheme, "vellfiles:" in any case.
bool isOwnAddress(std::string_view argument);

// The local path of a file: URL, its percent escapes decoded to bytes; none for another host, a
// path that is not absolute or one holding NUL.
std::optional<std::string> pathOfFileURL(std::string_view url);
// True when the argument is an address with a scheme ("file:", "sftp:", "vellfiles:").
bool hasScheme(std::string_view argument);

} // namespace vf::LaunchArguments
