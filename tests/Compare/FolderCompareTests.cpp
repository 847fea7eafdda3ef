/*
 * Runs the folder comparison on real files in temporary folders: which pairs of folders it
 * refuses, how dates, bytes and names decide a row, and how it stops, reports and orders.
 * Typically a test makes files through CompareFixture, adjusts the settings before comparing, and
 * checks the kind:id rows next to the identical and scanned counts. Replaced volume answers let
 * FAT times and case-insensitive names be tried on an ordinary disk. Row order is part of the
 * result, so expected lists are written in that order. Tests that depend on file modes skip
 * themselves when permission checks cannot be turned on.
 */
#include "Compare/CompareFixture.h"
#include "Compare/FolderCompare.h"
#include "Compare/FolderCompare+Sync.h"

#include "TestSupport/AccessChecks.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::CompareFixture;
using test::rows;
using Strings = std::vector<std::string>;

// The same moment as the fixture's default time, so a file made without a time ties with one dated
// kTime.
constexpr double kTime = 1'700'000'000.0;

// --- Refusals ---------------------------------------------------------------------------------

TEST(FolderCompareRefusal, AFolderWithItselfOrInsideItselfIsRefused)
{
    CompareFixture f;
    f.tree.folder("left/inner");
    f.tree.symlink("alias", "left");
    const FolderCompare::Control control;
    const std::string self = f.left;
    // The alias reaches the left folder under another name, so comparing the two path texts alone
    // would let the last case through.
    const struct {
        std::string left, right;
    } cases[] = {{self, self}, {self, self + "/inner"}, {self + "/inner", self}, {f.tree.path("alias"), self}};
    for (const auto& c : cases) {
        const auto result = FolderCompare::compareHere(URL::fileURL(c.left), URL::fileURL(c.right), false, false,
                                                       control, {}, f.settings);
        ASSERT_TRUE(result.failure) << c.left << " | " << c.right;
        EXPECT_EQ(*result.failure, QStringLiteral("A folder can’t be copied into itself"));
        EXPECT_TRUE(result.differences.empty());
        // Every pair has at least one entry to find, the inner folder, so a count of zero shows
        // that the refusal came before anything was counted.
        EXPECT_EQ(result.scanned, 0);
        EXPECT_FALSE(result.isComplete());
    }
}

TEST(FolderCompareRefusal, NestedIsAboutWholeNames)
{
    // The text "/a/bc" starts with "/a/b" without lying inside it, so a match has to end at a
    // slash. The root already ends with one: adding another would look for "//" and miss "/x".
    const struct {
        const char* a;
        const char* b;
        bool nested;
    } cases[] = {{"/a/b", "/a/b", true},     {"/a/b", "/a/b/c", true}, {"/a/b/c", "/a/b", true},
                 {"/a/b", "/a/bc", false},   {"/a/bc", "/a/b", false}, {"/", "/x", true},
                 {"/x", "/", true},          {"/a", "/b", false}};
    for (const auto& c : cases)
        EXPECT_EQ(FolderCompare::nested(c.a, c.b), c.nested) << c.a << " " << c.b;
}

// A top folder that cannot be listed, or can be listed but not searched, is refused: taking it
// as an empty side would offer to trash everything on the other side.
TEST(FolderCompareRefusal, AnUnreadableOrUnsearchableTopFolderIsRefused)
{
    // Mode bits do not stop a privileged process, so without active checks the chmod below would
    // close nothing and the comparison would succeed.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    // Mode 0444 lets the names be listed but not the entries be examined, 0111 the reverse, and 0
    // neither. Each of them has to end in the same refusal.
    const struct {
        bool leftSide;
        mode_t mode;
    } cases[] = {{true, 0}, {true, 0444}, {false, 0}, {false, 0444}, {false, 0111}};
    for (const auto& c : cases) {
        CompareFixture f;
        f.leftFile("a", "a");
        f.rightFile("a", "a");
        f.rightFile("b", "b");
        const std::string& closed = c.leftSide ? f.left : f.right;
        ASSERT_EQ(::chmod(closed.c_str(), c.mode), 0);
        const auto result = f.compare();
        ASSERT_TRUE(result.failure) << "mode " << c.mode;
        EXPECT_EQ(*result.failure, c.leftSide ? QStringLiteral("“left” can’t be read.") : QStringLiteral("“right” can’t be read."));
        // The right side has two files, so a closed left side taken as empty would show up here as
        // onlyRight rows.
        EXPECT_TRUE(result.differences.empty());
        ::chmod(closed.c_str(), 0755);
    }
}

