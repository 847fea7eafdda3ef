/*
 * Finds the repository around a path and reads its state straight from the files in the git
 * directory, without running git. locate() climbs from the path to the first folder with a usable
 * ".git" and yields the root and git directory that the other queries build on. Those read small
 * files through readText, or only test that a marker exists. An unreadable or malformed file
 * becomes "none" rather than an error.
 */
#include "Dev/GitStatus.h"

#include "Platform/Account.h"
#include "Support/PathText.h"
#include "Support/TextFile.h"

#include <QStringDecoder>

#include <sys/stat.h>

#include <array>
#include <limits>
#include <utility>

namespace vf {

namespace {

constexpr std::int64_t kFileLimit = 65'536;   // ".git" files, HEAD, head-name
constexpr std::int64_t kNumberLimit = 1'024;  // a rebase step or total

// The text of a small file, or none when it cannot be read or is not UTF-8. A file longer than
// the limit is taken by its prefix, as git itself never writes these files that long.
std::optional<QString> readText(const std::string& path, std::int64_t limit)
{
    QByteArray bytes;
    try {
        bytes = TextFile::readPrefix(URL::fileURL(path), limit).bytes;
    } catch (...) {
        return std::nullopt;
    }
    // Stateless makes a multi-byte character cut off at the end count as an error instead of
    // waiting for more input. Assigning to a QString runs the decoding, so hasError() is asked
    // only afterwards.
    QStringDecoder strict(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = strict.decode(bytes);
    if (strict.hasError())
        return std::nullopt;
    return text;
}

// The file manager's existence test: follows links, any kind of item.
bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n': case u'\r': case u'\v': case u'\f': case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

QString firstNonEmptyLine(const QString& text)
{
    qsizetype start = 0;
    // Runs one step past the end, so a last line without a break is found too. In "\r\nab" the two
    // breaks move start to 2, and the end at 4 yields "ab".
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i]))
            continue;
        if (i > start)
            return text.mid(start, i - start);
        start = i + 1;
    }
    return {};
}

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Accepts an optional sign and ASCII digits only: "42" runs through -4 and -42 and returns 42,
// while "+" alone gives none.
std::optional<std::int64_t> wholeNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    const bool negative = text[0] == u'-';
    if (text[0] == u'+' || text[0] == u'-')
        ++i;
    if (i == text.size())
        return std::nullopt;
    // Accumulated towards the negative side, which holds the one extra value of int64.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, so nothing overflows. At -922337203685477580 a digit 8 just
        // reaches the lowest value, while 9 moves the bound to -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive counterpart in int64, so it is valid only with a minus
    // sign.
    if (value == lowest)
        return std::nullopt;
    return -value;
}

} // namespace

// this->root names the member; the plain name would be the parameter, which is moved from.
GitRepository::GitRepository(URL root, URL gitDirectory, bool isLinked, bool isWorktree)
    : root(std::move(root))
    , gitDirectory(std::move(gitDirectory))
    , isLinked(isLinked)
    , isWorktree(isWorktree)
    , rootPath(this->root.path())
{
}

const std::set<std::string>& GitRepository::excludedRoots()
{
    static const std::set<std::string> roots {"/", URL::lexicalPath(Account::homeFolder())};
    return roots;
}

std::optional<std::string> GitRepository::resolveGitFile(const std::string& gitFile, const std::string& folder)
{
    const std::optional<QString> text = readText(gitFile, kFileLimit);
    if (!text)
        return std::nullopt;
    const QString line = firstNonEmptyLine(*text);
    if (!line.startsWith(QLatin1String("gitdir:")))
        return std::nullopt;
    // "gitdir:" has seven characters, so "gitdir: ../m" leaves "../m", which is then taken
    // relative to the folder of the ".git" file.
    const QString value = trimmedSpacesAndTabs(line.mid(7));
    if (value.isEmpty())
        return std::nullopt;
    std::string target = value.toStdString();
    if (!target.starts_with('/'))
        target = joined(folder, target);
    target = URL::lexicalPath(target);
    struct stat status {};
    // lstat asks for the entry itself, so a HEAD that is a link with a missing target still
    // counts.
    if (::lstat(joined(target, "HEAD").c_str(), &status) != 0)
        return std::nullopt;
    return target;
}

