/*
 * Sorts a command line into a Parsed in one pass from left to right: each argument is an option,
 * an option's value, search text, an address, a file: URL or a path. Nothing stops the pass; what
 * cannot be used becomes a line in `skipped`. The order of the checks decides what an argument
 * means, since the first that fits takes it. The parse runs twice for a request that is handed
 * over: the running program parses `taken` again with options off, against the folder sent along,
 * so `taken` keeps the arguments unresolved.
 */
#include "App/LaunchArguments.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <memory>

#include <unistd.h>

namespace vf::LaunchArguments {

namespace {

// Compares bytes, so "FILE:/a" starts with "file:". The casts are needed because tolower() is
// undefined for a negative char, which a UTF-8 byte above 127 can be.
bool startsWithCaseless(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
           && std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
              });
}

// A "/" at the end, or a last component "." or "..", names a folder.
bool namesFolder(std::string_view path)
{
    // The text alone decides and the disk is not asked: "/a/docs/" and "/a/docs/.." name folders,
    // "/a/docs" and "/a/docs.." do not.
    return path.ends_with('/') || path == "." || path == ".." || path.ends_with("/.") || path.ends_with("/..");
}

QString shown(std::string_view argument)
{
    return displayString(argument);
}

// A process id as given: decimal digits only, above 0.
std::optional<int> processNumber(std::string_view argument)
{
    int number = 0;
    const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), number);
    // from_chars stops at the first character that is no digit, so the end check refuses "12a". A
    // number too large for int sets the error, and "-5" parses but fails the last test.
    if (error != std::errc() || end != argument.data() + argument.size() || number <= 0)
        return std::nullopt;
    return number;
}

} // namespace

// What stands before the first colon decides. "notes:1" therefore counts as an address, and a file
// of that name has to be given as "./notes:1"; "a/b:c" is a path because of its slash.
bool hasScheme(std::string_view argument)
{
    // RFC 3986: a letter, then letters, digits, "+", "-" or "."; then ":".
    const std::size_t colon = argument.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(argument[0])))
        return false;
    return std::ranges::all_of(argument.substr(0, colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

std::optional<std::string> pathOfFileURL(std::string_view url)
{
    if (!startsWithCaseless(url, "file:"))
        return std::nullopt;
    std::string_view rest = url.substr(5);
    // A query or fragment is not part of the path; a "#" or "?" in a name comes escaped.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        // The length check turns the prefix test into a whole match; without it
        // "localhost.example" would pass as this machine.
        if (!host.empty() && !(host.size() == 9 && startsWithCaseless(host, "localhost")))
            return std::nullopt;
        // A host with no path after it. Returning here also keeps npos out of remove_prefix(),
        // which must not be given more than the view holds.
        if (slash == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/'))
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must lie inside the text. An escape that is cut short or not hexadecimal
        // keeps its "%" as a plain character, so "/50%" stays "/50%".
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int high = hexDigitValue(rest[i + 1]);
            const int low = hexDigitValue(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                // One escape gives one byte: "%C3" is 12 * 16 + 3 = 195, the first byte of a UTF-8
                // pair. The bytes are not checked as text, since a file name may hold others.
                path.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        path.push_back(rest[i]);
    }
    // Tested after decoding, because "%00" becomes a NUL only there, and system calls would end
    // the path at it.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

bool isOwnAddress(std::string_view argument)
{
    return startsWithCaseless(argument, "vellfiles:");
}

Parsed parse(std::span<const std::string_view> arguments, std::string_view currentFolder, bool options)
{
    Parsed parsed;
    // With options off, "--" and "-x" are names like others, which lets names that followed "--"
    // on the first command line survive the second parse.
    bool optionsEnded = !options;
    bool pidNext = false;
    for (const std::string_view argument : arguments) {
        // The value is taken before the other checks, so even an empty argument or "--" after the
        // option is read as the process number, and refused.
        if (pidNext) {
            pidNext = false;
            parsed.waitForPid = processNumber(argument);
            if (!parsed.waitForPid)
                parsed.skipped << QCoreApplication::translate("LaunchArguments", "“%1” is not a process number.")
                                      .arg(shown(argument));
            continue;
        }
        // Joined to the current folder, an empty argument would name that folder itself.
        if (argument.empty())
            continue;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument == selectOption) {
            parsed.reveal = true;
            continue;
        }
        // Stands before the launcher actions and the unknown option check, so "--search --recents"
        // searches for "--recents".
        if (parsed.action == Parsed::Action::search) {
            // The rest of the line is what to search for, whatever it looks like.
            if (!parsed.searchText.empty())
                parsed.searchText += ' ';
            parsed.searchText += argument;
            continue;
        }
        if (!optionsEnded && (argument == searchOption || argument == searchShortOption)) {
            parsed.action = Parsed::Action::search;
            continue;
        }
        // There is one action, so a later one replaces this: "--new-window --recents" asks for the
        // recent files.
        if (!optionsEnded && argument == newWindowOption) {
            parsed.action = Parsed::Action::newWindow;
            continue;
        }
        if (!optionsEnded && argument == recentsOption) {
            parsed.action = Parsed::Action::recents;
            continue;
        }
        if (!optionsEnded && argument == fileManagerServiceOption) {
            parsed.fileManagerService = true;
            continue;
        }
        if (!optionsEnded && argument == searchProviderOption) {
            parsed.searchProvider = true;
            continue;
        }
        if (!optionsEnded && argument == waitForPidOption) {
            pidNext = true;
            continue;
        }
        // A lone "-" is left to be a file name.
        if (!optionsEnded && argument.starts_with('-') && argument != "-") {
            parsed.skipped << QCoreApplication::translate("LaunchArguments", "Unknown option “%1”.").arg(shown(argument));
            continue;
        }
        std::string path;
        // Must come before the general scheme check, where pathOfFileURL() would refuse the
        // address for not being a file: URL.
        if (!argument.starts_with('/') && isOwnAddress(argument)) {
            parsed.addresses.emplace_back(argument);
            parsed.taken.emplace_back(argument);
            continue;
        }
        if (!argument.starts_with('/') && hasScheme(argument)) {
            std::optional<std::string> local = pathOfFileURL(argument);
            if (!local) {
                parsed.skipped << QCoreApplication::translate("LaunchArguments", "“%1” is not a local file or folder.")
                                      .arg(shown(argument));
                continue;
            }
            path = std::move(*local);
        } else if (argument.starts_with('/')) {
            path = argument;
        } else {
            path = std::string(currentFolder) + "/" + std::string(argument);
        }
        // Decided from the path before lexicalPath() works on it, as the ending is what tells.
        const bool folder = namesFolder(path);
        parsed.files.push_back(URL::fileURL(URL::lexicalPath(path), folder));
        parsed.taken.emplace_back(argument);
    }
    // The option was the last argument, so no value came.
    if (pidNext)
        parsed.skipped << QCoreApplication::translate("LaunchArguments", "“%1” needs a process number.")
                              .arg(shown(waitForPidOption));
    return parsed;
}

std::string currentFolder()
{
    // Given no buffer, getcwd() allocates one with malloc(), so it must go back through free(). It
    // returns null when the folder was removed, for example.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

Parsed parse(int argc, char** argv)
{
    // The views point into argv, which outlives the call; Parsed holds copies.
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return parse(arguments, currentFolder());
}

} // namespace vf::LaunchArguments
