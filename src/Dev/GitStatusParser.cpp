#include "Dev/GitStatus.h"

#include <cstring>
#include <limits>

namespace vf::GitStatusParser {

namespace {

// The next record of the output: from `at` to the next NUL (or the end), skipping empty ones.
// Advances `at` past the record's NUL.
std::optional<std::string_view> nextRecord(std::string_view output, std::size_t& at)
{
    while (at < output.size()) {
        const char* start = output.data() + at;
        const std::size_t left = output.size() - at;
        const void* nul = std::memchr(start, '\0', left);
        const std::size_t length = nul ? std::size_t(static_cast<const char*>(nul) - start) : left;
        at += length + 1;
        if (length > 0)
            return std::string_view(start, length);
    }
    return std::nullopt;
}

// The fields of an entry record: the leading ones split at single spaces (empty fields kept),
// the last one everything after the (count - 1)th space. None when there are too few spaces or
// the status code is not two letters.
struct EntryFields {
    std::string_view xy;
    std::string_view sub;
    std::string_view path;
};

std::optional<EntryFields> entryFields(std::string_view record, int count)
{
    EntryFields fields;
    const char* at = record.data();
    const char* const end = record.data() + record.size();
    for (int field = 1; field < count; ++field) {
        const void* space = std::memchr(at, ' ', std::size_t(end - at));
        if (!space)
            return std::nullopt;
        const std::string_view text(at, std::size_t(static_cast<const char*>(space) - at));
        if (field == 2)
            fields.xy = text;
        else if (field == 3)
            fields.sub = text;
        at = static_cast<const char*>(space) + 1;
    }
    fields.path = std::string_view(at, std::size_t(end - at));
    if (fields.xy.size() != 2)
        return std::nullopt;
    return fields;
}

GitPathStatus entryStatus(const EntryFields& fields, GitPathStatus::Kind kind)
{
    GitPathStatus status;
    status.path.assign(fields.path);
    status.kind = kind;
    status.index = gitChange(fields.xy[0]);
    status.worktree = gitChange(fields.xy[1]);
    status.isSubmodule = fields.sub.starts_with('S');
    return status;
}

void raiseFolders(std::string_view path, GitFileState state, GitPathMap<GitFileState>& folders)
{
    std::string_view folder = path;
    for (;;) {
        const std::size_t slash = folder.rfind('/');
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
        if (const auto found = folders.find(folder); found != folders.end()) {
            // Its ancestors were raised at least as far when it was.
            if (found->second >= state)
                return;
            found->second = state;
        } else {
            folders.emplace(std::string(folder), state);
        }
        if (folder.empty())
            return;
    }
}

void insert(GitPathStatus status, Result& result)
{
    result.counts.add(status);
    const GitFileState state = status.state();
    const auto [entry, inserted] = result.entries.try_emplace(status.path);
    entry->second = std::move(status);
    raiseFolders(entry->first, state, result.directoryStates);
}

// A decimal integer with an optional sign; 0 when it is not one or does not fit.
std::int64_t integer(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                         : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > limit)
            return 0;
    }
    return negative ? std::int64_t(0 - value) : std::int64_t(value);
}

// The next part of a header at spaces, runs of spaces separating like one; empty at the end.
std::string_view nextPart(std::string_view& text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view part = text.substr(0, end);
    text.remove_prefix(end);
    return part;
}

void parseHeader(std::string_view record, Result& result)
{
    std::string_view rest = record;
    nextPart(rest);
    const std::string_view key = nextPart(rest);
    const std::size_t valueStart = rest.find_first_not_of(' ');
    if (key.empty() || valueStart == std::string_view::npos)
        return;
    const std::string_view value = rest.substr(valueStart);
    if (key == "branch.oid") {
        result.branch.oid = value == "(initial)" ? std::nullopt : std::optional(gitDisplayText(value));
    } else if (key == "branch.head") {
        result.branch.head = value == "(detached)" ? std::nullopt : std::optional(gitDisplayText(value));
    } else if (key == "branch.upstream") {
        result.branch.upstream = gitDisplayText(value);
    } else if (key == "branch.ab") {
        std::string_view parts = value;
        for (std::string_view part = nextPart(parts); !part.empty(); part = nextPart(parts)) {
            if (part[0] == '+')
                result.branch.ahead = integer(part.substr(1));
            else if (part[0] == '-')
                result.branch.behind = integer(part.substr(1));
        }
    } else if (key == "stash") {
        result.stashCount = integer(value);
    }
}

void parsePathRecord(std::string_view record, Result& result)
{
    if (record.size() < 3)
        return;
    std::string_view path = record.substr(2);
    const bool isFolder = path.ends_with('/');
    if (isFolder)
        path.remove_suffix(1);
    if (record[0] == '!') {
        (isFolder ? result.ignoredDirectories : result.ignoredFiles).emplace(path);
        return;
    }
    if (isFolder)
        result.untrackedDirectories.emplace(path);
    GitPathStatus status;
    status.path.assign(path);
    status.kind = GitPathStatus::Kind::untracked;
    status.isDirectory = isFolder;
    insert(std::move(status), result);
}

} // namespace

Result parse(std::string_view output)
{
    Result result;
    // A changed-entry record takes some 120 bytes, an untracked one little more than its path:
    // room for one entry per 64 bytes spares most outputs every rehash, which with uncached
    // hashes costs as much as the inserts themselves.
    result.entries.reserve(output.size() / 64);
    std::size_t at = 0;
    while (const std::optional<std::string_view> record = nextRecord(output, at)) {
        switch ((*record)[0]) {
        case '#':
            parseHeader(*record, result);
            break;
        case '1':
            if (const auto fields = entryFields(*record, 9))
                insert(entryStatus(*fields, GitPathStatus::Kind::tracked), result);
            break;
        case '2': {
            // The original path is always the next record, whatever it looks like.
            const std::optional<std::string_view> original = nextRecord(output, at);
            if (const auto fields = entryFields(*record, 10)) {
                GitPathStatus status = entryStatus(*fields, GitPathStatus::Kind::tracked);
                if (original)
                    status.originalPath.emplace(*original);
                insert(std::move(status), result);
            }
            break;
        }
        case 'u':
            if (const auto fields = entryFields(*record, 11))
                insert(entryStatus(*fields, GitPathStatus::Kind::conflicted), result);
            break;
        case '?':
        case '!':
            parsePathRecord(*record, result);
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace vf::GitStatusParser
