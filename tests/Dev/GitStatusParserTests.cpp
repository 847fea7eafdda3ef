/*
 * Feeds GitStatusParser hand-written records of git's porcelain v2 format and then the output of
 * an installed git. For the table of records, describe flattens a result into sorted lines, so a
 * single comparison covers entries, path sets, folder states, branch facts and the stash count.
 * The counts per state are not among those lines and have a test of their own. The last test
 * builds a repository with odd names, checks the parsed fields directly and uses describe to
 * compare the same output with and without its final NUL.
 */
#include "Dev/GitStatus.h"

#include "TestSupport/ProgramRun.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vf::test {
namespace {

using namespace std::string_literals;

// The enum's value is the index, so the array has to follow the order in which GitChange declares
// its values.
char letter(GitChange change)
{
    static constexpr char letters[] = {'.', 'M', 'T', 'A', 'D', 'R', 'C', 'U'};
    return letters[int(change)];
}

// The whole result as sorted lines, so a table states every fact a case leaves behind.
std::vector<std::string> describe(const GitStatusParser::Result& result)
{
    std::vector<std::string> lines;
    // Indexed by the kind's value: tracked, conflicted, untracked, ignored. A file changed in the
    // work tree alone reads "e src/a.c t.M".
    static constexpr char kinds[] = {'t', 'c', 'u', 'i'};
    for (const auto& [key, e] : result.entries) {
        std::string line = "e " + key + " " + kinds[int(e.kind)] + letter(e.index) + letter(e.worktree);
        // Key and path should be the same bytes. No expected line has this addition, so a mismatch
        // fails whichever case it occurs in.
        if (e.path != key)
            line += " keyed apart from " + e.path;
        if (e.originalPath)
            line += " <- " + *e.originalPath;
        if (e.isDirectory)
            line += " dir";
        if (e.isSubmodule)
            line += " sub";
        lines.push_back(line);
    }
    for (const std::string& path : result.ignoredFiles)
        lines.push_back("if " + path);
    for (const std::string& path : result.ignoredDirectories)
        lines.push_back("id " + path);
    for (const std::string& path : result.untrackedDirectories)
        lines.push_back("ud " + path);
    // The state is written as its number, for example 2 for untracked, 5 for renamed, 7 for
    // modified and 8 for conflicted. The empty key is the root of the work tree.
    for (const auto& [folder, state] : result.directoryStates)
        lines.push_back("d " + (folder.empty() ? "(root)"s : folder) + "=" + std::to_string(int(state)));
    const GitBranchInfo& b = result.branch;
    if (b.head)
        lines.push_back("head " + b.head->toStdString());
    if (b.oid)
        lines.push_back("oid " + b.oid->toStdString());
    if (b.upstream)
        lines.push_back("upstream " + b.upstream->toStdString());
    // Zeros give no line, so a missing header and one that says 0 look alike here.
    if (b.ahead != 0 || b.behind != 0)
        lines.push_back("ab " + std::to_string(b.ahead) + " " + std::to_string(b.behind));
    if (result.stashCount != 0)
        lines.push_back("stash " + std::to_string(result.stashCount));
    // Makes the lines independent of the order in which the containers are walked.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The fixed fields of git's records, between the type and XY and the path.
const std::string one = " N... 100644 100644 100644 1111111111111111111111111111111111111111 2222222222222222222222222222222222222222 ";
// A rename or copy has one field more than an ordinary entry, the similarity score, and so ten
// instead of nine with its path.
const std::string two = one + "R100 ";
// A conflict carries four modes and three hashes, eleven fields with its path. Like the others,
// the string ends in a space so that the path can be appended directly.
const std::string unmerged = " N... 100644 100644 100644 100644 1111111111111111111111111111111111111111 "
                             "2222222222222222222222222222222222222222 3333333333333333333333333333333333333333 ";

// The expected lines may be listed in a readable order, as the test sorts them before it compares.
struct Case {
    const char* name;
    std::string output;   // without a final NUL; each case runs with and without one
    std::vector<std::string> expected;
};

// A rename takes the next record that isn't empty as its origin, whatever that record looks like.
// This holds for a malformed rename too: after "2 R.." the record "? x" is used up and y alone
// remains. If it weren't, an old name could be read as a header or as an entry of its own.
std::vector<Case> recordCases()
{
    // A folder gets the highest state number found below it: the conflict in x/y/z lifts x/y, x
    // and the root to 8, while x/w stays at 2. one.substr(5) drops " N..." so that the submodule
    // case can supply its own field. In branch.ab the first sign picks the count, the rest is read
    // as a number and the last valid value wins, so "+x -2 ++4 --1 +5" ends as 5 and -1. A stash
    // number too large for its type is dropped.
    return {
        {"empty", "", {}},
        {"only NULs and an unknown kind", "\0\0x foo\0\0"s, {}},
        {"ordinary entry", "1 .M" + one + "src/a.c", {"d (root)=7", "d src=7", "e src/a.c t.M"}},
        {"path with spaces", "1 MM" + one + "my  file .txt", {"d (root)=7", "e my  file .txt tMM"}},
        {"submodule", "1 .M SC.." + one.substr(5) + "lib", {"d (root)=7", "e lib t.M sub"}},
        {"seven spaces are too few", "1 .M N... 100644 100644 100644 1111 2222", {}},
        {"XY of one byte", "1 M" + one + "a", {}},
        {"XY of three bytes", "1 .MM" + one + "a", {}},
        {"rename takes the next record as its origin",
         "2 R." + two + "new name\0old name\0? u"s,
         {"d (root)=5", "e new name tR. <- old name", "e u u.."}},
        {"origin that looks like a header", "2 R." + two + "n\0# branch.head x\0"s, {"d (root)=5", "e n tR. <- # branch.head x"}},
        {"origin that looks like an entry", "2 C." + two + "n\0"s + "1 .M" + one + "a", {"d (root)=3", "e n tC. <- 1 .M" + one + "a"}},
        {"origin that looks like untracked", "2 RM" + two + "d/n\0? x"s, {"d (root)=5", "d d=5", "e d/n tRM <- ? x"}},
        {"origin after an empty record", "2 R." + two + "n\0\0o"s, {"d (root)=5", "e n tR. <- o"}},
        {"rename as the last record", "? u\0"s + "2 R." + two + "n", {"d (root)=5", "e n tR.", "e u u.."}},
        {"malformed rename still takes its origin", "2 R.." + two + "n\0? x\0? y"s, {"d (root)=2", "e y u.."}},
        {"rename with nine fields", "2 R." + one + "n\0? x\0? y"s, {"d (root)=2", "e y u.."}},
        {"unmerged", "u UU" + unmerged + "a b", {"d (root)=8", "e a b cUU"}},
        {"unmerged with ten fields", "u UU" + one + "x y", {}},
        {"untracked folder", "? build/", {"d (root)=2", "e build u.. dir", "ud build"}},
        {"ignored folder and file", "! .cache/\0! x.log"s, {"id .cache", "if x.log"}},
        {"untracked and ignored too short", "? \0?\0!\0! "s, {}},
        {"later entry of a path replaces the earlier", "1 .M" + one + "a\0? a"s, {"d (root)=7", "e a u.."}},
        {"a conflict deep in a tree raises every ancestor",
         "1 .M" + one + "x/y/m\0u UU"s + unmerged + "x/y/z/c\0"s + "1 .M" + one + "x/y/z/m\0? x/w/n"s,
         {"d (root)=8", "d x/w=2", "d x/y/z=8", "d x/y=8", "d x=8", "e x/w/n u..", "e x/y/m t.M", "e x/y/z/c cUU",
          "e x/y/z/m t.M"}},
        {"names keep their bytes",
         "1 .M" + one + "\xC3\xA9\0"s + "1 .M" + one + "e\xCC\x81\0"s + "? caf\xE9\0? caf\xE8/"s,
         {"d (root)=7", "e caf\xE8 u.. dir", "e caf\xE9 u..", "e e\xCC\x81 t.M", "e \xC3\xA9 t.M", "ud caf\xE8"}},
        {"branch of a first commit on a detached head", "# branch.oid (initial)\0# branch.head (detached)"s, {}},
        {"branch with upstream, ahead and behind",
         "# branch.oid abc\0# branch.head main\0# branch.upstream origin/main\0# branch.ab +3 -1"s,
         {"ab 3 1", "head main", "oid abc", "upstream origin/main"}},
        {"ahead and behind without numbers", "# branch.ab + -"s, {}},
        {"ahead and behind with signs, junk and repeats", "# branch.ab +x -2 ++4 --1 +5"s, {"ab 5 -1"}},
        {"stash", "# stash 2", {"stash 2"}},
        {"stash that is not a number", "# stash 2x\0# stash 99999999999999999999"s, {}},
        {"upstream without a value", "# branch.upstream\0# branch.upstream  \0# branch.head"s, {}},
        {"headers split at runs of spaces", "#  branch.head   two  words \0#branch.oid x"s, {"head two  words "}},
        {"header value that is not UTF-8", "# branch.head caf\xE9"s, {"head caf\xEF\xBF\xBD"}},
    };
}

TEST(GitStatusParser, RecordsGiveTheirEntriesSetsFolderStatesAndBranchFacts)
{
    for (const Case& c : recordCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(describe(GitStatusParser::parse(c.output)), expected);
        // '\0' is appended as a char; the literal "\0" would count as an empty string and add
        // nothing.
        EXPECT_EQ(describe(GitStatusParser::parse(c.output + '\0')), expected);
    }
}

TEST(GitStatusParser, CountsAddEveryInsertedEntryButNoIgnoredPath)
{
    // The "o" after c is the origin of the rename and must not be counted as a file.
    const std::string output = "1 .M" + one + "a\0"s + "1 MM" + one + "b\0"s + "2 RM" + two + "c\0o\0"s + "u UU" + unmerged
        + "d\0? e\0? f/\0! g\0! h/\0"s;
    const GitStatusCounts counts = GitStatusParser::parse(output).counts;
    // a is unstaged, b and c are both staged and unstaged, which gives 2 staged and 3 unstaged.
    // The conflict d adds to neither, e and the folder f make 2 untracked, and the ignored g and h
    // add nothing.
    GitStatusCounts expected;
    expected.modified = 2;
    expected.renamed = 1;
    expected.conflicted = 1;
    expected.untracked = 2;
    expected.staged = 2;
    expected.unstaged = 3;
    EXPECT_EQ(counts, expected);
}

// git with a private home and no system configuration, so the machine's settings cannot change
// what the fixture becomes.
class GitFixture {
public:
    GitFixture() : m_home(m_tree.folder("home")), m_config(m_tree.folder("config")), m_repo(m_tree.folder("repo")) {}

    const std::string& repo() const { return m_repo; }
    std::string file(std::string_view relative, std::string_view contents) { return m_tree.file("repo/" + std::string(relative), contents); }

    // Returns the whole run instead of asserting, so a caller can use the output as well as the
    // status. The arguments follow -C, so they start with git's subcommand.
    ProgramRun git(std::vector<std::string> arguments) const
    {
        std::vector<std::string> command = {"/usr/bin/env",       "HOME=" + m_home,     "XDG_CONFIG_HOME=" + m_config,
                                            "GIT_CONFIG_NOSYSTEM=1", "TZ=UTC",         "PATH=/usr/bin:/bin",
                                            "/usr/bin/git",       "-c",                 "user.name=t",
                                            "-c",                 "user.email=t@t",     "-C",
                                            m_repo};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runProgram(std::move(command));
    }

private:
    // Has to stay the first member: the constructor creates the other three as folders inside it.
    TempTree m_tree;
    std::string m_home;
    std::string m_config;
    std::string m_repo;
};

// A macro because a failed ASSERT returns from the function it stands in; inside a helper it would
// leave the test running. It expects a local variable named fixture.
#define GIT(...) ASSERT_EQ(fixture.git({__VA_ARGS__}).status, 0)

TEST(GitStatusParser, OutputOfRealGitKeepsOddNamesRenamesAndFolders)
{
    if (::access("/usr/bin/git", X_OK) != 0)
        GTEST_SKIP() << "git is not installed";
    GitFixture fixture;
    GIT("init", "-q", "-b", "main");
    fixture.file("sub/old name.txt", "a line long enough to be found again after the rename\n");
    fixture.file("both.txt", "one\n");
    fixture.file(".gitignore", ".cache/\n*.log\n");
    GIT("add", "-A");
    GIT("commit", "-q", "-m", "first");
    // The two spellings of "é" and a name that is not UTF-8 are three files on Linux.
    for (std::string name : {"\xC3\xA9", "e\xCC\x81", "caf\xE9"}) {
        // Each name is committed and then changed, so that it shows up as modified in the work
        // tree and goes through the field splitting of an ordinary entry.
        fixture.file(name, "committed\n");
        GIT("add", "--", name);
        GIT("commit", "-q", "-m", "one more");
        fixture.file(name, "changed\n");
    }
    // The line feed in the new name would break a parser that works by lines; with -z git writes
    // it as it is.
    GIT("mv", "sub/old name.txt", "sub/new\nname.txt");
    fixture.file("both.txt", "staged\n");
    GIT("add", "both.txt");
    // Changing the file again after git add leaves it different in both columns, which makes it
    // partially staged.
    fixture.file("both.txt", "and changed again\n");
    fixture.file("build/out.o", "o");
    fixture.file(".cache/c", "c");
    fixture.file("x.log", "l");

    // "normal" reports build/ as one folder instead of listing out.o, and "matching" reports
    // .cache/ as the folder that the ignore pattern names.
    const ProgramRun run = fixture.git({"status", "--porcelain=v2", "-z", "--branch", "--show-stash", "--untracked-files=normal",
                                        "--ignored=matching", "--ignore-submodules=dirty"});
    ASSERT_EQ(run.status, 0);
    // An octal escape takes at most three digits, so this is a NUL followed by "2 R. ". It makes
    // sure that git did report the move as a rename before the parser is judged by it.
    ASSERT_NE(run.output.find("\0002 R. "s), std::string::npos);
    ASSERT_TRUE(run.output.ends_with('\0'));
    const GitStatusParser::Result result = GitStatusParser::parse(run.output);

    std::vector<std::string> keys;
    for (const auto& [key, entry] : result.entries)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    // The ignored paths are missing here because they go into their own sets, and the rename's old
    // name is no key either.
    EXPECT_EQ(keys, (std::vector<std::string>{"both.txt", "build", "caf\xE9", "e\xCC\x81", "sub/new\nname.txt", "\xC3\xA9"}));

    const GitPathStatus& renamed = result.entries.at("sub/new\nname.txt");
    EXPECT_EQ(renamed.index, GitChange::renamed);
    EXPECT_EQ(renamed.worktree, GitChange::unmodified);
    EXPECT_EQ(renamed.originalPath, "sub/old name.txt");
    EXPECT_EQ(result.entries.at("both.txt").staging(), GitStaging::partiallyStaged);
    EXPECT_TRUE(result.entries.at("build").isDirectory);
    for (const char* name : {"\xC3\xA9", "e\xCC\x81", "caf\xE9"})
        EXPECT_EQ(result.entries.at(name).worktree, GitChange::modified) << name;
    EXPECT_EQ(result.untrackedDirectories, GitPathSet{"build"});
    EXPECT_EQ(result.ignoredDirectories, GitPathSet{".cache"});
    EXPECT_EQ(result.ignoredFiles, GitPathSet{"x.log"});
    // The root takes modified over renamed, as the higher state wins. The untracked build has no
    // line of its own here, as nothing inside it was listed.
    EXPECT_EQ(result.directoryStates,
              (GitPathMap<GitFileState>{{"", GitFileState::modified}, {"sub", GitFileState::renamed}}));
    EXPECT_EQ(result.branch.head, QStringLiteral("main"));
    EXPECT_EQ(result.branch.oid.value_or(QString()).size(), 40);
    // The four modified files are both.txt and the three odd names. build counts once, as a
    // folder, whatever it holds.
    EXPECT_EQ(result.counts.summary(), QStringLiteral("4 modified \u00B7 1 renamed \u00B7 1 untracked"));

    // A view into run.output without the final NUL, whose presence was asserted above.
    const std::string_view unterminated(run.output.data(), run.output.size() - 1);
    EXPECT_EQ(describe(GitStatusParser::parse(unterminated)), describe(result));
}

} // namespace
} // namespace vf::test