// --- Dates ------------------------------------------------------------------------------------

TEST(FolderCompareDates, TimesWithinTheToleranceOrTheFATHourAreTheSame)
{
    // Two seconds apart still counts as the same, three does not. With a FAT side a difference of
    // about one hour is forgiven too, with the same slack: 3598.5 is 1.5 s short of 3600 and
    // passes, 3603 is 3 s over and does not. The last two cases differ in size: dates that agree
    // give "changed", dates that differ name the newer side.
    const struct {
        double leftOffset;
        bool fat;
        bool rightOnFAT;
        std::string contentsRight;
        Strings expected;
    } cases[] = {
        {1.5, false, false, "same", {}},
        {-1.5, false, false, "same", {}},
        {2.0, false, false, "same", {}},
        {3.0, false, false, "same", {"leftNewer:f"}},
        {-3.0, false, false, "same", {"rightNewer:f"}},
        {3601.0, false, false, "same", {"leftNewer:f"}},
        {3601.0, true, false, "same", {}},
        {-3601.0, false, true, "same", {}},
        {3598.5, true, false, "same", {}},
        {3603.0, true, false, "same", {"leftNewer:f"}},
        {1.0, true, false, "longer", {"changed:f"}},
        {30.0, false, false, "longer", {"leftNewer:f"}},
    };
    for (const auto& c : cases) {
        CompareFixture f;
        f.leftFile("f", "same", kTime + c.leftOffset);
        f.rightFile("f", c.contentsRight, kTime);
        const std::string right = f.right;
        const bool leftFAT = c.fat;
        const bool rightFAT = c.rightOnFAT;
        // Answers per folder, so that one case can put only the right side on FAT; one such side
        // is enough for the hour to be forgiven.
        f.settings.volumes.isFATLike = [=](const std::string& folder) { return folder == right ? rightFAT : leftFAT; };
        const auto result = f.compare();
        EXPECT_EQ(rows(result), c.expected) << "offset " << c.leftOffset << " fat " << c.fat;
        EXPECT_EQ(result.identical, c.expected.empty() ? 1 : 0);
        EXPECT_TRUE(result.isComplete());
        // Entries are counted on each side, so one matched pair counts as two.
        EXPECT_EQ(result.scanned, 2);
    }
}

// A date past 2262 is newer than one of 1901: a count of nanoseconds would have wrapped it to 1714.
TEST(FolderCompareDates, DatesCenturiesFrom1970KeepTheirOrder)
{
    // The early date lies just above the lowest signed 32-bit second, -2,147,483,648. The late one
    // is about 1.04e19 ns, beyond the 9.22e18 that a signed 64-bit count can hold.
    const double y1901 = -2'147'400'000.0;     // 14 December 1901
    const double y2299 = 10'382'299'200.0;     // 1 January 2299
    const struct {
        double left;
        double right;
        Strings expected;
    } cases[] = {
        {y2299, y1901, {"leftNewer:f"}},
        {y1901, y2299, {"rightNewer:f"}},
        {y2299, kTime, {"leftNewer:f"}},
        {y2299, y2299 + 1.0, {}},
    };
    for (const auto& c : cases) {
        CompareFixture f;
        f.leftFile("f", "same", c.left);
        f.rightFile("f", "same", c.right);
        const auto result = f.compare();
        EXPECT_EQ(rows(result), c.expected) << c.left << " against " << c.right;
    }
}

// --- Contents and kinds -----------------------------------------------------------------------

TEST(FolderCompareContents, BytesDecideWhatTheDatesDoNot)
{
    // Three full MiB and a tail of 17 bytes. The change in the last byte lies in that tail, so a
    // reader that handled only full blocks would miss it.
    const std::string big(3 * (1 << 20) + 17, 'x');
    std::string bigChanged = big;
    bigChanged[(1 << 20) + 5] = 'y';   // in the second chunk
    std::string bigChangedAtEnd = big;
    bigChangedAtEnd.back() = 'z';
    // Equal bytes make a pair identical however far apart the dates are. Once the bytes differ,
    // the dates only choose the name of the row: "hellO" at the same time is "changed", 500
    // seconds older it is "leftNewer".
    const struct {
        std::string left, right;
        double rightOffset;
        Strings expected;
    } cases[] = {
        {"hello", "hello", 500.0, {}},
        {"hello", "hellO", 0.0, {"changed:f"}},
        {"hello", "hellO", -500.0, {"leftNewer:f"}},
        {"hello", "hello!", 0.0, {"changed:f"}},
        {"", "", 99.0, {}},
        {big, big, 7.0, {}},
        {big, bigChanged, 0.0, {"changed:f"}},
        {big, bigChangedAtEnd, 0.0, {"changed:f"}},
    };
    for (const auto& c : cases) {
        CompareFixture f;
        f.leftFile("f", c.left, kTime);
        f.rightFile("f", c.right, kTime + c.rightOffset);
        const auto result = f.compare(true);
        EXPECT_EQ(rows(result), c.expected) << c.left.size() << " " << c.rightOffset;
        EXPECT_EQ(result.identical, c.expected.empty() ? 1 : 0);
    }
}

