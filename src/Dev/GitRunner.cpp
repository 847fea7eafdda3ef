/*
 * Runs git with settings that keep a repository's configuration from starting programs. Each
 * runBlocking() call starts git twice: first to list the configured content filters, then for the
 * command itself with options that blank those filters. Both go through execute(), which picks the
 * executable, cleans the environment and turns failures into a GitRunResult. run() does the same
 * on a thread of its own. The state kept between calls is the executable found at first use and
 * its replacement for tests.
 */
#include "Dev/GitRunner.h"

#include "ArchiveClient/ProcessRunner.h"
#include "Platform/Error.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace vf::GitRunner {

namespace {

using Clock = std::chrono::steady_clock;

// Options that keep the repository's own settings from starting programs or writing files.
const std::vector<std::string> hardenedOptions {
    "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c", "protocol.allow=never",
};

// Every configured content filter, across all scopes and includes.
const std::vector<std::string> configurationQuery {
    "config", "--includes", "--show-scope", "--name-only", "-z", "--get-regexp", R"(^filter\..*\.(clean|smudge|process)$)",
};

// The same names as in the pattern of configurationQuery; the two have to change together.
constexpr std::array<std::string_view, 3> filterCommands {"clean", "smudge", "process"};

struct Replacement {
    std::mutex mutex;
    // Three states: the outer optional empty means no replacement, an inner none plays a machine
    // without git, and an inner path is used instead of the installed one.
    std::optional<std::optional<std::string>> executable;
};

Replacement& replacement()
{
    static Replacement shared;
    return shared;
}

std::optional<std::string> installedExecutable()
{
    // Looked up once: a git installed later is seen after a restart.
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        // The first hit wins. stat follows links, so a link to an executable regular file is
        // accepted.
        for (const char* path : {"/usr/bin/git", "/usr/local/bin/git"}) {
            struct stat status {};
            if (::stat(path, &status) == 0 && S_ISREG(status.st_mode) && ::access(path, X_OK) == 0)
                return std::string(path);
        }
        return std::nullopt;
    }();
    return found;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nothing named GIT_ passes: beyond the repository-selecting ones, variables such as
// GIT_LITERAL_PATHSPECS change answers and GIT_TRACE* write every path git touches to a file.
std::vector<std::string> hardenedEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // LC_ALL is left out because the list below sets its own, and the name would otherwise
        // appear twice.
        if (!name.starts_with("GIT_") && name != "LC_ALL")
            result.emplace_back(text);
    }
    // GIT_ALLOW_PROTOCOL must be present and empty: it is what still forbids every transport when
    // the repository allows one by name.
    for (const char* set : {"GIT_OPTIONAL_LOCKS=0", "GIT_NO_LAZY_FETCH=1", "GIT_ALLOW_PROTOCOL=", "GIT_TERMINAL_PROMPT=0",
                            "LC_ALL=C"})
        result.emplace_back(set);
    return result;
}

std::optional<QString> failureText(const ProcessRunner::Stream& stream)
{
    if (stream.readError != 0)
        return PosixError(stream.readError).message();
    if (stream.exceeded)
        return QCoreApplication::translate("Git", "git output exceeded limit");
    return std::nullopt;
}

// The start time comes from the caller, so the duration can include work done before this call.
// The extra environment is added after the filtering, so GIT_ variables given there do reach git.
// A process that cannot be run is reported in errorOutput instead of thrown.
GitRunResult execute(const std::vector<std::string>& arguments, const URL& directory, double timeout,
                     Clock::time_point start, const std::vector<std::string>& environment = {})
{
    GitRunResult result;
    const std::optional<std::string> git = executable();
    if (!git)
        return result;
    const std::string path = directory.path();
    // These are options of git itself and must stand before the subcommand, as must the "-c" pairs
    // that open the arguments.
    std::vector<std::string> line {"--no-optional-locks", "-C", path};
    line.insert(line.end(), arguments.begin(), arguments.end());
    ProcessRunner::Collecting limits;
    limits.timeout = std::chrono::duration<double>(timeout);
    limits.killDelay = std::chrono::duration<double>(killDelay);
    limits.workingDirectory = path;
    ProcessRunner::Collected collected;
    try {
        std::vector<std::string> variables = hardenedEnvironment();
        variables.insert(variables.end(), environment.begin(), environment.end());
        collected = ProcessRunner::runCollecting(*git, line, std::move(variables), limits);
    } catch (const Error& error) {
        result.errorOutput = error.message();
        result.duration = secondsSince(start);
        return result;
    } catch (const std::exception& error) {
        result.errorOutput = QString::fromLocal8Bit(error.what());
        result.duration = secondsSince(start);
        return result;
    }
    const std::optional<QString> outputFailure = failureText(collected.output);
    const std::optional<QString> errorFailure = failureText(collected.error);
    // Output that broke off or passed the limit is incomplete, so even a status of 0 turns into
    // -1.
    result.exitCode = outputFailure || errorFailure ? -1 : collected.status;
    result.output = std::move(collected.output.bytes);
    result.errorOutput = outputFailure.value_or(errorFailure.value_or(QString::fromUtf8(collected.error.bytes)));
    result.timedOut = collected.timedOut;
    result.duration = secondsSince(start);
    return result;
}

