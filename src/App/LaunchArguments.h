#pragma once

#include "Platform/URL.h"

#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vf::LaunchArguments {

struct Parsed {
    // The files and folders to open, in order, as absolute paths of bytes; a folder named with a
    // trailing "/" (or ending in "." or "..") is marked as a folder.
    std::vector<URL> files;
    // What was not taken, one line each, for the terminal.
    QStringList skipped;
};

// The command line after the program's name: paths (a relative one is taken against
// `currentFolder`) and file: URLs. Arguments starting with "-" are options, none known yet; after
// "--" every argument is a path.
Parsed parse(std::span<const std::string_view> arguments, std::string_view currentFolder);
// The same for main()'s arguments, against the process's current folder.
Parsed parse(int argc, char** argv);

// The local path of a file: URL, its percent escapes decoded to bytes; none for another host, a
// path that is not absolute or one holding NUL.
std::optional<std::string> pathOfFileURL(std::string_view url);
// True when the argument is an address with a scheme ("file:", "sftp:", "vellfiles:").
bool hasScheme(std::string_view argument);

} // namespace vf::LaunchArguments