// Sizes decide before any byte is read, and one file under two names is the same without reading
// it: files nobody may read show which pairs were read.
TEST(FolderCompareContents, SizesAndSharedFilesDecideWithoutReading)
{
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    CompareFixture f;
    // A hard link gives both sides one inode, so the chmod below closes both names at once and a
    // pair counted as identical cannot have been opened.
    f.leftFile("linked", "same inode");
    ASSERT_EQ(::link(f.tree.path("left/linked").c_str(), f.tree.path("right/linked").c_str()), 0);
    f.leftFile("longer", "abc", kTime);
    f.rightFile("longer", "abcd", kTime);
    f.leftFile("older", "abc", kTime);
    f.rightFile("older", "abcd", kTime + 100);
    // The one pair here whose size does not settle it. Its left file cannot be opened, and the
    // failed read has to count as a difference, "changed", not as equal contents.
    f.leftFile("unread", "abc", kTime);
    f.rightFile("unread", "abc", kTime);
    for (const char* name : {"left/linked", "left/longer", "right/longer", "left/older", "right/older", "left/unread"})
        ASSERT_EQ(::chmod(f.tree.path(name).c_str(), 0), 0);
    const auto result = f.compare(true);
    EXPECT_EQ(rows(result), (Strings{"changed:longer", "rightNewer:older", "changed:unread"}));
    EXPECT_EQ(result.identical, 1);
    // An unreadable file leaves an ordinary row; the note is not used for it.
    for (const auto& row : result.differences)
        EXPECT_FALSE(row.note) << row.id;
}

// Only two distinct files of one size have their bytes read: a size or a shared inode decides
// first, and without contents nothing is read at all. Works as root too: it counts the reads.
TEST(FolderCompareContents, OnlyDistinctFilesOfOneSizeAreRead)
{
    CompareFixture f;
    f.leftFile("linked", "one inode");
    ASSERT_EQ(::link(f.tree.path("left/linked").c_str(), f.tree.path("right/linked").c_str()), 0);
    f.leftFile("longer", "abc", kTime);
    f.rightFile("longer", "abcd", kTime);
    f.leftFile("older", "abc", kTime);
    f.rightFile("older", "abcdef", kTime + 100);
    f.leftFile("sub/same", "same bytes", kTime);
    f.rightFile("sub/same", "same bytes", kTime + 50);
    f.leftFile("sub/edited", "version 1", kTime);
    f.rightFile("sub/edited", "version 2", kTime);
    f.leftFile("sub/linked", "one inode, deeper");
    ASSERT_EQ(::link(f.tree.path("left/sub/linked").c_str(), f.tree.path("right/sub/linked").c_str()), 0);
    f.leftFile("empty", "", kTime);
    f.rightFile("empty", "", kTime);
    // Both runs find four identical pairs, but not the same four. The two linked pairs and the
    // empty one are in both. Reading adds sub/same, whose dates are 50 seconds apart, and rejects
    // sub/edited; without reading, sub/edited passes because its size and date agree, and sub/same
    // becomes "rightNewer". Empty files have one size as well, so that pair is still handed to the
    // reader.
    const struct {
        bool contents;
        Strings read;
        Strings rows;
        int identical;
    } cases[] = {
        {true, {"empty", "sub/edited", "sub/same"}, {"changed:longer", "rightNewer:older", "changed:sub/edited"}, 4},
        {false, {}, {"changed:longer", "rightNewer:older", "rightNewer:sub/same"}, 4},
    };
    for (const auto& c : cases) {
        // The hook may be called from several reading threads at once, so the list needs the lock.
        std::mutex lock;
        Strings read;
        // The hook refers to this round's list and lock, so each round must set a new one before
        // it compares.
        f.settings.reading = [&](std::string_view relative) {
            const std::lock_guard guard(lock);
            read.emplace_back(relative);
        };
        const auto result = f.compare(c.contents);
        // The order in which the threads reach their pairs is not fixed, only which pairs they
        // read.
        std::ranges::sort(read);
        EXPECT_EQ(read, c.read) << c.contents;
        EXPECT_EQ(rows(result), c.rows) << c.contents;
        EXPECT_EQ(result.identical, c.identical) << c.contents;
    }
}

