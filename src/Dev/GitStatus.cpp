/*
 * Answers questions about one status snapshot: the state of a path, whether it is ignored or
 * untracked, the counts inside a folder and the words shown for them. A URL is first turned into a
 * path relative to the work tree's root, and those bytes are the key into the snapshot's maps and
 * sets. An untracked or ignored folder stands for whatever lies beneath it, so lookups also walk
 * up a path's ancestors. GitPathStatus reduces an index change and a worktree change to one
 * GitFileState, and GitStatusCounts sorts entries by the same tests in the same order.
 */
#include "Dev/GitStatus.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace vf {

namespace {

// A count as Qt's plural selector takes it (an int); the text itself shows the full number.
int pluralSelector(std::int64_t n)
{
    // Clamped before narrowing: 3,000,000,000 becomes INT_MAX instead of wrapping to a negative
    // number.
    return int(std::clamp<std::int64_t>(n, 0, INT_MAX));
}

// True when a proper ancestor of the path (the text before one of its "/") is in the set.
bool hasAncestor(std::string_view path, const GitPathSet& set)
{
    if (set.empty())
        return false;
    // "a/b/c" tests "a/b" and then "a", not "a/b/c" itself. The set's hash is transparent, so each
    // prefix is looked up as a view without building a string.
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos; slash = path.rfind('/', slash - 1)) {
        if (set.contains(path.substr(0, slash)))
            return true;
        // At 0, slash - 1 would wrap to npos, rfind would start again from the end and the loop
        // would not finish.
        if (slash == 0)
            break;
    }
    return false;
}

} // namespace

std::optional<QString> GitBranchInfo::shortOID() const
{
    if (!oid)
        return std::nullopt;
    return oid->left(7);
}

QString GitBranchInfo::displayName() const
{
    // The branch name wins; a detached head shows the first seven characters of its commit, and
    // "HEAD" remains when neither is known.
    if (head)
        return *head;
    if (oid)
        return oid->left(7);
    return QStringLiteral("HEAD");
}

QString GitOperation::title() const
{
    switch (kind) {
    case Kind::rebasing:
        // Both numbers are needed; with only one of them the title falls back to the plain
        // "Rebasing".
        if (step && total)
            return QCoreApplication::translate("Git", "Rebasing %1/%2",
                                               "Git operation in progress: rebase step out of total steps")
                .arg(*step)
                .arg(*total);
        return QCoreApplication::translate("Git", "Rebasing", "Git operation in progress");
    case Kind::merging:
        return QCoreApplication::translate("Git", "Merging", "Git operation in progress");
    case Kind::cherryPicking:
        return QCoreApplication::translate("Git", "Cherry-picking", "Git operation in progress");
    case Kind::reverting:
        return QCoreApplication::translate("Git", "Reverting", "Git operation in progress");
    case Kind::bisecting:
        return QCoreApplication::translate("Git", "Bisecting", "Git operation in progress");
    case Kind::applyingMailbox:
        return QCoreApplication::translate("Git", "Applying patches", "Git operation in progress (git am)");
    }
    return {};
}

std::optional<GitFileState> gitFileState(int value)
{
    // A range test is enough because the enumerators run from 0 to 8 without gaps: 8 gives
    // conflicted, 9 and -1 give none. A state added after conflicted must move the upper bound.
    if (value < int(GitFileState::clean) || value > int(GitFileState::conflicted))
        return std::nullopt;
    return GitFileState(value);
}

GitChange gitChange(char letter) noexcept
{
    switch (letter) {
    case 'M': return GitChange::modified;
    case 'T': return GitChange::typeChanged;
    case 'A': return GitChange::added;
    case 'D': return GitChange::deleted;
    case 'R': return GitChange::renamed;
    case 'C': return GitChange::copied;
    case 'U': return GitChange::unmerged;
    // The "." that porcelain v2 writes for an unchanged side ends up here too.
    default: return GitChange::unmodified;
    }
}

QString gitIgnoredModeText(GitIgnoredMode mode)
{
    return mode == GitIgnoredMode::traditional ? QStringLiteral("traditional") : QStringLiteral("matching");
}

