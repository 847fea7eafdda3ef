/*
 * Runs dpkg-query and apt-cache, reads their text into maps, and orders Debian version strings.
 * The query functions return at once when nothing is asked; otherwise they build an argument list,
 * run() hands back the tool's output or none, and lines() cuts it into views. Those views point
 * into the output string, so results are copied out of it. compareVersions starts no process: it
 * splits both strings with parse and compares the pieces with compareParts.
 */
#include "AppUpdates/DebianPackages.h"

#include "ArchiveClient/ProcessRunner.h"
#include "Platform/DesktopEntry.h"
#include "Platform/Error.h"

#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <climits>
#include <string_view>

namespace vf::DebianPackages {

namespace {

Q_LOGGING_CATEGORY(lcPackages, "vellfiles.updates")

// Far above what a policy of a few packages prints; an answer cut there is not read.
constexpr std::size_t kLongestAnswer = 4 * 1024 * 1024;

// The exit status is not looked at, so a tool that exits non-zero still has its output returned.
// None covers a tool that was not found, failed to run, timed out or was cut short; the reason is
// logged here.
std::optional<std::string> run(const char* tool, const std::vector<std::string>& arguments, const Settings& settings)
{
    const std::optional<std::string> program = ApplicationLaunch::resolve(tool, settings.searchPath);
    if (!program) {
        qCWarning(lcPackages) << "No" << tool << "on" << QString::fromStdString(settings.searchPath);
        return std::nullopt;
    }
    ProcessRunner::Collecting limits;
    limits.timeout = settings.timeout;
    try {
        // The C locale keeps words the parsers look for, such as "Installed:" and "(none)",
        // untranslated.
        const ProcessRunner::Collected done = ProcessRunner::runCollecting(
            *program, arguments, {"LC_ALL=C", "PATH=" + settings.searchPath}, limits);
        if (done.timedOut || done.output.exceeded || done.output.readError || done.output.bytes.size() > kLongestAnswer) {
            qCWarning(lcPackages) << tool << "did not answer in full";
            return std::nullopt;
        }
        return done.output.bytes;
    } catch (const Error& error) {
        qCWarning(lcPackages) << tool << "could not run:" << error.message();
        return std::nullopt;
    }
}

// The pieces view `text`, which must outlive them. A final newline adds no empty piece, but a
// blank line does.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> split;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        split.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return split;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Weight of a character in a non-digit run. A digit weighs the same as the end of the string, and
// adding 256 puts other characters after the letters: '+' (43) becomes 299, above 'z' (122).
int order(char c)
{
    if (isDigit(c))
        return 0;
    if (isAlpha(c))
        return c;
    if (c == '~')
        return -1;
    return c ? c + 256 : 0;
}

// dpkg's comparison of an upstream version or a revision; the end of a string reads as NUL.
int compareParts(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    const auto at = [](std::string_view s, std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    // Each round compares a non-digit run by weight, then a number by value. "1.0~rc1" against
    // "1.0" is settled in the third round, where '~' weighs -1 and the end 0.
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !isDigit(a[i])) || (j < b.size() && !isDigit(b[j]))) {
            const int ac = order(at(a, i));
            const int bc = order(at(b, j));
            if (ac != bc)
                return ac - bc;
            ++i;
            ++j;
        }
        while (at(a, i) == '0')
            ++i;
        while (at(b, j) == '0')
            ++j;
        // With leading zeros gone the longer number is larger, so the first differing digit
        // decides only between equal lengths. For "10" against "9" it is -8, yet the left side has
        // a digit left over and the result is 1.
        int firstDifference = 0;
        while (isDigit(at(a, i)) && isDigit(at(b, j))) {
            if (!firstDifference)
                firstDifference = at(a, i) - at(b, j);
            ++i;
            ++j;
        }
        if (isDigit(at(a, i)))
            return 1;
        if (isDigit(at(b, j)))
            return -1;
        if (firstDifference)
            return firstDifference;
    }
    return 0;
}

// `upstream` and `revision` view the text given to parse(), which must outlive them.
struct Version {
    long epoch = 0;
    std::string_view upstream;
    std::string_view revision;
};

std::optional<Version> parse(std::string_view text)
{
    Version version;
    if (text.empty() || text.find_first_of(" \t\n") != std::string_view::npos)
        return std::nullopt;
    // The epoch is one to nine digits before the first colon; that bound keeps std::stol in range.
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (colon == 0 || colon > 9)
            return std::nullopt;
        for (const char c : text.substr(0, colon))
            if (!isDigit(c))
                return std::nullopt;
        version.epoch = std::stol(std::string(text.substr(0, colon)));
        text = text.substr(colon + 1);
    }
    // The last dash starts the revision: "1.0-rc-3" gives "1.0-rc" and "3". Without a dash it
    // stays empty, which compares equal to "0".
    if (const std::size_t dash = text.rfind('-'); dash != std::string_view::npos) {
        version.revision = text.substr(dash + 1);
        text = text.substr(0, dash);
    }
    if (text.empty() || !isDigit(text.front()))
        return std::nullopt;
    version.upstream = text;
    return version;
}

} // namespace