// Pairs whose bytes are read (on several threads) keep their rows in the order of the others.
TEST(FolderCompareContents, RowsOfReadPairsKeepTheirPlace)
{
    CompareFixture f;
    Strings expected;
    int identical = 0;
    for (int folder = 0; folder < 3; ++folder) {
        for (int i = 0; i < 150; ++i) {
            // Starting at 1000 keeps every number four digits long, so the order of the loop is
            // also the order of the rows and the expected list needs no sorting.
            const std::string name = "d" + std::to_string(folder) + "/f" + std::to_string(1000 + i);
            f.leftFile(name, "content " + std::to_string(i));
            // Both texts have the same length and date, so only reading can tell them apart.
            // Sevens are tested before elevens, so 77 is a changed pair and not a missing one.
            // Each folder gets 22 changed, 12 left-only and 116 identical files.
            if (i % 7 == 0) {
                f.rightFile(name, "CONTENT " + std::to_string(i));
                expected.push_back("changed:" + name);
            } else if (i % 11 == 0) {
                expected.push_back("onlyLeft:" + name);
            } else {
                f.rightFile(name, "content " + std::to_string(i));
                ++identical;
            }
        }
    }
    const auto result = f.compare(true);
    EXPECT_EQ(rows(result), expected);
    EXPECT_EQ(result.identical, identical);
}

TEST(FolderCompareKinds, FoldersAreComparedThroughTheirContentsOnly)
{
    CompareFixture f;
    // A file against a folder: one row, nothing beneath the folder.
    f.leftFile("mixed", "file");
    f.rightFile("mixed/inside", "x");
    // A folder only on the right: one row for the folder.
    f.rightFile("new/a", "a");
    f.rightFile("new/deeper/b", "b");
    // A folder on both sides: no row of its own, its contents compared.
    f.leftFile("both/same", "s");
    f.rightFile("both/same", "s");
    f.leftFile("both/gone", "g");
    f.tree.folder("left/empty");
    f.tree.folder("right/empty");
    // A link against a file of the same name.
    f.tree.symlink("left/pointer", "both");
    f.rightFile("pointer", "p");
    const auto result = f.compare();
    EXPECT_EQ(rows(result), (Strings{"onlyLeft:both/gone", "kindsDiffer:mixed", "onlyRight:new", "kindsDiffer:pointer"}));
    // Only both/same counts. The folder "empty" on both sides adds neither a row nor an identical
    // item.
    EXPECT_EQ(result.identical, 1);
    const auto& mixed = result.differences[1];
    ASSERT_TRUE(mixed.left && mixed.right);
    EXPECT_FALSE(mixed.left->isDirectory);
    EXPECT_TRUE(mixed.right->isDirectory);
    EXPECT_FALSE(mixed.note);
    // The link points to "both", a folder on the left, yet the item describes the link itself: it
    // is a link and not a directory.
    ASSERT_TRUE(result.differences[3].left);
    EXPECT_TRUE(result.differences[3].left->isLink);
    EXPECT_FALSE(result.differences[3].left->isDirectory);
}

TEST(FolderCompareKinds, LinksCompareTheirTargetTextNotTheirDates)
{
    // None of the targets exist, so a comparison that followed the links would have nothing to
    // compare. Equal text is identical even 5000 seconds apart; for different text the dates
    // choose between "changed" and the newer side, as they do for files.
    CompareFixture f;
    f.tree.symlink("left/same", "target/a");
    f.tree.symlink("right/same", "target/a");
    test::setTime(f.tree.path("left/same"), kTime);
    test::setTime(f.tree.path("right/same"), kTime + 5000);
    f.tree.symlink("left/moved", "one");
    f.tree.symlink("right/moved", "two");
    test::setTime(f.tree.path("left/moved"), kTime);
    test::setTime(f.tree.path("right/moved"), kTime);
    f.tree.symlink("left/older", "x");
    f.tree.symlink("right/older", "y");
    test::setTime(f.tree.path("left/older"), kTime);
    test::setTime(f.tree.path("right/older"), kTime + 60);
    const auto result = f.compare(true);
    EXPECT_EQ(rows(result), (Strings{"changed:moved", "rightNewer:older"}));
    EXPECT_EQ(result.identical, 1);
}