std::optional<GitIgnoredMode> gitIgnoredMode(const QString& text)
{
    // Matches exactly, case included, the words gitIgnoredModeText() produces, so a mode survives
    // the trip to text and back.
    if (text == QLatin1String("matching"))
        return GitIgnoredMode::matching;
    if (text == QLatin1String("traditional"))
        return GitIgnoredMode::traditional;
    return std::nullopt;
}

GitFileState GitPathStatus::state() const noexcept
{
    switch (kind) {
    case Kind::untracked: return GitFileState::untracked;
    case Kind::ignored: return GitFileState::ignored;
    case Kind::conflicted: return GitFileState::conflicted;
    case Kind::tracked: break;
    }
    // A deletion on either side wins: a file added to the index and then removed from the work
    // tree is deleted, not added.
    if (index == GitChange::deleted || worktree == GitChange::deleted)
        return GitFileState::deleted;
    // From here only the index side decides, so a staged rename that was edited afterwards stays
    // renamed. A change in the work tree alone falls to the default and reads as modified.
    switch (index) {
    case GitChange::added: return GitFileState::added;
    case GitChange::renamed: return GitFileState::renamed;
    case GitChange::copied: return GitFileState::copied;
    default: return GitFileState::modified;
    }
}

std::optional<GitStaging> GitPathStatus::staging() const noexcept
{
    if (kind != Kind::tracked)
        return std::nullopt;
    // With nothing in the index the work tree side need not be looked at. Otherwise it separates
    // the other two: modified on both sides is partially staged, modified in the index alone is
    // staged.
    if (index == GitChange::unmodified)
        return GitStaging::unstaged;
    return worktree != GitChange::unmodified ? GitStaging::partiallyStaged : GitStaging::staged;
}

void GitStatusCounts::add(const GitPathStatus& status) noexcept
{
    switch (status.kind) {
    case GitPathStatus::Kind::ignored: return;
    case GitPathStatus::Kind::untracked: ++untracked; return;
    case GitPathStatus::Kind::conflicted: ++conflicted; return;
    case GitPathStatus::Kind::tracked: break;
    }
    // Keep this order in step with GitPathStatus::state(). Each tracked entry raises exactly one
    // of these four counts, and copies are counted as renamed.
    if (status.index == GitChange::deleted || status.worktree == GitChange::deleted)
        ++deleted;
    else if (status.index == GitChange::renamed || status.index == GitChange::copied)
        ++renamed;
    else if (status.index == GitChange::added)
        ++added;
    else
        ++modified;
    // Staged and unstaged overlap: an entry changed on both sides raises both, so their sum can
    // exceed changed(). Untracked and conflicted entries have returned before this point and raise
    // neither.
    if (status.index == GitChange::unmodified) {
        ++unstaged;
    } else {
        ++staged;
        if (status.worktree != GitChange::unmodified)
            ++unstaged;
    }
}

QString GitStatusCounts::summary() const
{
    // These read the same in the singular in English; the count still reaches the translator
    // so that other languages can vary.
    const std::pair<std::int64_t, const char*> parts[] = {
        {conflicted, QT_TRANSLATE_NOOP("Git", "%1 conflicted")},
        {modified, QT_TRANSLATE_NOOP("Git", "%1 modified")},
        {added, QT_TRANSLATE_NOOP("Git", "%1 added")},
        {deleted, QT_TRANSLATE_NOOP("Git", "%1 deleted")},
        {renamed, QT_TRANSLATE_NOOP("Git", "%1 renamed")},
        {untracked, QT_TRANSLATE_NOOP("Git", "%1 untracked")},
    };
    QStringList shown;
    // QT_TRANSLATE_NOOP only marks the texts for extraction; the lookup happens here, so the
    // summary follows the translation installed at the time of the call.
    for (const auto& [count, text] : parts)
        if (count > 0)
            shown.append(QCoreApplication::translate("Git", text, "plural", pluralSelector(count)).arg(count));
    if (shown.isEmpty())
        return QCoreApplication::translate("Git", "No changes", "Git: no uncommitted changes");
    return shown.join(QStringLiteral(" \u00B7 "));
}