// A path that does not exist is climbed from as it stands, and a file starts at its folder. A
// ".git" that fails the tests, such as a directory without HEAD, does not end the search; one in
// an excluded root does.
std::optional<GitRepository> GitRepository::locate(const URL& url)
{
    if (!url.isFileURL())
        return std::nullopt;
    std::string folder = url.lexicallyStandardized().path();
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        folder = parentOf(folder);
    const std::set<std::string>& excluded = excludedRoots();
    while (!folder.empty()) {
        // Anything inside a git directory belongs to no work tree: "/r/.git/refs" climbs to
        // "/r/.git" and stops there instead of reporting "/r".
        if (folder.ends_with("/.git"))
            return std::nullopt;
        const std::string dotGit = joined(folder, ".git");
        if (::lstat(dotGit.c_str(), &status) == 0) {
            if (excluded.contains(folder))
                return std::nullopt;
            if (S_ISDIR(status.st_mode) && exists(joined(dotGit, "HEAD")))
                return GitRepository(URL::fileURL(folder, true), URL::fileURL(dotGit, true), false, false);
            if (S_ISREG(status.st_mode)) {
                // Both linked work trees and submodules use a ".git" file; "commondir" is found
                // only in the git directory of a linked work tree.
                if (const auto gitDirectory = resolveGitFile(dotGit, folder))
                    return GitRepository(URL::fileURL(folder, true), URL::fileURL(*gitDirectory, true), true,
                                         exists(joined(*gitDirectory, "commondir")));
            }
        }
        if (folder == "/")
            return std::nullopt;
        folder = parentOf(folder);
    }
    return std::nullopt;
}

// None also for a detached HEAD, which holds a hash. Slashes in a name survive: "ref:
// refs/heads/fix/a" gives "fix/a".
std::optional<QString> GitRepository::currentBranchName() const
{
    const std::optional<QString> head = readText(joined(gitDirectory.path(), "HEAD"), kFileLimit);
    if (!head)
        return std::nullopt;
    const QString text = head->trimmed();
    const QLatin1String prefix("ref: refs/heads/");
    if (!text.startsWith(prefix))
        return std::nullopt;
    return text.mid(prefix.size());
}

std::optional<std::int64_t> GitRepository::number(const std::string& name) const
{
    const std::optional<QString> text = readText(joined(gitDirectory.path(), name), kNumberLimit);
    if (!text)
        return std::nullopt;
    return wholeNumber(text->trimmed());
}

// The first match wins, so the order decides when several markers exist: a CHERRY_PICK_HEAD beside
// "rebase-merge" still reports the rebase, and a merge during a bisect reports the merge.
std::optional<GitOperation> GitRepository::operationInProgress() const
{
    const std::string folder = gitDirectory.path();
    if (exists(joined(folder, "rebase-merge")))
        return GitOperation::rebasing(number("rebase-merge/msgnum"), number("rebase-merge/end"));
    if (exists(joined(folder, "rebase-apply"))) {
        // git am and git rebase share this folder; the "applying" file marks the former.
        if (exists(joined(folder, "rebase-apply/applying")))
            return GitOperation::of(GitOperation::Kind::applyingMailbox);
        return GitOperation::rebasing(number("rebase-apply/next"), number("rebase-apply/last"));
    }
    static constexpr std::array<std::pair<std::string_view, GitOperation::Kind>, 4> markers {{
        {"MERGE_HEAD", GitOperation::Kind::merging},
        {"CHERRY_PICK_HEAD", GitOperation::Kind::cherryPicking},
        {"REVERT_HEAD", GitOperation::Kind::reverting},
        {"BISECT_LOG", GitOperation::Kind::bisecting},
    }};
    for (const auto& [name, kind] : markers) {
        if (exists(joined(folder, name)))
            return GitOperation::of(kind);
    }
    return std::nullopt;
}

// During a rebase HEAD is detached, so the branch comes from the name git saved at the start. Text
// without the "refs/heads/" prefix, eleven characters long, is returned unchanged.
std::optional<QString> GitRepository::rebasingBranchName() const
{
    const std::string folder = gitDirectory.path();
    for (const char* name : {"rebase-merge/head-name", "rebase-apply/head-name"}) {
        const std::optional<QString> text = readText(joined(folder, name), kFileLimit);
        if (!text)
            continue;
        QString branch = text->trimmed();
        if (branch.startsWith(QLatin1String("refs/heads/")))
            branch.remove(0, 11);
        return branch;
    }
    return std::nullopt;
}

} // namespace vf