// A folder that is a link to a folder is never entered, on either side.
TEST(FolderCompareKinds, LinkLoopsAreNotFollowed)
{
    CompareFixture f;
    f.leftFile("sub/file", "f");
    f.rightFile("sub/file", "f");
    for (const std::string& side : {f.left, f.right}) {
        ::symlink(".", (side + "/sub/loop").c_str());
        ::symlink("..", (side + "/sub/up").c_str());
        ::symlink(side.c_str(), (side + "/top").c_str());
    }
    const auto result = f.compare(true);
    EXPECT_TRUE(result.isComplete());
    // Five entries on each side: sub, its file and two links, and top. Entering any of the links
    // would count more.
    EXPECT_EQ(result.scanned, 10);
    // The two "top" links point to different folders; the others match.
    EXPECT_EQ(rows(result), (Strings{"changed:top"}));
    EXPECT_EQ(result.identical, 3);
}

// A folder below the top that cannot be read is one row; nothing under it is compared.
TEST(FolderCompareKinds, AnUnreadableSubfolderIsOneRowThatCantBeCompared)
{
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    // With 0444 the names in the folder can still be listed, with 0111 it can be entered but not
    // listed. Either one alone is not enough to compare the contents.
    for (const mode_t mode : {0000, 0444, 0111}) {
        CompareFixture f;
        f.leftFile("closed/a", "a");
        f.rightFile("closed/a", "changed", kTime + 100);
        f.rightFile("closed/b", "b");
        f.leftFile("open", "o");
        f.rightFile("open", "o");
        ASSERT_EQ(::chmod(f.tree.path("right/closed").c_str(), mode), 0);
        const auto result = f.compare();
        // Taken as empty, the closed folder would give "onlyLeft:closed/a", a row that invites
        // copying or deleting on a false basis.
        ASSERT_EQ(rows(result), Strings{"unknown:closed"}) << "mode " << mode;
        const auto& row = result.differences.front();
        EXPECT_EQ(row.note, QStringLiteral("“closed” can’t be read"));
        EXPECT_TRUE(row.left && row.right);
        // The file "open" next to the closed folder is still compared; one unreadable subfolder
        // does not end the whole comparison.
        EXPECT_EQ(result.identical, 1);
        ::chmod(f.tree.path("right/closed").c_str(), 0755);
    }
}

// --- Names ------------------------------------------------------------------------------------

TEST(FolderCompareNames, NamesThatDifferOnlyInCaseCantBeComparedWithACaseInsensitiveSide)
{
    CompareFixture f;
    f.leftFile("Readme", "one");
    f.leftFile("README/inner", "two");
    f.rightFile("readme", "three");
    f.leftFile("Photo.JPG", "p");
    f.rightFile("photo.jpg", "p");
    const std::string right = f.right;
    // Only the right side ignores case, and that is enough: names are then matched without regard
    // to case on both sides. The disk underneath still tells them apart, which is why the left can
    // hold both spellings.
    f.settings.volumes.isCaseSensitive = [right](const std::string& folder) { return folder != right; };
    const auto result = f.compare();
    // Two left names fall on one right name, so no pairing would be certain. The whole group
    // becomes one row, and neither the contents of README nor the right file gets a row of its
    // own.
    ASSERT_EQ(result.differences.size(), 1u);
    const auto& row = result.differences.front();
    EXPECT_EQ(row.kind, FolderCompare::Kind::unknown);
    ASSERT_TRUE(row.note);
    EXPECT_TRUE(row.note->contains(QStringLiteral("“Readme”")) && row.note->contains(QStringLiteral("“README”")))
        << row.note->toStdString();
    EXPECT_TRUE(row.note->endsWith(QStringLiteral("differ only in case; the other side can’t tell them apart")));
    // The photo matches across the letter case; each side keeps its own spelling.
    EXPECT_EQ(result.identical, 1);
}

TEST(FolderCompareNames, WithCaseSensitiveSidesLetterCaseMakesOtherNames)
{
    CompareFixture f;
    // Contents and dates agree, so the spelling alone keeps these two apart.
    f.leftFile("Readme", "one");
    f.rightFile("readme", "one");
    const auto result = f.compare();
    EXPECT_EQ(rows(result), (Strings{"onlyLeft:Readme", "onlyRight:readme"}));
}