std::optional<std::string> GitStatusSnapshot::relativePath(const URL& url) const
{
    if (!url.isFileURL())
        return std::nullopt;
    // The comparison is by bytes, so the path is put into the same lexical form as the stored
    // root.
    return relativePath(url.lexicallyStandardized().path(), repository.rootPath);
}

std::optional<std::string> GitStatusSnapshot::relativePath(std::string_view path, std::string_view root)
{
    if (path == root)
        return std::string();
    // "/" already ends in the separator; the general test below would look for a second one at
    // path[1] and refuse "/etc".
    if (root == "/")
        return path.starts_with('/') ? std::optional<std::string>(path.substr(1)) : std::nullopt;
    // The separator test keeps siblings out: for root "/home/a", "/home/a/x" gives "x" but
    // "/home/ab/x" gives none. The size test comes first so that the index stays in range.
    if (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')
        return std::string(path.substr(root.size() + 1));
    return std::nullopt;
}

GitFileState GitStatusSnapshot::state(std::string_view forRelativePath, bool isDirectory) const
{
    const std::string_view path = forRelativePath;
    // Ignored is decided first and hides any entry or folder state the path may also have.
    if (isIgnored(path))
        return GitFileState::ignored;
    const auto folderState = [&]() -> std::optional<GitFileState> {
        if (!isDirectory)
            return std::nullopt;
        const auto found = directoryStates.find(path);
        return found == directoryStates.end() ? std::nullopt : std::optional(found->second);
    };
    if (const GitPathStatus* entry = status(path)) {
        const GitFileState own = entry->state();
        const std::optional<GitFileState> below = folderState();
        // A folder can have an entry of its own, as a submodule does, and changes beneath it. The
        // larger enumerator wins, so untracked (2) with modified (7) below gives modified;
        // renumbering GitFileState changes what folders show.
        return below ? std::max(own, *below) : own;
    }
    if (hasAncestor(path, untrackedDirectories))
        return GitFileState::untracked;
    return folderState().value_or(GitFileState::clean);
}

bool GitStatusSnapshot::isIgnored(std::string_view relativePath) const
{
    // The caller does not say whether the path is a file or a folder, so both sets are tried. Only
    // folders can be ancestors.
    return ignoredFiles.contains(relativePath) || ignoredDirectories.contains(relativePath)
        || hasAncestor(relativePath, ignoredDirectories);
}

bool GitStatusSnapshot::isUntrackedOrIgnored(std::string_view relativePath) const
{
    // hasAncestor() skips the path itself, hence the separate test for the untracked folder as
    // such.
    if (isIgnored(relativePath) || untrackedDirectories.contains(relativePath))
        return true;
    if (const GitPathStatus* entry = status(relativePath); entry && entry->kind == GitPathStatus::Kind::untracked)
        return true;
    return hasAncestor(relativePath, untrackedDirectories);
}

const GitPathStatus* GitStatusSnapshot::status(std::string_view forRelativePath) const
{
    const auto found = entries.find(forRelativePath);
    // The pointer leads into the snapshot's own map and must not outlive it. Null does not mean
    // clean: the path may be ignored or lie in an untracked folder.
    return found == entries.end() ? nullptr : &found->second;
}

GitStatusCounts GitStatusSnapshot::countsInside(std::string_view folder) const
{
    // The root needs its own answer: with an empty folder the test below would ask for a leading
    // "/", which these paths do not have.
    if (folder.empty())
        return counts;
    GitStatusCounts inside;
    // Walks all entries on each call. "src" takes in "src/a.cpp" but neither "srcs/a.cpp" nor an
    // entry for "src" itself.
    for (const auto& [path, entry] : entries)
        if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/')
            inside.add(entry);
    return inside;
}

QString gitDisplayText(std::string_view bytes)
{
    // The size is passed because a view need not end in a NUL. The text must not serve as a key,
    // since different invalid bytes can decode to the same characters.
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace vf
