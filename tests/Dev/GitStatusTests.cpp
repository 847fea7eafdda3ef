/*
 * Checks the status model on values built by hand, without a parser or a git process. The tests go
 * from a single path's state, staging and counts to the lookups a snapshot answers from its
 * entries, path sets and folder states. Then come the counts below a folder, the step from a URL
 * to a path inside the repository, and the texts for branches, summaries, operations and file
 * names. Paths are compared as bytes throughout, so different spellings of one visible name remain
 * different files.
 */
#include "Dev/GitStatus.h"

#include <gtest/gtest.h>

namespace vf::test {
namespace {

using Kind = GitPathStatus::Kind;

// `xy` needs at least two characters, the index column and then the work tree column. They go
// through gitChange, so the entries depend on the letter mapping that has its own test below.
GitPathStatus entry(std::string path, Kind kind, std::string_view xy = "..", bool isDirectory = false)
{
    GitPathStatus status;
    status.path = std::move(path);
    status.kind = kind;
    status.index = gitChange(xy[0]);
    status.worktree = gitChange(xy[1]);
    status.isDirectory = isDirectory;
    return status;
}

// Takes pairs of a member pointer and a value. Fields that aren't named keep their defaults, so
// comparing with the result also proves that nothing else was counted.
GitStatusCounts countsOf(std::initializer_list<std::pair<std::int64_t GitStatusCounts::*, std::int64_t>> set)
{
    GitStatusCounts counts;
    for (const auto& [field, value] : set)
        counts.*field = value;
    return counts;
}

TEST(GitStatusModel, EachCodeHasItsStateStagingAndCounts)
{
    using C = GitStatusCounts;
    using S = GitStaging;
    struct Case {
        Kind kind;
        std::string_view xy;
        GitFileState state;
        std::optional<GitStaging> staging;
        GitStatusCounts counts;
    };
    // A deletion in either column decides the state, so MD and AD are deleted, while RM stays
    // renamed and AM stays added. A type change counts as modified, and so does an A in the work
    // tree column alone. Copies have a state of their own but are counted with the renames.
    // Conflicted, untracked and ignored paths have no staging and add to neither staged nor
    // unstaged.
    const Case cases[] = {
        {Kind::tracked, "RM", GitFileState::renamed, S::partiallyStaged, countsOf({{&C::renamed, 1}, {&C::staged, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, ".D", GitFileState::deleted, S::unstaged, countsOf({{&C::deleted, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, "D.", GitFileState::deleted, S::staged, countsOf({{&C::deleted, 1}, {&C::staged, 1}})},
        {Kind::tracked, "MD", GitFileState::deleted, S::partiallyStaged, countsOf({{&C::deleted, 1}, {&C::staged, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, "AD", GitFileState::deleted, S::partiallyStaged, countsOf({{&C::deleted, 1}, {&C::staged, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, ".M", GitFileState::modified, S::unstaged, countsOf({{&C::modified, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, ".T", GitFileState::modified, S::unstaged, countsOf({{&C::modified, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, ".A", GitFileState::modified, S::unstaged, countsOf({{&C::modified, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, "M.", GitFileState::modified, S::staged, countsOf({{&C::modified, 1}, {&C::staged, 1}})},
        {Kind::tracked, "T.", GitFileState::modified, S::staged, countsOf({{&C::modified, 1}, {&C::staged, 1}})},
        {Kind::tracked, "A.", GitFileState::added, S::staged, countsOf({{&C::added, 1}, {&C::staged, 1}})},
        {Kind::tracked, "AM", GitFileState::added, S::partiallyStaged, countsOf({{&C::added, 1}, {&C::staged, 1}, {&C::unstaged, 1}})},
        {Kind::tracked, "C.", GitFileState::copied, S::staged, countsOf({{&C::renamed, 1}, {&C::staged, 1}})},
        {Kind::conflicted, "UU", GitFileState::conflicted, std::nullopt, countsOf({{&C::conflicted, 1}})},
        {Kind::conflicted, "AA", GitFileState::conflicted, std::nullopt, countsOf({{&C::conflicted, 1}})},
        {Kind::untracked, "..", GitFileState::untracked, std::nullopt, countsOf({{&C::untracked, 1}})},
        {Kind::ignored, "..", GitFileState::ignored, std::nullopt, GitStatusCounts{}},
    };
    for (const Case& c : cases) {
        const GitPathStatus status = entry("f", c.kind, c.xy);
        SCOPED_TRACE(std::string(c.xy) + " kind " + std::to_string(int(c.kind)));
        EXPECT_EQ(status.state(), c.state);
        EXPECT_EQ(status.staging(), c.staging);
        // Starts from zero for each case, so the comparison shows exactly what one add
        // contributes.
        GitStatusCounts counts;
        counts.add(status);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(GitStatusModel, LettersStatesAndModesComeOnlyFromTheirOwnValues)
{
    // Letters are matched exactly: a lower-case m, a question mark and a NUL byte all fall back to
    // unmodified.
    const std::pair<char, GitChange> letters[] = {
        {'M', GitChange::modified}, {'T', GitChange::typeChanged}, {'A', GitChange::added},
        {'D', GitChange::deleted},  {'R', GitChange::renamed},     {'C', GitChange::copied},
        {'U', GitChange::unmerged}, {'.', GitChange::unmodified},  {'m', GitChange::unmodified},
        {'?', GitChange::unmodified}, {'\0', GitChange::unmodified},
    };
    for (const auto& [letter, change] : letters)
        EXPECT_EQ(gitChange(letter), change) << int(letter);

    EXPECT_EQ(gitFileState(0), GitFileState::clean);
    EXPECT_EQ(gitFileState(5), GitFileState::renamed);
    EXPECT_EQ(gitFileState(8), GitFileState::conflicted);
    // Numbers outside 0 to 8 give no state at all; they are not clamped to the nearest one.
    EXPECT_EQ(gitFileState(-1), std::nullopt);
    EXPECT_EQ(gitFileState(9), std::nullopt);

    for (const GitIgnoredMode mode : {GitIgnoredMode::matching, GitIgnoredMode::traditional})
        EXPECT_EQ(gitIgnoredMode(gitIgnoredModeText(mode)), mode);
    // The round trip above would also pass if the two texts were swapped, so one of them is pinned
    // down here.
    EXPECT_EQ(gitIgnoredModeText(GitIgnoredMode::traditional), QStringLiteral("traditional"));
    // No trimming and no folding of case: a text that is not exactly a mode's own gives no mode.
    for (const char* text : {"Matching", "no", "", " matching"})
        EXPECT_EQ(gitIgnoredMode(QString::fromLatin1(text)), std::nullopt) << text;
}

// A work tree with an untracked build/, an ignored .cache/ and x.log (which also has an entry),
// a conflict in src/, a deletion in docs/, a submodule lib whose folder state is above its own,
// and the two spellings of "é" plus a name that is not UTF-8.
GitStatusSnapshot lookupFixture()
{
    // Filled by hand, so the entries, sets and folder states can disagree in ways that show which
    // of them a lookup prefers.
    GitStatusSnapshot snapshot;
    // Each entry is stored under its own path, the key by which status() finds it.
    for (GitPathStatus status : {entry("build", Kind::untracked, "..", true), entry("src/a.txt", Kind::tracked, ".M"),
                                 entry("src/b.txt", Kind::conflicted, "UU"), entry("x.log", Kind::tracked, "M."),
                                 entry("docs/old.md", Kind::tracked, "D."), entry("lib", Kind::tracked, ".M"),
                                 entry("\xC3\xA9", Kind::tracked, "A."), entry("caf\xE9", Kind::untracked)})
        snapshot.entries.emplace(status.path, status);
    snapshot.ignoredFiles = {"x.log"};
    snapshot.ignoredDirectories = {".cache"};
    snapshot.untrackedDirectories = {"build"};
    // lib is conflicted as a folder but merely modified as an entry, so the two answers can be
    // told apart.
    snapshot.directoryStates = {{"", GitFileState::conflicted}, {"src", GitFileState::conflicted},
                                {"docs", GitFileState::deleted}, {"lib", GitFileState::conflicted}};
    return snapshot;
}

TEST(GitStatusModel, LookupsFollowIgnoredEntriesUntrackedFoldersAndFolderStates)
{
    struct Case {
        std::string path;
        bool isDirectory;
        GitFileState state;
        bool ignored;
        bool untrackedOrIgnored;
    };
    // An ignored path wins over its own entry, so x.log is ignored despite "M.". Everything below
    // an untracked or ignored folder inherits that state, but whole names have to match: build
    // covers build/deep/y and not buildx/y. A changed folder passes nothing down, so src/other.txt
    // is clean although src is conflicted. Asked about as a folder, lib gives the folder state;
    // asked about as a file, it gives the entry's.
    const Case cases[] = {
        {"build", true, GitFileState::untracked, false, true},
        {"build/x.c", false, GitFileState::untracked, false, true},
        {"build/deep/y", true, GitFileState::untracked, false, true},
        {"buildx/y", false, GitFileState::clean, false, false},
        {"src", true, GitFileState::conflicted, false, false},
        {"src/a.txt", false, GitFileState::modified, false, false},
        {"src/b.txt", false, GitFileState::conflicted, false, false},
        {"src/other.txt", false, GitFileState::clean, false, false},
        {"srcx", true, GitFileState::clean, false, false},
        {"", true, GitFileState::conflicted, false, false},
        {"x.log", false, GitFileState::ignored, true, true},
        {".cache", true, GitFileState::ignored, true, true},
        {".cache/deep/f", false, GitFileState::ignored, true, true},
        {".cachex", false, GitFileState::clean, false, false},
        {"docs", true, GitFileState::deleted, false, false},
        {"docs/old.md", false, GitFileState::deleted, false, false},
        {"lib", true, GitFileState::conflicted, false, false},
        {"lib", false, GitFileState::modified, false, false},
        {"\xC3\xA9", false, GitFileState::added, false, false},
        {"e\xCC\x81", false, GitFileState::clean, false, false},
        {"caf\xE9", false, GitFileState::untracked, false, true},
        {"caf\xE8", false, GitFileState::clean, false, false},
    };
    const GitStatusSnapshot snapshot = lookupFixture();
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.path + (c.isDirectory ? "\" folder" : "\" file"));
        EXPECT_EQ(snapshot.state(c.path, c.isDirectory), c.state);
        // These two lookups take the path alone, so both lib cases must give the same answers.
        EXPECT_EQ(snapshot.isIgnored(c.path), c.ignored);
        EXPECT_EQ(snapshot.isUntrackedOrIgnored(c.path), c.untrackedOrIgnored);
    }
    ASSERT_NE(snapshot.status("src/b.txt"), nullptr);
    EXPECT_EQ(snapshot.status("src/b.txt")->kind, Kind::conflicted);
    // src is known through its folder state alone and has no entry, hence the null pointer.
    EXPECT_EQ(snapshot.status("src"), nullptr);
    // The fixture holds "é" as the single character C3 A9; the spelling with a combining accent
    // has other bytes and is not found.
    EXPECT_EQ(snapshot.status("e\xCC\x81"), nullptr);
}

TEST(GitStatusModel, CountsInsideAFolderTakeOnlyTheEntriesStrictlyBelowIt)
{
    GitStatusSnapshot snapshot;
    for (GitPathStatus status : {entry("src", Kind::tracked, ".M"), entry("src/a", Kind::tracked, ".M"),
                                 entry("src/deep/c", Kind::tracked, "A."), entry("srcx/b", Kind::tracked, ".M"),
                                 entry("b", Kind::untracked)})
        snapshot.entries.emplace(status.path, status);
    // A value that no recount of these entries could produce, so the check for the root can tell
    // stored counts from recomputed ones.
    snapshot.counts = countsOf({{&GitStatusCounts::conflicted, 9}});

    using C = GitStatusCounts;
    // src/a gives modified and unstaged, src/deep/c gives added and staged. The entry for src
    // itself is left out, and srcx/b merely shares the first letters.
    EXPECT_EQ(snapshot.countsInside("src"), countsOf({{&C::modified, 1}, {&C::added, 1}, {&C::staged, 1}, {&C::unstaged, 1}}));
    EXPECT_EQ(snapshot.countsInside("src/deep"), countsOf({{&C::added, 1}, {&C::staged, 1}}));
    // A prefix that ends in the middle of a name is no folder, and a file such as src/a has
    // nothing below it. Both give zero counts.
    EXPECT_EQ(snapshot.countsInside("sr"), GitStatusCounts{});
    EXPECT_EQ(snapshot.countsInside("src/a"), GitStatusCounts{});
    // The root's counts are the snapshot's own, not a recount.
    EXPECT_EQ(snapshot.countsInside(""), snapshot.counts);
}

TEST(GitStatusModel, RelativePathsAreTheRestAfterTheRootAndItsSlash)
{
    // The root itself gives an empty path, which differs from nullopt for a path outside. /r/ab/x
    // shows that the root must be followed by a slash. The root "/" already ends in one, so there
    // the rest begins right after it: /x/y becomes x/y.
    const std::tuple<std::string, std::string, std::optional<std::string>> plain[] = {
        {"/r/a", "/r/a", ""},
        {"/r/a/x/y", "/r/a", "x/y"},
        {"/r/ab/x", "/r/a", std::nullopt},
        {"/r", "/r/a", std::nullopt},
        {"/r/a/caf\xE9", "/r/a", "caf\xE9"},
        {"/", "/", ""},
        {"/x/y", "/", "x/y"},
    };
    for (const auto& [path, root, expected] : plain)
        EXPECT_EQ(GitStatusSnapshot::relativePath(path, root), expected) << path << " in " << root;

    GitStatusSnapshot snapshot;
    snapshot.repository = GitRepository(URL::fileURL("/r/a", true), URL::fileURL("/r/a/.git", true), false, false);
    // Dots and doubled slashes are resolved before the comparison. /r/a/sub/../../ab begins with
    // the root's text but resolves to /r/ab and lies outside, while /r/a/src/../x.txt becomes
    // x.txt. The sftp URL has a matching path, yet it is not a local file and gives nullopt.
    const std::pair<URL, std::optional<std::string>> urls[] = {
        {URL::fileURL("/r/a", true), ""},
        {URL::fileURL("/r/a/", true), ""},
        {URL::fileURL("/r/a/src/../x.txt"), "x.txt"},
        {URL::fileURL("/r/a/./sub//f"), "sub/f"},
        {URL::fileURL("/r/ab/x"), std::nullopt},
        {URL::fileURL("/r/a/sub/../../ab"), std::nullopt},
        {URL::fromString(QStringLiteral("sftp://host/r/a/x")), std::nullopt},
    };
    for (const auto& [url, expected] : urls)
        EXPECT_EQ(snapshot.relativePath(url), expected) << url.rawPath();
}

TEST(GitStatusModel, BranchNamesFallBackToTheShortCommitThenHead)
{
    const QString oid = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    struct Case {
        GitBranchInfo branch;
        QString displayName;
        std::optional<QString> shortOID;
        bool detached;
    };
    // Each branch is given as head, oid, upstream, ahead and behind. The short form is the first 7
    // of the 40 digits. Whether a branch is detached depends on the missing head alone: feature/x
    // has no commit and still isn't detached.
    const Case cases[] = {
        {{QStringLiteral("main"), oid, std::nullopt, 0, 0}, QStringLiteral("main"), QStringLiteral("0123456"), false},
        {{std::nullopt, oid, std::nullopt, 0, 0}, QStringLiteral("0123456"), QStringLiteral("0123456"), true},
        {{std::nullopt, std::nullopt, std::nullopt, 0, 0}, QStringLiteral("HEAD"), std::nullopt, true},
        {{QStringLiteral("feature/x"), std::nullopt, std::nullopt, 0, 0}, QStringLiteral("feature/x"), std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.branch.displayName(), c.displayName);
        EXPECT_EQ(c.branch.shortOID(), c.shortOID) << c.displayName.toStdString();
        EXPECT_EQ(c.branch.isDetached(), c.detached) << c.displayName.toStdString();
    }
}

TEST(GitStatusModel, SummaryListsNonZeroCountsInSeverityOrder)
{
    using C = GitStatusCounts;
    // Staged and unstaged describe files that the other counts already hold, so they don't appear,
    // and on their own they read as no changes. 3000000000 doesn't fit in 32 bits and checks that
    // the number isn't narrowed on its way into the text.
    const std::pair<GitStatusCounts, QString> cases[] = {
        {countsOf({{&C::modified, 2}, {&C::untracked, 1}}), QStringLiteral("2 modified \u00B7 1 untracked")},
        {GitStatusCounts{}, QStringLiteral("No changes")},
        {countsOf({{&C::staged, 3}, {&C::unstaged, 2}}), QStringLiteral("No changes")},
        {countsOf({{&C::untracked, 1}, {&C::renamed, 1}, {&C::deleted, 1}, {&C::added, 1}, {&C::modified, 1}, {&C::conflicted, 1}}),
         QStringLiteral("1 conflicted \u00B7 1 modified \u00B7 1 added \u00B7 1 deleted \u00B7 1 renamed \u00B7 1 untracked")},
        {countsOf({{&C::renamed, 3000000000}}), QStringLiteral("3000000000 renamed")},
    };
    for (const auto& [counts, summary] : cases)
        EXPECT_EQ(counts.summary(), summary);
    // changed() adds 2 modified and 1 untracked to 3 and leaves the 5 staged out, since counting
    // them would take the same files twice. isClean() disregards them in the same way.
    EXPECT_EQ(countsOf({{&C::modified, 2}, {&C::untracked, 1}, {&C::staged, 5}}).changed(), 3);
    EXPECT_TRUE(countsOf({{&C::staged, 5}}).isClean());
}

TEST(GitStatusModel, OperationTitlesNameTheRebaseStepOnlyWhenBothAreKnown)
{
    // A step without a total, or a total without a step, drops both numbers, so no half-filled
    // "3/" can appear.
    const std::pair<GitOperation, QString> cases[] = {
        {GitOperation::rebasing(3, 7), QStringLiteral("Rebasing 3/7")},
        {GitOperation::rebasing(3, std::nullopt), QStringLiteral("Rebasing")},
        {GitOperation::rebasing(std::nullopt, 7), QStringLiteral("Rebasing")},
        {GitOperation::of(GitOperation::Kind::merging), QStringLiteral("Merging")},
        {GitOperation::of(GitOperation::Kind::cherryPicking), QStringLiteral("Cherry-picking")},
        {GitOperation::of(GitOperation::Kind::reverting), QStringLiteral("Reverting")},
        {GitOperation::of(GitOperation::Kind::bisecting), QStringLiteral("Bisecting")},
        {GitOperation::of(GitOperation::Kind::applyingMailbox), QStringLiteral("Applying patches")},
    };
    for (const auto& [operation, title] : cases)
        EXPECT_EQ(operation.title(), title);
}

TEST(GitStatusModel, DisplayTextReplacesOnlyInvalidBytes)
{
    // A lone E9 is not valid UTF-8 and becomes one replacement character.
    EXPECT_EQ(gitDisplayText("caf\xE9"), QStringLiteral("caf\uFFFD"));
    EXPECT_EQ(gitDisplayText("\xC3\xA9"), QStringLiteral("\u00E9"));
    // The accent stays a separate character. Composing it would make two different files show the
    // same text.
    EXPECT_EQ(gitDisplayText("e\xCC\x81"), QStringLiteral("e\u0301"));
    EXPECT_EQ(gitDisplayText("a\nb"), QStringLiteral("a\nb"));
}

} // namespace
} // namespace vf::test