TEST(FolderCompareNames, DSStoreNeverAndHiddenEntriesOnlyWhenAsked)
{
    CompareFixture f;
    f.leftFile(".DS_Store", "x");
    f.rightFile("sub/.DS_Store", "y");
    // This pair puts the folder "sub" on both sides, so its contents are compared and the
    // .DS_Store inside it would have to show if it were not skipped.
    f.leftFile("sub/kept", "k");
    f.rightFile("sub/kept", "k");
    f.leftFile(".hidden", "h");
    f.rightFile(".config/inner", "i");
    f.leftFile(".config/other", "o");
    EXPECT_EQ(rows(f.compare(false, false)), Strings{});
    // Asking for hidden entries brings back .hidden and what lies in .config, but still neither
    // .DS_Store.
    EXPECT_EQ(rows(f.compare(false, true)), (Strings{"onlyRight:.config/inner", "onlyLeft:.config/other", "onlyLeft:.hidden"}));
}

// Names are bytes: names that are not UTF-8 are compared, reported and planned exactly.
TEST(FolderCompareNames, NamesThatAreNotUTF8AreKeptExactly)
{
    CompareFixture f;
    // These two names differ only in a last byte that is not valid UTF-8. Decoding would turn both
    // bytes into the same replacement character, and two unrelated files would be taken for a
    // pair.
    const std::string latin1 = "caf\xe9";
    const std::string other = "caf\xe8";
    const std::string both = "\xff\xfe-data";
    f.leftFile(latin1, "l");
    f.rightFile(other, "r");
    f.leftFile(both, "old", kTime);
    f.rightFile(both, "new", kTime + 10);
    // Ignoring case needs some folding of the names, which must not alter or merge the invalid
    // bytes, so the same result is expected under both rules.
    for (const bool caseSensitive : {true, false}) {
        f.settings.volumes.isCaseSensitive = [caseSensitive](const std::string&) { return caseSensitive; };
        const auto result = f.compare();
        Strings ids;
        for (const auto& d : result.differences)
            ids.push_back(d.id);
        std::ranges::sort(ids);
        Strings expected{both, other, latin1};
        std::ranges::sort(expected);
        EXPECT_EQ(ids, expected) << "case-sensitive " << caseSensitive;
        // Planned copies address the very same bytes.
        std::unordered_map<std::string, FolderCompare::Action> chosen{{latin1, FolderCompare::Action::copyRight},
                                                                      {other, FolderCompare::Action::copyLeft},
                                                                      {both, FolderCompare::Action::copyLeft}};
        // The plan goes by the ids, so a name that lost its bytes on the way would find no action
        // here or point to a file that does not exist.
        const auto plan = FolderCompare::syncPlan(result.differences, chosen, URL::fileURL(f.left), URL::fileURL(f.right));
        ASSERT_EQ(plan.toRight.size(), 1u);
        EXPECT_EQ(plan.toRight[0].from.path(), f.left + "/" + latin1);
        EXPECT_EQ(plan.toRight[0].to.path(), f.right + "/" + latin1);
        ASSERT_EQ(plan.toLeft.size(), 2u);
        // The order of the two copies to the left is not assumed; the one for the right-only name
        // is looked up by its destination.
        const auto& leftCopy = plan.toLeft[0].to.path() == f.left + "/" + other ? plan.toLeft[0] : plan.toLeft[1];
        EXPECT_EQ(leftCopy.from.path(), f.right + "/" + other);
        EXPECT_EQ(leftCopy.to.path(), f.left + "/" + other);
    }
}

TEST(FolderCompareNames, CaseRulesReachBytesThatAreNotUTF8)
{
    CompareFixture f;
    // These two differ only in the case of A, and the invalid byte after it must not hide that.
    // They clash although the right side has no such name, which gives the one unknown row.
    f.leftFile("A\xff", "one");
    f.leftFile("a\xff", "two");
    // The accented letter has to fold as a character, c3 89 against c3 a9, while the stray byte at
    // the end is compared as it is. The pair then matches and is the one identical item.
    f.rightFile("\xc3\x89t\xe9", "e");     // "Ét" + a Latin-1 byte
    f.leftFile("\xc3\xa9t\xe9", "e");      // "ét" + the same byte
    f.settings.volumes.isCaseSensitive = [](const std::string&) { return false; };
    const auto result = f.compare();
    ASSERT_EQ(result.differences.size(), 1u);
    EXPECT_EQ(result.differences.front().kind, FolderCompare::Kind::unknown);
    EXPECT_EQ(result.identical, 1);
}

// --- Stopping and limits ----------------------------------------------------------------------