// None when the query failed, timed out or answered something malformed.
std::optional<std::vector<std::string>> repositoryFilterOverrides(const URL& directory, double timeout)
{
    std::vector<std::string> query = hardenedOptions;
    query.insert(query.end(), configurationQuery.begin(), configurationQuery.end());
    const GitRunResult answer = execute(query, directory, timeout, Clock::now());
    // Asked before the exit code, which means nothing for a query that was cut short.
    if (answer.timedOut)
        return std::nullopt;
    // git config exits with 1 when no key matches: no filters are configured, so there is nothing
    // to override.
    if (answer.exitCode == 1)
        return std::vector<std::string>();
    if (answer.exitCode == 0)
        return filterOverrides(answer.output);
    return std::nullopt;
}

std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // leads above 0xF4 lie past U+10FFFF.
    return 0;
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool isUTF8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = sequenceLength(lead);
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80)
                return false;
        }
        // Four leads narrow the range of the second byte: E0 80 would be overlong, ED A0 begins a
        // surrogate, F0 80 is overlong again and F4 90 is U+110000 or more. For ASCII the 0 is a
        // filler that matches none of them.
        const auto second = static_cast<unsigned char>(length > 1 ? text[at + 1] : 0);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
            || (lead == 0xF4 && second > 0x8F))
            return false;
        at += length;
    }
    return true;
}

} // namespace

std::optional<std::string> executable()
{
    {
        Replacement& replaced = replacement();
        std::lock_guard lock(replaced.mutex);
        // A replacement of none is returned as such and does not fall back to the installed git.
        if (replaced.executable)
            return *replaced.executable;
    }
    return installedExecutable();
}

bool isAvailable()
{
    return executable().has_value();
}

void setExecutableForTesting(std::optional<std::string> path)
{
    Replacement& replaced = replacement();
    std::lock_guard lock(replaced.mutex);
    replaced.executable = std::move(path);
}

void resetExecutableForTesting()
{
    Replacement& replaced = replacement();
    std::lock_guard lock(replaced.mutex);
    replaced.executable.reset();
}

// If the filters cannot be determined, the command is not run at all. Query and command each get
// the full timeout, so a call can last about twice as long; the reported duration covers both. The
// extra environment reaches the command but not the query.
GitRunResult runBlocking(const std::vector<std::string>& arguments, const URL& directory, double timeout,
                         const std::vector<std::string>& environment)
{
    const Clock::time_point start = Clock::now();
    const std::optional<std::vector<std::string>> overrides = repositoryFilterOverrides(directory, timeout);
    if (!overrides) {
        GitRunResult failed;
        failed.errorOutput = QCoreApplication::translate("Git", "couldn't read the repository's git config");
        failed.duration = secondsSince(start);
        return failed;
    }
    std::vector<std::string> line = hardenedOptions;
    line.insert(line.end(), overrides->begin(), overrides->end());
    line.insert(line.end(), arguments.begin(), arguments.end());
    return execute(line, directory, timeout, start, environment);
}

QCoro::Task<GitRunResult> run(std::vector<std::string> arguments, URL directory, double timeout)
{
    auto work = [arguments = std::move(arguments), directory = std::move(directory), timeout] {
        return runBlocking(arguments, directory, timeout);
    };
    co_return co_await OwnThread::run(std::move(work));
}

// Turns the query's answer into "-c" options. "local", "filter.lfs.clean", "local",
// "filter.lfs.smudge", each with its NUL, make five pieces; the keys at 1 and 3 share the prefix
// "filter.lfs", which yields one group of four options. Empty output gives an empty list, and
// malformed output none.
std::optional<std::vector<std::string>> filterOverrides(std::string_view output)
{
    // Pairs of scope and key, each ended by a NUL: n NULs make n + 1 pieces, the last empty.
    std::vector<std::string_view> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t end = output.find('\0', from);
        pieces.push_back(output.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos)
            break;
        from = end + 1;
    }
    for (const std::string_view piece : pieces) {
        if (!isUTF8(piece))
            return std::nullopt;
    }
    // A last piece with text means the output broke off; an even number of pieces means a scope
    // without its key.
    if (!pieces.back().empty() || pieces.size() % 2 == 0)
        return std::nullopt;
    std::set<std::string, std::less<>> prefixes;   // std::string orders by bytes
    for (std::size_t index = 1; index < pieces.size(); index += 2) {
        const std::string_view key = pieces[index];
        // The last dot counts, because a filter's name may contain dots itself: "filter.a.b.clean"
        // has the prefix "filter.a.b".
        const std::size_t dot = key.rfind('.');
        // "-c" separates key and value at "=", so a key containing one could not be overridden by
        // name. The whole answer is refused rather than leaving that filter active.
        if (key.find_first_of("=\n") != std::string_view::npos || dot == std::string_view::npos)
            return std::nullopt;
        prefixes.emplace(key.substr(0, dot));
    }
    std::vector<std::string> result;
    for (const std::string& prefix : prefixes) {
        // All three commands are emptied even if only one was reported.
        for (const std::string_view command : filterCommands) {
            result.emplace_back("-c");
            result.push_back(prefix + "." + std::string(command) + "=");
        }
        result.emplace_back("-c");
        // git treats a required filter without a working command as an error, so emptying the
        // commands alone would make such files fail.
        result.push_back(prefix + ".required=false");
    }
    return result;
}

} // namespace vf::GitRunner
