/*
 * Checks how the text of a listing script and the bytes of a tar archive become ListedEntry
 * values. The parser tests feed hand-built bytes to ContainerListing::parseShell in both record
 * forms it reads: a header line with NUL-ended names, and a folder list followed by one line per
 * entry. The script tests run ContainerListing::script under /bin/sh on a temporary tree and pass
 * its output to the same parser, so writer and reader are held to one format. The archive tests
 * have a fake engine answer with a tar built in memory and look at both the entries and the file
 * contents that viaArchive keeps. Names are compared as raw bytes throughout, since a file name
 * need not be UTF-8.
 */
#include "Containers/ContainerListing.h"

#include "Platform/LosslessText.h"

#include "ContainerEngine/TarReader.h"
#include "Containers/ListedNames.h"
#include "TestSupport/FakeEngine.h"
#include "TestSupport/TarStreams.h"
#include "TestSupport/TempTree.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace vf {
namespace {

using Kind = ListedEntry::Kind;
namespace T = test::TarStream;
using test::named;
using test::namesOf;

// Builds one record of the NUL form. The header holds the mode in hexadecimal, the size, the time
// in seconds and, optionally, 1 or 0 for whether a link leads to a folder.
QByteArray record(const QByteArray& header, const QByteArray& name, const QByteArray& target = {})
{
    // Both NULs are written even when the target is empty: record("81a4 12 1700000000 0", "a.txt")
    // ends in two NULs in a row. They are added as characters, because a "\0" literal would count
    // as an empty string.
    return header + "\n" + name + '\0' + target + '\0';
}

// Each row gives raw output and the exact entries expected from it. A bad header ends the parse
// but keeps the entries before it, so a stream that breaks off still yields its good start.
TEST(ParseShellTest, RecordsBecomeEntries)
{
    // The mode carries both kind and permissions: 81a4 is octal 100644, a regular file with 0644,
    // while a1ff is 120777, a link with 0777. Sizes are held between 0 and 2^44, so -5 becomes 0
    // and 1125899906842624, which is 2^50, becomes 2^44. A header has three or four pieces;
    // without the fourth, a link counts as not leading to a folder.
    const struct {
        const char* name;
        QByteArray output;
        std::vector<ListedEntry> entries;
    } cases[] = {
        {"a file", record("81a4 12 1700000000 0", "a.txt"),
         {{"a.txt", Kind::file, 12, 0644, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), "", false}}},
        {"a link to a folder", record("a1ff 7 0 1", "lib", "usr/lib"),
         {{"lib", Kind::symlink, 0, 0777, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "usr/lib", true}}},
        {"a link to no folder", record("a1ff 7 0 0", "lib", "usr/lib"),
         {{"lib", Kind::symlink, 0, 0777, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "usr/lib", false}}},
        {"folders and devices have no size, nor a target", record("41ed 4096 0 1", "d", "x") + record("21b6 9 0", "tty"),
         {{"d", Kind::directory, 0, 0755, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false},
          {"tty", Kind::other, 0, 0666, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"sizes clamped", record("81a4 0 0", "z") + record("81a4 -5 0", "n") + record("81a4 1125899906842624 0", "huge"),
         {{"z", Kind::file, 0, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false},
          {"n", Kind::file, 0, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false},
          {"huge", Kind::file, std::int64_t(1) << 44, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"a name with a line feed, set-user-ID kept", record("89ed 1 -315619200", "line\nfeed"),
         {{"line\nfeed", Kind::file, 1, 04755, QDateTime::fromSecsSinceEpoch(-315'619'200, Qt::UTC), "", false}}},
        {"a time out of range has no date", record("81a4 1 100000000000", "far"),
         {{"far", Kind::file, 1, 0644, std::nullopt, "", false}}},
        {"a header of two pieces ends the parse", record("81a4 1 0", "a") + record("81a4 1", "b") + record("81a4 1 0", "c"),
         {{"a", Kind::file, 1, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"a mode that is not hexadecimal ends the parse", record("81a4 1 0", "a") + record("81g4 1 0", "b"),
         {{"a", Kind::file, 1, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"five pieces end the parse", record("81a4 1 0 0 0", "a"), {}},
        {"a record without its second NUL is dropped", record("81a4 1 0", "a") + "81a4 1 0\nb" + '\0' + "t",
         {{"a", Kind::file, 1, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"no line feed", "81a4 1 0", {}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since the rows share one expectation.
        SCOPED_TRACE(c.name);
        // The whole vector is compared, so an entry wrongly read after the point where the parse
        // should end fails the row too.
        EXPECT_EQ(ContainerListing::parseShell(c.output), c.entries);
    }
}

// A byte that is not valid UTF-8 has to survive the way into a QString and back, or the file could
// not be addressed by its name later.
TEST(ParseShellTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    // The first name holds é as the single byte E9, the second as the UTF-8 pair C3 A9.
    const std::vector<ListedEntry> entries =
        ContainerListing::parseShell(record("a1ff 1 0", "caf\xE9", "t\xFF") + record("81a4 1 0", "caf\xC3\xA9"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(namesOf(entries), (std::vector<std::string> {"caf\xE9", "caf\xC3\xA9"}));
    EXPECT_EQ(bytesOfLossless(entries[0].linkTarget), "t\xFF");
    // A decoder that fell back to Latin-1 for the first name would make both names the same text
    // and so merge two different files.
    EXPECT_NE(entries[0].name, entries[1].name);
}

TEST(ParseShellTest, StopsAtTheEntryLimit)
{
    // Asks for 150,000 equal records, more than the limit, and expects exactly entryLimit entries:
    // the parse stops there without failing.
    const QByteArray one = record("81a4 1 0", "f");
    EXPECT_EQ(ContainerListing::parseShell(one.repeated(150'000)).size(), std::size_t(ContainerListing::entryLimit));
}

// A record of the one-stat listing: "./" + name, the three numbers, then "%N" as `described`.
QByteArray described(const QByteArray& name, const QByteArray& numbers, const QByteArray& rest)
{
    // described("a", "81a4 5 0", "./a") gives "./a 81a4 5 0 ./a" and a line feed. The name stands
    // before and after the numbers, and that repetition lets a name with spaces or line feeds be
    // told from the fields around it.
    return "./" + name + ' ' + numbers + ' ' + rest + '\n';
}

// Covers the line form, in which the text after the numbers repeats the name and, for a link, adds
// an arrow and the target. How these are quoted depends on the stat program, so each style must
// give the same entries.
TEST(ParseShellTest, OneStatRecordsInEachQuotingOfLinks)
{
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // The length 13 is given because the constructor would otherwise stop at the first NUL: "./d/"
    // and its NUL are 5 bytes, "./to-d/" and its NUL are 8. The NUL added afterwards is an empty
    // name, which ends the folder list.
    const QByteArray folders = QByteArray("./d/\0./to-d/\0", 13) + '\0';
    // An empty folder list: just the NUL that ends it. The records still need it in front of them.
    const QByteArray none(1, '\0');
    // A link leads to a folder when its name with a slash is in the folder list, so to-d is marked
    // and to-a is not. In the row with line feeds the target holds what looks like the start of a
    // record, and the link's size of 12 is the length of that target. The exe row has size 0 with
    // a target of seven characters, so the size cannot be the only way to find where a target
    // ends.
    const struct {
        const char* name;
        QByteArray output;
        std::vector<ListedEntry> entries;
    } cases[] = {
        {"the literal style", folders + described("a", "81a4 5 1700000000", "./a") + described("d", "41ed 4096 0", "./d")
                                  + described("to-d", "a1ff 1 0", "./to-d -> d") + described("to-a", "a1ff 1 0", "./to-a -> a"),
         {{"a", Kind::file, 5, 0644, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), "", false},
          {"d", Kind::directory, 0, 0755, epoch, "", false},
          {"to-d", Kind::symlink, 0, 0777, epoch, "d", true},
          {"to-a", Kind::symlink, 0, 0777, epoch, "a", false}}},
        {"busybox quotes links only", folders + described("to-d", "a1ff 1 0", "'./to-d' -> 'd'") + described("a", "81a4 1 0", "./a"),
         {{"to-d", Kind::symlink, 0, 0777, epoch, "d", true}, {"a", Kind::file, 1, 0644, epoch, "", false}}},
        {"older quotes", none + described("l", "a1ff 3 0", "`./l' -> `x y'") + described("m", "a1ff 1 0", "\xE2\x80\x98./m\xE2\x80\x99 -> \xE2\x80\x98z\xE2\x80\x99"),
         {{"l", Kind::symlink, 0, 0777, epoch, "x y", false}, {"m", Kind::symlink, 0, 0777, epoch, "z", false}}},
        {"names like the fields around them", none + described("a 1 2 3", "81a4 1 0", "./a 1 2 3") + described("x -> y", "81a4 2 0", "./x -> y")
                                                + described("ends\n", "81a4 3 0", "./ends\n") + described("it's", "81a4 4 0", "'./it's'"),
         {{"a 1 2 3", Kind::file, 1, 0644, epoch, "", false},
          {"x -> y", Kind::file, 2, 0644, epoch, "", false},
          {"ends\n", Kind::file, 3, 0644, epoch, "", false},
          {"it's", Kind::file, 4, 0644, epoch, "", false}}},
        {"a target with a line feed, a record's start and a trailing line feed",
         none + described("l", "a1ff 12 0", "'./l' -> 'a\n./b 0 0 0\n'") + described("b", "81a4 1 0", "./b"),
         {{"l", Kind::symlink, 0, 0777, epoch, "a\n./b 0 0 0\n", false}, {"b", Kind::file, 1, 0644, epoch, "", false}}},
        {"a link whose size is not its target's length", none + described("exe", "a1ff 0 0", "./exe -> /bin/sh") + described("b", "81a4 1 0", "./b"),
         {{"exe", Kind::symlink, 0, 0777, epoch, "/bin/sh", false}, {"b", Kind::file, 1, 0644, epoch, "", false}}},
        {"a link stat could not read", none + "./l a1ff 4 0 \n" + described("b", "81a4 1 0", "./b"),
         {{"l", Kind::symlink, 0, 0777, epoch, "", false}, {"b", Kind::file, 1, 0644, epoch, "", false}}},
        {"a folder list lists no entry", folders, {}},
        {"a folder list without its end", QByteArray("./d/\0", 5), {}},
        {"a name that differs from its second ends the parse", none + described("a", "81a4 1 0", "./a") + described("b", "81a4 1 0", "./c"),
         {{"a", Kind::file, 1, 0644, epoch, "", false}}},
        {"a cut record is dropped", none + described("a", "81a4 1 0", "./a") + "./b 81a4 1 0 ./b",
         {{"a", Kind::file, 1, 0644, epoch, "", false}}},
        {"a mode that is not hexadecimal ends the parse", none + described("a", "81g4 1 0", "./a"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContainerListing::parseShell(c.output), c.entries);
    }
}

// The limit and the keeping of raw bytes are tested again here because the line form is read by
// different rules from the NUL form.
TEST(ParseShellTest, OneStatRecordsStopAtTheEntryLimitAndKeepBytes)
{
    const QByteArray none(1, '\0');
    // The folder list comes once, before the repeated part; only the record itself is multiplied.
    EXPECT_EQ(ContainerListing::parseShell(none + described("f", "81a4 1 0", "./f").repeated(150'000)).size(),
              std::size_t(ContainerListing::entryLimit));
    // Neither E9 nor FF is valid UTF-8 here, and both stand in an unquoted line, so the name has
    // to match its second copy byte for byte.
    const std::vector<ListedEntry> entries = ContainerListing::parseShell(
        none + described("caf\xE9", "a1ff 2 0", "./caf\xE9 -> t\xFF"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(namesOf(entries), (std::vector<std::string> {"caf\xE9"}));
    EXPECT_EQ(bytesOfLossless(entries[0].linkTarget), "t\xFF");
}

// What a run of the script left behind. The exit code starts at -1, which none of the tests
// expects, so a shell that never finished cannot pass for one that did.
struct ScriptRun {
    int exitCode = -1;
    QByteArray output;
};

// The listing script under the machine's /bin/sh, as an engine's exec would run it.
ScriptRun runScript(const std::string& folder, const QString& pathVariable = {})
{
    QProcess shell;
    // A null string keeps the environment of the test program. The check is for null, not empty,
    // so an empty PATH could still be asked for.
    if (!pathVariable.isNull()) {
        // Starts out with no variables at all, so PATH is the only one the shell is given.
        QProcessEnvironment environment;
        environment.insert("PATH", pathVariable);
        shell.setProcessEnvironment(environment);
    }
    // After -c and the script, "sh" becomes $0 and the folder becomes $1. The folder is an
    // argument of its own and not part of the script's text, so spaces or quotes in it need no
    // escaping.
    shell.start("/bin/sh", {"-c", QString::fromUtf8(ContainerListing::script), "sh", QString::fromStdString(folder)});
    // Up to 30 seconds; after that the default result is returned, and destroying the QProcess
    // kills a shell that still runs.
    if (!shell.waitForFinished(30000))
        return {};
    return {shell.exitCode(), shell.readAllStandardOutput()};
}

// Runs the real script over names that commonly break shell loops: a leading dash, spaces, a line
// feed, leading dots and a byte that is not UTF-8.
TEST(ListingScriptTest, ListsEveryKindOfNameOneLevelDeep)
{
    test::TempTree tree;
    tree.file("d/-dash", "1");
    tree.file("d/a b#c%.txt", "12345");
    tree.file("d/line\nfeed");
    tree.file(std::string("d/caf\xE9"), "x");
    tree.file("d/.hidden");
    tree.file("d/..twodots");
    // Creates the folder sub as well. The file deeper must not show up, as just one level is
    // listed.
    tree.file("d/sub/deeper");
    tree.symlink("d/to-sub", "sub");
    // The target begins with a dash, so it could be taken for an option if it were handed to a
    // command bare.
    tree.symlink("d/to-file", "-dash");
    tree.symlink("d/dangling", "nowhere");
    const ScriptRun run = runScript(tree.path("d"));
    // Checked before parsing, as the output of a failed run would only lead to confusing
    // differences further down.
    ASSERT_EQ(run.exitCode, 0) << "is stat on this machine's PATH?";
    // Keyed by raw bytes, which also sorts the names, so the order in which the script lists them
    // does not matter.
    std::map<std::string, ListedEntry> byName;
    for (const ListedEntry& entry : ContainerListing::parseShell(run.output))
        byName.emplace(bytesOfLossless(entry.name), entry);
    std::vector<std::string> names;
    for (const auto& [name, entry] : byName)
        names.push_back(name);
    // Neither "." nor ".." is among the names, though "..twodots" and ".hidden" are.
    EXPECT_EQ(names, (std::vector<std::string> {"-dash", "..twodots", ".hidden", "a b#c%.txt", "caf\xE9", "dangling",
                                                "line\nfeed", "sub", "to-file", "to-sub"}));
    EXPECT_EQ(byName.at("a b#c%.txt").size, 5);
    EXPECT_EQ(byName.at("sub").kind, Kind::directory);
    EXPECT_EQ(byName.at("to-sub").linkTarget, "sub");
    // The flag is about where the link leads, while its kind stays symlink: to-sub leads to a
    // folder, to-file to a file.
    EXPECT_TRUE(byName.at("to-sub").targetIsDirectory);
    EXPECT_FALSE(byName.at("to-file").targetIsDirectory);
    EXPECT_EQ(byName.at("dangling").kind, Kind::symlink);
}

// Names and targets that hold the pieces of the records around them.
TEST(ListingScriptTest, NamesAndTargetsThatLookLikeRecordsComeThroughWhole)
{
    test::TempTree tree;
    tree.file("d/x -> y", "1");
    tree.file("d/it's", "12");
    tree.file("d/ends\n", "123");
    // The name holds a mode, two numbers and a line feed, which is close to the middle of a real
    // record.
    tree.file("d/a 81a4 1 0 .\n", "1234");
    // The target contains a closing quote, a line feed, a complete record for a file b and an
    // arrow. A parser that stopped at the first quote and line feed would report a file b that
    // does not exist.
    tree.symlink("d/odd", "q'\n./b 81a4 1 0 ./b\n -> z\n");
    tree.folder("d/.sub");
    // A link whose own name begins with two dots must still get into the folder list, or its flag
    // at the end of this test would be false.
    tree.symlink("d/..to-sub", ".sub");
    const ScriptRun run = runScript(tree.path("d"));
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<ListedEntry> entries = ContainerListing::parseShell(run.output);
    std::vector<std::string> names = namesOf(entries);
    // Sorted because the script's order is no part of what is tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"..to-sub", ".sub", "a 81a4 1 0 .\n", "ends\n", "it's", "odd", "x -> y"}));
    EXPECT_EQ(named(entries, "a 81a4 1 0 .\n").size, 4);
    EXPECT_EQ(named(entries, "ends\n").size, 3);
    EXPECT_EQ(named(entries, "odd").linkTarget, "q'\n./b 81a4 1 0 ./b\n -> z\n") << "trailing line feeds kept";
    EXPECT_FALSE(named(entries, "odd").targetIsDirectory);
    EXPECT_TRUE(named(entries, "..to-sub").targetIsDirectory);
}

// More names than one command line holds (a small stack makes the limit 128 KiB) are still all listed.
TEST(ListingScriptTest, AFolderTooLongForOneCommandIsListedEntryByEntry)
{
    // 800 names of 200 letters and up to three digits come to 162,290 bytes, above the 131,072
    // that fit into one command line.
    test::TempTree tree;
    constexpr int count = 800;
    for (int i = 0; i < count; ++i)
        tree.file("d/" + std::string(200, 'n') + std::to_string(i), "x");
    tree.symlink("d/link", "n");
    QProcess shell;
    // The outer shell gets the script as $0 and the folder as $1, lowers its stack limit and then
    // becomes the inner shell, which inherits the limit. If ulimit fails, the script is not run
    // and the exit code shows it.
    shell.start("/bin/sh", {"-c", "ulimit -s 256 && exec /bin/sh -c \"$0\" sh \"$1\"", QString::fromUtf8(ContainerListing::script),
                            QString::fromStdString(tree.path("d"))});
    // Waits longer than runScript does, since listing 800 entries one by one takes many more
    // processes.
    ASSERT_TRUE(shell.waitForFinished(120000));
    ASSERT_EQ(shell.exitCode(), 0);
    const std::vector<ListedEntry> entries = ContainerListing::parseShell(shell.readAllStandardOutput());
    // The 800 files and the link.
    EXPECT_EQ(entries.size(), std::size_t(count + 1));
    EXPECT_EQ(named(entries, "link").linkTarget, "n");
    EXPECT_EQ(named(entries, std::string(200, 'n') + "799").size, 1);
}

TEST(ListingScriptTest, WithoutStatItFailsAsAShellThatCannotRunAndAMissingFolderIsStatus3)
{
    test::TempTree tree;
    tree.file("d/a", "1");
    // The PATH names an empty folder, so the shell finds no stat and ends with 127, the usual
    // status for a command that is not found. The shell itself still starts, because it is given
    // by its full path.
    EXPECT_EQ(runScript(tree.path("d"), QString::fromStdString(tree.folder("empty-path"))).exitCode, 127);
    EXPECT_EQ(runScript(tree.path("missing")).exitCode, 3);
    // A path that is a file gives the same status as a missing one: either way there is no folder
    // to list.
    EXPECT_EQ(runScript(tree.path("d/a")).exitCode, 3);
}


// 16 hexadecimal digits four times, giving the 64 of a full container id.
const QString id = QStringLiteral("0123456789abcdef").repeated(4);

// An engine whose every answer is the given tar archive.
ContainerListing::ArchiveListing archiveListing(const QByteArray& tar, const std::string& path = "/app")
{
    // The tree holds the socket, so it is declared first and goes last. The listing is complete
    // before either local is destroyed, and a failure thrown by viaArchive passes through to the
    // test.
    test::TempTree tree;
    test::FakeEngine fake(tree.path("e.sock"), test::FakeEngine::Script {test::FakeEngine::send(test::FakeEngine::ok(tar))});
    return ContainerListing::viaArchive(ContainerEngine {fake.socket(), "Fake", "1.41"}, id, path);
}

TEST(ViaArchiveTest, DirectChildrenWithLinksSettledAndSmallReadableContents)
{
    // The archive mixes direct children with members that must be left out: src/x.c lies a level
    // too deep, two names climb out with "..", one lies outside app, and the last follows the end
    // marker.
    const QByteArray tar = T::folder("app") + T::folder("app/src") + T::file("app/src/x.c", "int x;\n")
        + T::file("app/a.txt", "hello\n") + T::symlink("app/link", "src") + T::symlink("app/abs", "/app/src")
        + T::symlink("app/etc", "/etc") + T::hardlink("app/b", "app/a.txt") + T::file("app/..", "hostile")
        + T::file("app/../../x", "hostile") + T::file("elsewhere", "x")
        + T::file("app/exact", QByteArray(1'048'576, 'e')) + T::file("app/big", QByteArray(1'048'577, 'b'))
        + T::file("app/private", "secret", 0640) + T::end() + T::file("app/after-the-end", "x");
    const ContainerListing::ArchiveListing listing = archiveListing(tar);
    // Entries keep the order of the archive; nothing sorts them here.
    EXPECT_EQ(namesOf(listing.entries),
              (std::vector<std::string> {"src", "a.txt", "link", "abs", "etc", "b", "exact", "big", "private"}));
    // A relative target is resolved from the listed folder, so "src" becomes /app/src, which the
    // archive shows to be a folder. The absolute link reaches the same place. /etc is not in the
    // archive, so its link is not marked.
    EXPECT_TRUE(named(listing.entries, "link").targetIsDirectory);
    EXPECT_TRUE(named(listing.entries, "abs").targetIsDirectory);
    EXPECT_FALSE(named(listing.entries, "etc").targetIsDirectory);
    EXPECT_EQ(named(listing.entries, "etc").linkTarget, "/etc");
    EXPECT_EQ(named(listing.entries, "b").kind, Kind::file);
    // A hard link carries no data of its own; its size is that of the file it names, the 6 bytes
    // of "hello" and a line feed.
    EXPECT_EQ(named(listing.entries, "b").size, 6);
    EXPECT_EQ(named(listing.entries, "src").kind, Kind::directory);
    std::vector<std::string> kept;
    for (const auto& [name, data] : listing.contents)
        kept.push_back(name);
    // Exactly 1,048,576 bytes are still kept and one byte more is not. private has mode 0640,
    // which others may not read, so its content is left out although it is listed.
    EXPECT_EQ(kept, (std::vector<std::string> {"a.txt", "exact"}));
    EXPECT_EQ(listing.contents.at("a.txt"), "hello\n");
    EXPECT_EQ(listing.contents.at("exact").size(), 1'048'576);
}

// Both bounds apply to kept contents only; the entries themselves are all listed.
TEST(ViaArchiveTest, KeptContentsStayWithinTheirCountAndTotal)
{
    QByteArray many = T::folder("app");
    for (int i = 0; i < 2001; ++i)
        many += T::file("app/f" + std::to_string(i), "x");
    const ContainerListing::ArchiveListing counted = archiveListing(many + T::end());
    EXPECT_EQ(counted.entries.size(), 2001u);
    EXPECT_EQ(counted.contents.size(), 2000u);
    // The files are numbered from 0, so f2000 is the 2001st and the first past the count.
    EXPECT_FALSE(counted.contents.contains("f2000"));

    const QByteArray mib(1'048'576, 'm');
    QByteArray heavy = T::folder("app");
    for (int i = 0; i < 63; ++i)
        heavy += T::file("app/m" + std::to_string(i), mib);
    // 63 files of 1 MiB and one that is 100 bytes short leave exactly 100 bytes of 64 MiB. A full
    // MiB no longer fits, but the 100 bytes after it do, so a file that is passed over does not
    // end the keeping.
    heavy += T::file("app/almost", mib.first(1'048'576 - 100)) + T::file("app/over", mib) + T::file("app/fits", mib.first(100));
    const ContainerListing::ArchiveListing weighed = archiveListing(heavy + T::end());
    EXPECT_TRUE(weighed.contents.contains("almost"));
    EXPECT_FALSE(weighed.contents.contains("over"));
    EXPECT_TRUE(weighed.contents.contains("fits"));
}

TEST(ViaArchiveTest, AFileOrAnArchiveOfTheRootAndNamesThatAreNotUtf8)
{
    // When the path names a file, the archive holds that one member, which has no children to
    // list.
    EXPECT_TRUE(archiveListing(T::file("a.txt", "x") + T::end(), "/a.txt").entries.empty());
    // Members of the root begin with a slash and have no folder name to strip. The pax record
    // gives the real name of the member after it, so "caf" in the plain header is overridden by
    // the name with byte E9.
    const QByteArray root = T::folder("/") + T::folder("/bin") + T::file("/bin/busybox", "elf") + T::symlink("/lib", "bin")
        + T::pax({{"path", "/caf\xE9"}}) + T::header({.name = "caf", .size = 1}) + T::padded("l") + T::end();
    const ContainerListing::ArchiveListing listing = archiveListing(root, "/");
    EXPECT_EQ(namesOf(listing.entries), (std::vector<std::string> {"bin", "lib", "caf\xE9"}));
    EXPECT_TRUE(named(listing.entries, "lib").targetIsDirectory);
    // Contents are looked up by the same raw bytes as the name, not by a decoded form.
    EXPECT_EQ(listing.contents.at("caf\xE9"), "l");
}

TEST(ViaArchiveTest, AMalformedArchiveIsThrown)
{
    // A header with a wrong checksum is an error for the whole listing, even though the folder
    // before it was fine.
    EXPECT_THROW(archiveListing(T::folder("app") + T::member({.name = "app/x", .badChecksum = true}, "x") + T::end()),
                 TarReader::Failure);
    // The cut applies to the file member alone: its 512-byte header is whole and 488 of the 2000
    // content bytes follow. The header is enough for an entry.
    EXPECT_EQ(archiveListing(T::folder("app") + T::file("app/x", QByteArray(2000, 'x')).first(1000)).entries.size(), 1u)
        << "a cut stream lists what came";
}

} // namespace
} // namespace vf