TEST(FolderCompareStopping, ACancelledComparisonHasNoRows)
{
    CompareFixture f;
    f.leftFile("a", "a");
    f.rightFile("b", "b");
    FolderCompare::Control control;
    // Cancelled before the start, so the two rows that "a" and "b" would give must not appear.
    // Being cancelled is neither a failure nor a truncation, and callers can tell the three apart.
    control.cancel();
    EXPECT_TRUE(control.isCancelled());
    const auto result = f.compare(control, {});
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.truncated);
    EXPECT_TRUE(result.differences.empty());
    EXPECT_EQ(result.identical, 0);
    EXPECT_FALSE(result.isComplete());
    EXPECT_FALSE(result.failure);
}

TEST(FolderCompareStopping, ProgressCountsBothSidesInSteps)
{
    CompareFixture f;
    for (int i = 0; i < 2500; ++i) {
        f.tree.file("left/many/" + std::to_string(i));
        f.tree.file("right/many/" + std::to_string(i));
    }
    std::vector<int> reported;
    const FolderCompare::Control control;
    const auto result = f.compare(control, [&](int count) { reported.push_back(count); });
    // Each side has 2500 files and their folder, 5002 entries in all. The count runs on across
    // both sides, since neither reaches 4000 alone, and the remainder after the last full step is
    // not reported.
    EXPECT_EQ(reported, (std::vector<int>{2000, 4000}));
    EXPECT_EQ(result.scanned, 5002);
    EXPECT_TRUE(result.isComplete());
}

// Folders on two disks are walked at once: the rows, the counts and the progress are those of one
// walk after the other.
TEST(FolderCompareStopping, FoldersOnTwoDisksAreWalkedAtOnceWithTheSameResult)
{
    CompareFixture f;
    const char* const savedBase = std::getenv("TMPDIR");
    // Copied because changing the environment may invalidate the pointer that getenv returned.
    const std::string saved = savedBase ? savedBase : "";
    ::setenv("TMPDIR", "/dev/shm", 1);
    std::optional<test::TempTree> other;
    // A failure to make the second tree is held back so that TMPDIR is restored in any case; it
    // affects the whole process and later tests. The empty optional then leads to the skip.
    try {
        other.emplace();
    } catch (...) {
    }
    savedBase ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    struct stat here {}, there {};
    if (!other || ::stat(f.left.c_str(), &here) != 0 || ::stat(other->root().c_str(), &there) != 0
        || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second disk at /dev/shm";
    // Writes the same file to the right folder beside the left one and to the tree on the other
    // disk, so both comparisons see equal right sides.
    const auto both = [&](const std::string& relative, const std::string& contents, double time) {
        f.rightFile(relative, contents, time);
        test::setTime(other->file(relative, contents), time);
    };
    for (int i = 0; i < 2500; ++i) {
        const std::string name = "many/" + std::to_string(i);
        f.leftFile(name, "same " + std::to_string(i), kTime);
        // Each remainder occurs five times in 2500: 1 changes bytes but not the length, 3 changes
        // the size and the date, and 2 leaves the file out on the right.
        if (i % 500 == 1)
            both(name, "SAME " + std::to_string(i), kTime);
        else if (i % 500 == 3)
            both(name, "edited " + std::to_string(i), kTime + 100);
        else if (i % 500 != 2)
            both(name, "same " + std::to_string(i), kTime);
    }
    both("only right/file", "r", kTime);
    const FolderCompare::Control control;
    std::vector<int> oneDisk;
    const auto sequential = f.compare(control, [&](int count) { oneDisk.push_back(count); }, true);
    std::vector<int> twoDisks;
    const auto atOnce = FolderCompare::compareHere(URL::fileURL(f.left), URL::fileURL(other->root()), true, false,
                                                   control, [&](int count) { twoDisks.push_back(count); }, f.settings);
    EXPECT_EQ(rows(atOnce), rows(sequential));
    // Five changed, five newer on the right, five only on the left, and one row for the folder
    // that exists only on the right.
    EXPECT_EQ(rows(sequential).size(), 16u);
    EXPECT_EQ(atOnce.identical, sequential.identical);
    EXPECT_EQ(atOnce.scanned, sequential.scanned);
    // Two walks at once could easily report each side's own count or report out of order; the
    // steps have to be those of the running total, 4999 entries here.
    EXPECT_EQ(twoDisks, oneDisk);
    EXPECT_EQ(oneDisk, (std::vector<int>{2000, 4000}));
}

TEST(FolderCompareStopping, CancellingDuringTheScanStopsWithoutTruncating)
{
    CompareFixture f;
    for (int i = 0; i < 2500; ++i)
        f.tree.file("left/" + std::to_string(i));
    f.tree.file("right/other");
    FolderCompare::Control control;
    // The progress function is called from within the scan, so the cancellation takes effect at
    // the very step that reported it: the count stays at 2000 of 2501 entries.
    const auto result = f.compare(control, [&](int) { control.cancel(); });
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.truncated);
    EXPECT_TRUE(result.differences.empty());
    EXPECT_EQ(result.scanned, 2000);
}