std::map<std::string, std::string> owners(const std::vector<std::string>& paths, const Settings& settings)
{
    std::map<std::string, std::string> owned;
    if (paths.empty())
        return owned;
    std::vector<std::string> arguments {"-S", "--"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    // Exits 1 when some path has no owner: the lines for the others still count.
    const std::optional<std::string> output = run("dpkg-query", arguments, settings);
    if (!output)
        return owned;
    for (const std::string_view line : lines(*output)) {
        if (line.starts_with("diversion by "))
            continue;
        // A line reads "package, package: /path". Matching its end, rather than splitting at a
        // colon, copes with names like "libc6:amd64". The first package of the first matching line
        // is taken.
        for (const std::string& path : paths) {
            const std::string tail = ": " + path;
            if (line.size() <= tail.size() || !line.ends_with(tail) || owned.contains(path))
                continue;
            const std::string_view packages = line.substr(0, line.size() - tail.size());
            const std::string_view first = packages.substr(0, packages.find(", "));
            // Turns away a longer path that merely ends like the asked one: for "/b", the line
            // "pkg: /a: /b" leaves "pkg: /a".
            if (!first.empty() && first.find_first_of(" /") == std::string_view::npos)
                owned.emplace(path, std::string(first));
        }
    }
    return owned;
}

std::map<std::string, std::string> installedVersions(const std::vector<std::string>& packages, const Settings& settings)
{
    std::map<std::string, std::string> versions;
    if (packages.empty())
        return versions;
    std::vector<std::string> arguments {"-W", "-f=${binary:Package}\t${Version}\n", "--"};
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    const std::optional<std::string> output = run("dpkg-query", arguments, settings);
    if (!output)
        return versions;
    for (const std::string_view line : lines(*output)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0 || tab + 1 == line.size())
            continue;
        const std::string package(line.substr(0, tab));
        // The name must come back exactly as asked, including any architecture after a colon.
        if (std::find(packages.begin(), packages.end(), package) != packages.end())
            versions.emplace(package, std::string(line.substr(tab + 1)));
    }
    return versions;
}

// Package names stand unindented and end in a colon, with their fields indented below. An
// unindented line without the colon, or a field before any name, makes the whole answer none
// rather than a partial map; other indented lines are passed over.
std::optional<std::map<std::string, Policy>> parsePolicies(const std::string& output)
{
    std::map<std::string, Policy> found;
    Policy* current = nullptr;
    const auto value = [](std::string_view text) -> std::optional<std::string> {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (text.empty() || text == "(none)")
            return std::nullopt;
        return std::string(text);
    };
    for (const std::string_view line : lines(output)) {
        if (line.empty())
            continue;
        if (line.front() != ' ') {
            if (!line.ends_with(':') || line.size() < 2)
                return std::nullopt;
            // Adding to a std::map does not move its entries, so `current` stays valid.
            current = &found[std::string(line.substr(0, line.size() - 1))];
            continue;
        }
        if (!current)
            return std::nullopt;
        std::string_view field = line;
        while (!field.empty() && field.front() == ' ')
            field.remove_prefix(1);
        if (field.starts_with("Installed:"))
            current->installed = value(field.substr(10));
        else if (field.starts_with("Candidate:"))
            current->candidate = value(field.substr(10));
    }
    return found;
}

std::optional<std::map<std::string, Policy>> policies(const std::vector<std::string>& packages, const Settings& settings)
{
    // An empty map, not none: nothing was asked, so nothing failed.
    if (packages.empty())
        return std::map<std::string, Policy> {};
    std::vector<std::string> arguments = settings.aptOptions;
    arguments.push_back("policy");
    arguments.push_back("--");
    arguments.insert(arguments.end(), packages.begin(), packages.end());
    const std::optional<std::string> output = run("apt-cache", arguments, settings);
    if (!output)
        return std::nullopt;
    return parsePolicies(*output);
}

// The epoch outweighs the rest: "1:1.0" is newer than "2.0", whose epoch is 0. Only the sign of
// the result has a meaning.
std::optional<int> compareVersions(const std::string& a, const std::string& b)
{
    const std::optional<Version> left = parse(a);
    const std::optional<Version> right = parse(b);
    if (!left || !right)
        return std::nullopt;
    if (left->epoch != right->epoch)
        return left->epoch < right->epoch ? -1 : 1;
    if (const int upstream = compareParts(left->upstream, right->upstream))
        return upstream;
    return compareParts(left->revision, right->revision);
}

} // namespace vf::DebianPackages
