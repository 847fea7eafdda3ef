/*
 * Runs git for two questions, the state of a work tree and which of some given paths are tracked,
 * and turns its raw bytes into values the caller owns. The status path builds the arguments, runs
 * git at the root, parses the output, asks the repository for what the output lacks, and adds a
 * fingerprint by which two snapshots compare cheaply. Each question has a blocking form that does
 * all the work and a coroutine that moves its arguments into a job and awaits it on another
 * thread. No state is kept between calls.
 */
#include "Dev/GitStatusLoader.h"

#include "Dev/GitRunner.h"
#include "Support/OwnThread.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vf::GitStatusLoader {

namespace {

// FNV-1a, 64 bits: fingerprints are only compared within one run of the program.
class Hasher {
public:
    void feed(std::string_view bytes)
    {
        // The length first, so that two fields can never run into each other.
        const std::uint64_t size = bytes.size();
        // Eight bytes, lowest first: "ab" feeds 2, seven zeros, then 'a' and 'b'. An empty field
        // still changes the state, since its length is hashed.
        for (int shift = 0; shift < 64; shift += 8)
            byte(static_cast<unsigned char>(size >> shift));
        for (const char c : bytes)
            byte(static_cast<unsigned char>(c));
    }
    void feed(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        feed(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
    std::int64_t value() const noexcept { return static_cast<std::int64_t>(m_state); }

private:
    void byte(unsigned char b) noexcept
    {
        // FNV-1a mixes the byte in before multiplying; swapping the two steps would give plain
        // FNV-1.
        m_state ^= b;
        m_state *= 0x100000001b3ULL;
    }
    std::uint64_t m_state = 0xcbf29ce484222325ULL;
};

// The message is part of the text, so two failures with different messages get different
// fingerprints and the second one counts as a change.
QString outcomeText(const GitStatusSnapshot::Outcome& outcome)
{
    switch (outcome.kind) {
    case GitStatusSnapshot::Outcome::Case::ok:
        return QStringLiteral("ok");
    case GitStatusSnapshot::Outcome::Case::timedOut:
        return QStringLiteral("timedOut");
    case GitStatusSnapshot::Outcome::Case::failed:
        break;
    }
    return QStringLiteral("failed:") + outcome.message;
}

// Duration and date stay out: two runs with the same output, operation and outcome must compare
// equal however long they took.
std::int64_t fingerprintOf(std::string_view output, const std::optional<GitOperation>& operation,
                           const GitStatusSnapshot::Outcome& outcome)
{
    Hasher hasher;
    hasher.feed(output);
    // No title is empty, so the empty text marks "no operation".
    hasher.feed(operation ? operation->title() : QString());
    hasher.feed(outcomeText(outcome));
    return hasher.value();
}

} // namespace

// The parser depends on this format: version 2 gives the record types it switches on, and -z ends
// records with NUL and leaves paths unquoted, so names with spaces or line breaks arrive as they
// are.
std::vector<std::string> statusArguments(GitIgnoredMode mode)
{
    return {
        "status",
        "--porcelain=v2",
        "-z",
        "--branch",
        "--show-stash",
        "--untracked-files=normal",
        "--ignored=" + gitIgnoredModeText(mode).toStdString(),
        // Not "none": git would then run status inside each submodule, under the submodule's own
        // configuration, whose filter drivers the runner cannot see or blank.
        "--ignore-submodules=dirty",
    };
}

GitStatusSnapshot loadBlocking(const GitRepository& repository, GitIgnoredMode mode, double timeout)
{
    const GitRunResult run = GitRunner::runBlocking(statusArguments(mode), repository.root, timeout);
    GitStatusSnapshot::Outcome outcome;
    // Stays empty unless git exits with 0, so a failed or timed-out run yields a snapshot without
    // entries or counts.
    GitStatusParser::Result parsed;
    if (run.timedOut)
        outcome = GitStatusSnapshot::Outcome::timedOut();
    else if (run.exitCode != 0)
        outcome = GitStatusSnapshot::Outcome::failed(run.errorOutput.trimmed());
    else
        parsed = GitStatusParser::parse(run.output);

    GitStatusSnapshot snapshot;
    snapshot.repository = repository;
    snapshot.branch = std::move(parsed.branch);
    // Without parsed output there is no branch header, so the name comes from the repository and
    // the branch can still be shown.
    if (outcome.kind != GitStatusSnapshot::Outcome::Case::ok)
        snapshot.branch.head = repository.currentBranchName();
    snapshot.operation = repository.operationInProgress();
    // A rebase detaches HEAD, which leaves no branch name; the one being rebased is shown instead.
    if (!snapshot.branch.head && snapshot.operation && snapshot.operation->kind == GitOperation::Kind::rebasing)
        snapshot.branch.head = repository.rebasingBranchName();
    snapshot.stashCount = parsed.stashCount;
    snapshot.entries = std::move(parsed.entries);
    snapshot.ignoredFiles = std::move(parsed.ignoredFiles);
    snapshot.ignoredDirectories = std::move(parsed.ignoredDirectories);
    snapshot.untrackedDirectories = std::move(parsed.untrackedDirectories);
    snapshot.directoryStates = std::move(parsed.directoryStates);
    snapshot.counts = parsed.counts;
    // Must come before the outcome is moved into the snapshot on the next step, as its message is
    // hashed.
    snapshot.fingerprint = fingerprintOf(run.output, snapshot.operation, outcome);
    snapshot.outcome = std::move(outcome);
    snapshot.duration = run.duration;
    snapshot.date = GitStatusSnapshot::Clock::now();
    return snapshot;
}

QCoro::Task<GitStatusSnapshot> load(GitRepository repository, GitIgnoredMode mode, double timeout)
{
    // The run, the parse of up to 64 MiB and the reads of HEAD and the markers: one job, off the
    // caller's thread.
    auto work = [repository = std::move(repository), mode, timeout] {
        return loadBlocking(repository, mode, timeout);
    };
    co_return co_await OwnThread::run(std::move(work));
}

std::optional<std::set<std::string>> trackedPathsBlocking(const std::vector<std::string>& paths,
                                                          const GitRepository& repository, double timeout)
{
    if (paths.empty())
        return std::set<std::string> {};
    std::vector<std::string> arguments {"ls-files", "-z", "--"};
    // The literal magic makes git take *, ? and [ in a name as plain characters, not as a pattern.
    for (const std::string& path : paths)
        arguments.push_back(":(literal)" + path);
    const GitRunResult run = GitRunner::runBlocking(arguments, repository.root, timeout);
    if (!run.succeeded())
        return std::nullopt;
    // Compared as bytes, as every path is: a name that is not UTF-8 still finds itself.
    std::set<std::string> tracked;
    std::string_view rest = run.output;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        const std::string_view listed = rest.substr(0, end);
        // The last record may lack its NUL: then end equals the remaining size, and the inner
        // minimum keeps the removal within the text.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (listed.empty())
            continue;
        for (const std::string& asked : paths) {
            // Asked for "src", git lists "src/a.c": the slash after the prefix makes it count,
            // while "src2/a.c" does not. One listed file can answer several asked paths, such as a
            // folder and its parent.
            if (listed == asked || (listed.starts_with(asked) && listed.size() > asked.size() && listed[asked.size()] == '/'))
                tracked.insert(asked);
        }
    }
    return tracked;
}

QCoro::Task<std::optional<std::set<std::string>>> trackedPaths(std::vector<std::string> paths,
                                                               GitRepository repository, double timeout)
{
    auto work = [paths = std::move(paths), repository = std::move(repository), timeout] {
        return trackedPathsBlocking(paths, repository, timeout);
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::GitStatusLoader