TEST(FolderCompareStopping, ASideBeyondTheLimitIsTruncated)
{
    CompareFixture f;
    for (int i = 0; i < 150; ++i)
        f.tree.file("left/" + std::to_string(i));
    for (int i = 0; i < 40; ++i)
        f.tree.file("right/" + std::to_string(i));
    f.settings.itemLimit = 100;
    const auto result = f.compare();
    EXPECT_TRUE(result.truncated);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(result.isComplete());
    // The limit applies to each side by itself: the left stops at 100 of its 150 files, the right
    // still adds all of its 40.
    EXPECT_EQ(result.scanned, 140);
}

TEST(FolderCompareStopping, RowsComeInTheOrderOfABrowser)
{
    CompareFixture f;
    for (const char* name : {"file10", "File2", "file1", "b", "a/z"})
        f.leftFile(name, "x");
    const auto result = f.compare();
    // Letter case is ignored and digits compare as numbers, so File2 stands between file1 and
    // file10. Plain byte order would put File2 first and file10 before any file2.
    EXPECT_EQ(rows(result), (Strings{"onlyLeft:a", "onlyLeft:b", "onlyLeft:file1", "onlyLeft:File2", "onlyLeft:file10"}));
}

// The comparison runs on a thread of its own and reports progress there.
TEST(FolderCompareAsync, RunsOffTheCallingThread)
{
    CompareFixture f;
    // More than 2000 entries, so that progress is reported at least once; otherwise the flag would
    // stay false and prove nothing.
    for (int i = 0; i < 2100; ++i)
        f.tree.file("left/" + std::to_string(i));
    f.rightFile("0", "changed");
    auto control = std::make_shared<FolderCompare::Control>();
    // Shared ownership lets the callback keep the flag alive for as long as the comparison's
    // thread may call it.
    auto progressThread = std::make_shared<std::atomic<bool>>(false);
    const auto caller = std::this_thread::get_id();
    auto progress = [progressThread, caller](int) { progressThread->store(std::this_thread::get_id() != caller); };
    const auto result = test::runTask(FolderCompare::compare(URL::fileURL(f.left), URL::fileURL(f.right), false,
                                                             false, control, progress, f.settings));
    EXPECT_TRUE(progressThread->load());
    // File "0" exists on both sides and differs, which gives one row; the other 2099 are only on
    // the left.
    EXPECT_EQ(result.differences.size(), 2100u);
    EXPECT_TRUE(result.isComplete());
}

TEST(FolderCompareModel, TitlesSymbolsAndPaths)
{
    using FolderCompare::Kind;
    const struct {
        Kind kind;
        const char* title;
        const char* symbol;
    } cases[] = {{Kind::onlyLeft, "Only on the left", "arrow.left.square"},
                 {Kind::onlyRight, "Only on the right", "arrow.right.square"},
                 {Kind::leftNewer, "Newer on the left", "clock.arrow.circlepath"},
                 {Kind::rightNewer, "Newer on the right", "clock.arrow.circlepath"},
                 {Kind::changed, "Different, same date", "exclamationmark.triangle"},
                 {Kind::kindsDiffer, "File vs. folder", "questionmark.square"},
                 {Kind::unknown, "Can’t be compared", "lock.square"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FolderCompare::title(c.kind), QString::fromUtf8(c.title));
        EXPECT_EQ(FolderCompare::symbol(c.kind), QString::fromUtf8(c.symbol));
    }
    FolderCompare::Difference d{"key", Kind::unknown, std::nullopt, std::nullopt, std::nullopt};
    // With no item on either side the id stands in for the path. An item on the other side comes
    // before that, and the side's own item before both, so each side keeps its own spelling.
    EXPECT_EQ(d.leftPath(), "key");
    d.right = FolderCompare::Item{false, false, 1, {}, "Right"};
    EXPECT_EQ(d.leftPath(), "Right");
    d.left = FolderCompare::Item{false, false, 1, {}, "left"};
    EXPECT_EQ(d.leftPath(), "left");
    EXPECT_EQ(d.rightPath(), "Right");
}

} // namespace
} // namespace vf
