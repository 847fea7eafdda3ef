/*
 * Checks the order of file entries by holding several ways of finding it against each other. The
 * pairwise order() is first tested on pairs with a known answer and then serves as the reference
 * for sort(), for prepare() with orderOf(), and for merged(). Values that are not in the entries,
 * such as folder sizes, tags and media information, come through lookups, which Providers answers
 * from maps while it counts or records some of the calls. The random tests use fixed seeds, so a
 * failure can be repeated.
 */
#include "Browser/BrowserOrdering.h"
#include "Support/Collation.h"
#include "PaneModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace vf {
namespace {

using test::entryOf;
using test::file;
using test::folder;
using test::Item;
using test::pathsOf;
using Choice = BrowserOrdering::Choice;

// Makes new nodes in the order of the entries on each call, so one list can be sorted in place
// while another from the same entries stays unsorted for prepare().
FileNodes nodesOf(const std::vector<FileEntry>& entries)
{
    FileNodes nodes;
    for (const auto& e : entries)
        nodes.push_back(std::make_shared<FileNode>(e));
    return nodes;
}

TEST(Collation, ComparesNamesCaseInsensitivelyWithNumbersInOrder)
{
    // Digits are compared as a number: 2 comes before 10, although the character 1 sorts before 2.
    EXPECT_LT(Collation::localizedStandardCompare("file2", "file10"), 0);
    EXPECT_GT(Collation::localizedStandardCompare("file10", "file9"), 0);
    // A difference in case alone gives 0, a real tie, so an order of files needs a further rule,
    // which is the path.
    EXPECT_EQ(Collation::localizedStandardCompare("Report", "report"), 0);
    EXPECT_LT(Collation::localizedStandardCompare("alpha", "Beta"), 0);
}

// A name's key is the collator's key of the name as shown, whatever the name holds, and keys
// order names as the collator does.
TEST(BrowserOrdering, NameKeysAreTheCollatorsKeysOfTheShownNames)
{
    std::vector<FileEntry> entries;
    // Holds punctuation, backslashes, control characters, a leading space, leading zeros and bytes
    // that are not valid UTF-8, since a key must match the collator for these too. Some literals
    // are split after a hex escape because such an escape takes in every hex digit that follows:
    // without the split, the letter b would become part of the number.
    const std::vector<std::string> names {"file10.txt", "file9.txt", "File9.TXT", "a b", "a-b", "a_b", "a.b", "ab",
                                          "AB", "a\\b", "a\\\\b", "a\x01" "b", "a\x7f" "b", "a\x1f", " lead",
                                          "~tilde", "\xc3\xa9t\xc3\xa9", "ete", "\xff\xfe", "a\xe9" "b", "0", "00",
                                          "007", "7", "x.tar.gz"};
    for (const std::string& name : names)
        entries.push_back(file("/acc/" + name));
    // A display name of its own wins over the name, plain as the name is.
    entries.push_back(file("/acc/apple").with(std::nullopt, QStringLiteral("Zebra")));
    entries.push_back(file("/acc/zebra").with(std::nullopt, QStringLiteral("a\\b")));
    for (const FileEntry& entry : entries) {
        const QString shown = entry.displayName();
        EXPECT_EQ(BrowserOrdering::nameKeyOf(entry).compare(Collation::sortKey(shown)), 0) << shown.toStdString();
    }
    // A comparison promises a sign and not a size, so both results are reduced to -1, 0 or 1
    // before they are held against each other; 5 and 1 then count as the same answer.
    const auto sign = [](int n) { return (n > 0) - (n < 0); };
    // Takes each pair in both directions and each entry with itself, which covers ties and
    // reversed arguments as well.
    for (const FileEntry& a : entries) {
        for (const FileEntry& b : entries)
            EXPECT_EQ(sign(BrowserOrdering::nameKeyOf(a).compare(BrowserOrdering::nameKeyOf(b))),
                      sign(Collation::localizedStandardCompare(a.displayName(), b.displayName())))
                << a.displayName().toStdString() << " / " << b.displayName().toStdString();
    }
}

// Both directions are stated because a strict order has three outcomes: a first, b first, or
// neither, as for the same item given twice. With a single flag, a tie would look like b coming
// first.
struct RuleCase {
    const char* name;
    Choice choice;
    bool foldersFirst;
    Item a;
    Item b;
    bool aFirst;   // a strictly before b
    bool bFirst;   // b strictly before a
};

class ComparisonRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ComparisonRule, OrdersThePair)
{
    const RuleCase& c = GetParam();
    const FileEntry a = entryOf(c.a);
    const FileEntry b = entryOf(c.b);
    // Sizes as a sort would give them: a folder without a known size is -1.
    BrowserOrdering::SizeOf size = [](const FileEntry& e) -> std::int64_t {
        // A file without a known size counts as 0, so in ascending order it still comes after a
        // folder at -1.
        return e.isDirectory() ? -1 : e.size().value_or(0);
    };
    // The last two arguments are lookups left empty, as no case here sorts by tags or media. Each
    // pair is asked both ways, so a rule that puts both items before each other fails.
    EXPECT_EQ(BrowserOrdering::order(a, b, c.choice, c.foldersFirst, size, {}, {}), c.aFirst) << c.name;
    EXPECT_EQ(BrowserOrdering::order(b, a, c.choice, c.foldersFirst, size, {}, {}), c.bFirst) << c.name;
}

// Used by the case of the missing date, where b has no date and a has this one. If a missing date
// were taken for the zero point of the clock, the two would tie and a would win by name; b coming
// first shows that missing is older still.
const auto kEpoch = FileEntry::Date {};

// Direction applies to the chosen key and not to the rules around it. Two files of size 5 go a
// before b although the sort is descending, and the folder zeta stays before the file alpha with
// names descending. A descending order is therefore not an ascending one reversed. The readable
// case names go into the failure message; the generated test name is the index, because GoogleTest
// accepts letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComparisonRule,
    ::testing::Values(
        RuleCase {"folders first even descending", {SortKey::name, false}, true, Item {"/d/zeta", true},
                  Item {"/d/alpha"}, true, false},
        RuleCase {"without folders first, the name decides", {SortKey::name, true}, false, Item {"/d/zeta", true},
                  Item {"/d/alpha"}, false, true},
        RuleCase {"a package sorts among files for folders first", {SortKey::name, true}, true,
                  Item {"/d/b.app", true, std::nullopt, true}, Item {"/d/a"}, false, true},
        RuleCase {"numbers in order", {SortKey::name, true}, true, Item {"/d/file2"}, Item {"/d/file10"}, true, false},
        RuleCase {"a folder without size before an empty file", {SortKey::size, true}, false, Item {"/d/z", true},
                  Item {"/d/a", false, 0}, true, false},
        RuleCase {"descending size: bigger first", {SortKey::size, false}, false, Item {"/d/a", false, 10},
                  Item {"/d/b", false, 20}, false, true},
        RuleCase {"equal sizes by name ascending even descending", {SortKey::size, false}, false,
                  Item {"/d/a", false, 5}, Item {"/d/b", false, 5}, true, false},
        RuleCase {"equal display names by path ascending", {SortKey::name, true}, true,
                  Item {"/d/x/same", false, 1, false, QStringLiteral("Same")},
                  Item {"/d/y/same", false, 1, false, QStringLiteral("Same")}, true, false},
        RuleCase {"equal display names by path ascending when descending", {SortKey::name, false}, true,
                  Item {"/d/x/same", false, 1, false, QStringLiteral("Same")},
                  Item {"/d/y/same", false, 1, false, QStringLiteral("Same")}, true, false},
        RuleCase {"a missing date is the oldest", {SortKey::modified, true}, true, Item {"/d/b"},
                  Item {"/d/a", false, std::nullopt, false, std::nullopt, QStringLiteral("Document"), kEpoch}, true,
                  false},
        RuleCase {"kind text", {SortKey::kind, true}, true,
                  Item {"/d/a", false, std::nullopt, false, std::nullopt, QStringLiteral("Text")},
                  Item {"/d/b", false, std::nullopt, false, std::nullopt, QStringLiteral("Image")}, false, true},
        RuleCase {"extension, none first", {SortKey::fileExtension, true}, true, Item {"/d/a.txt"}, Item {"/d/b"},
                  false, true},
        RuleCase {"the same item is not before itself", {SortKey::name, true}, true, Item {"/d/a"}, Item {"/d/a"},
                  false, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BrowserOrdering, MediaValuesMissingAndNonFiniteCountAsMinusOne)
{
    const FileEntry none = file("/m/none");
    const FileEntry zero = file("/m/zero");
    const FileEntry nan = file("/m/nan");
    const FileEntry one = file("/m/one");
    // There is no entry for none, so the lookup gives nothing for it, while nan has an entry with
    // missing or unusable values. Both must count the same.
    std::map<std::string, MediaInfo> infos {
        {"/m/zero", MediaInfo {0, 0, 0.0}},
        {"/m/nan", MediaInfo {std::nullopt, std::nullopt, std::numeric_limits<double>::quiet_NaN()}},
        {"/m/one", MediaInfo {1, 1, 1.0}},
    };
    BrowserOrdering::MediaOf media = [&infos](const FileEntry& e) -> std::optional<MediaInfo> {
        auto it = infos.find(e.url().path());
        return it == infos.end() ? std::nullopt : std::optional<MediaInfo>(it->second);
    };
    // No information (-1) before width 0 in an ascending width sort.
    EXPECT_TRUE(BrowserOrdering::order(none, zero, {SortKey::width, true}, true, {}, {}, media));
    EXPECT_FALSE(BrowserOrdering::order(zero, none, {SortKey::width, true}, true, {}, {}, media));
    // A NaN duration is missing: it ties with no information and goes by name.
    EXPECT_TRUE(BrowserOrdering::order(nan, none, {SortKey::duration, true}, true, {}, {}, media));
    // Both sides are -1 here, so the names decide: nan comes before none, whichever of them is
    // passed first.
    EXPECT_FALSE(BrowserOrdering::order(none, nan, {SortKey::duration, true}, true, {}, {}, media));
    EXPECT_TRUE(BrowserOrdering::order(nan, zero, {SortKey::duration, true}, true, {}, {}, media));

    // Many NaNs among real values still give a consistent, total order.
    std::vector<FileEntry> entries;
    std::mt19937 random(7);
    // Gives a hundred entries with NaN, a hundred with a duration from 0 to 9, and a hundred with
    // no information, where i % 3 is 2.
    for (int i = 0; i < 300; ++i) {
        const std::string path = "/m/n" + std::to_string(i);
        entries.push_back(file(path));
        if (i % 3 == 0)
            infos[path] = MediaInfo {1, 1, std::numeric_limits<double>::quiet_NaN()};
        else if (i % 3 == 1)
            infos[path] = MediaInfo {1, 1, double(random() % 10)};
    }
    std::shuffle(entries.begin(), entries.end(), random);
    // std::stable_sort needs a strict weak order. Raw NaN would break it: NaN would tie with 1 and
    // with 2 while 1 is before 2, so ties would not carry over from one pair to the next.
    auto before = [&](const FileEntry& a, const FileEntry& b) {
        return BrowserOrdering::order(a, b, {SortKey::duration, true}, true, {}, {}, media);
    };
    std::stable_sort(entries.begin(), entries.end(), before);
    // Looks at neighbours: in a sorted list no entry may belong strictly before the one in front
    // of it. Ties pass, since order() is false both ways for them.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_FALSE(before(entries[i], entries[i - 1])) << i;
}

TEST(BrowserOrdering, TagListsCompareElementByElementShorterFirst)
{
    using Tags = std::vector<QString>;
    EXPECT_LT(BrowserOrdering::compareTags(Tags {}, Tags {"Red"}), 0);
    EXPECT_LT(BrowserOrdering::compareTags(Tags {"Red"}, Tags {"Red", "Work"}), 0);
    // The first difference decides before the length does: Work comes after Red, so the shorter
    // list is the later one here. Length matters when one list is the beginning of the other, as
    // in the line above.
    EXPECT_GT(BrowserOrdering::compareTags(Tags {"Work"}, Tags {"Red", "Work"}), 0);
    EXPECT_EQ(BrowserOrdering::compareTags(Tags {"red"}, Tags {"Red"}), 0);
}

TEST(BrowserOrdering, MergedKeepsAnExistingEntryBeforeAnEqualNewOne)
{
    const BrowserOrdering::Snapshot byKind {{SortKey::kind, true}, true};
    // Two reads of one item compare equal: the listed one stays first.
    const FileEntry listed = entryOf(Item {"/d/a", false, 1});
    // The size differs, but an order by kind does not look at it, so the pair ties down to the
    // path.
    const FileEntry again = entryOf(Item {"/d/a", false, 2});
    const FileEntry other = entryOf(Item {"/d/b", false, 1});
    const auto merged = BrowserOrdering::merged({listed, other}, {again}, byKind);
    // Nothing is removed as a duplicate: both reads of /d/a stay in the result, which makes three
    // entries.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0], listed);
    EXPECT_EQ(merged[1], again);
    EXPECT_EQ(merged[2], other);
}

TEST(BrowserOrdering, MergedSortsTheBatchAndInterleaves)
{
    const BrowserOrdering::Snapshot byName {{SortKey::name, true}, true};
    // The first list is in order already and the batch is not. The batch has to be sorted before
    // the two are interleaved: its folder c arrives last and still ends up in front of the folder
    // z.
    const auto merged = BrowserOrdering::merged({folder("/d/z"), file("/d/b"), file("/d/file10")},
                                                {file("/d/file2"), file("/d/a"), folder("/d/c")}, byName);
    EXPECT_EQ(pathsOf(merged),
              (std::vector<std::string> {"/d/c", "/d/z", "/d/a", "/d/b", "/d/file2", "/d/file10"}));
}

// Answers the lookups of an ordering from maps that a test fills. The functions made below point
// to this object, so it must stay in place and outlive the ordering; each test declares it first.
struct Providers {
    int folderSizeCalls = 0;
    int childSizeCalls = 0;
    std::vector<std::string> mediaRequests;
    std::map<std::string, std::int64_t> folderSizes;
    std::map<std::string, std::unordered_map<std::string, std::int64_t>> childSizes;
    std::map<std::string, std::vector<QString>> tags;
    bool foldersFirst = true;

    BrowserOrdering make(Choice choice)
    {
        BrowserOrdering::Metadata metadata;
        // A folder that is not in the map gives nullopt, meaning an unknown size, which is
        // different from a size of 0.
        metadata.folderSize = [this](const URL& url) -> std::optional<std::int64_t> {
            ++folderSizeCalls;
            auto it = folderSizes.find(url.path());
            return it == folderSizes.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
        };
        // operator[] makes an empty map for a parent that is not listed, so this lookup has no
        // answer for unknown, unlike the one for a single folder.
        metadata.childFolderSizes = [this](const URL& url) {
            ++childSizeCalls;
            return childSizes[url.path()];
        };
        // No media information is known for any entry, so in a media sort the rows all tie on the
        // key and the names decide.
        metadata.media = [](const FileEntry&) { return std::optional<MediaInfo>(); };
        metadata.requestMedia = [this](const FileEntry& e) { mediaRequests.push_back(e.url().path()); };
        metadata.tags = [this](const URL& url) { return tags[url.path()]; };
        // foldersFirst is read through a function and not copied, so a change of the member
        // reaches an ordering that already exists.
        return BrowserOrdering(choice, [this] { return foldersFirst; }, metadata);
    }
};

TEST(BrowserOrdering, SizeSortAsksEachParentOnceAndEachFolderAtMostOnce)
{
    Providers p;
    // The parent's index knows big, the single lookup knows mid, and unknown is in neither, so all
    // three ways to a folder size are taken.
    p.childSizes["/d"] = {{"/d/big", 500}};
    p.folderSizes["/d/mid"] = 50;
    BrowserOrdering ordering = p.make({SortKey::size, true});
    FileNodes nodes = nodesOf({folder("/d/big"), folder("/d/mid"), folder("/d/unknown"), file("/d/empty", 0),
                               file("/d/small", 10)});
    // The folders sort as -1 for unknown, 50 for mid and 500 for big; the files with 0 and 10
    // follow because folders come first. The returned list names parents whose loaded children
    // changed order, so the new order of the top level does not appear in it.
    EXPECT_TRUE(ordering.sort(nodes).empty());
    EXPECT_EQ(pathsOf(nodes),
              (std::vector<std::string> {"/d/unknown", "/d/mid", "/d/big", "/d/empty", "/d/small"}));
    EXPECT_EQ(p.childSizeCalls, 1);
    EXPECT_EQ(p.folderSizeCalls, 2);   // mid and unknown; big came from the index
    ordering.sort(nodes);
    EXPECT_EQ(p.childSizeCalls, 2);    // a new pass asks again
}

TEST(BrowserOrdering, SortVisitsLoadedChildrenAndReportsChangedParents)
{
    Providers p;
    BrowserOrdering ordering = p.make({SortKey::name, true});
    auto outer = std::make_shared<FileNode>(folder("/d/outer"));
    auto inner = std::make_shared<FileNode>(folder("/d/outer/inner"));
    auto same = std::make_shared<FileNode>(folder("/d/same"));
    auto x = std::make_shared<FileNode>(file("/d/outer/inner/x"));
    auto y = std::make_shared<FileNode>(file("/d/outer/inner/y"));
    // This is the one child list out of order. outer has a single child and same has none, so
    // neither can change, and outer is not reported for a change further down.
    inner->children = FileNodes {y, x};
    outer->children = FileNodes {inner};
    // Set but empty: the children are loaded and there are none, which is not the same as children
    // that were not loaded.
    same->children = FileNodes {};
    FileNodes nodes {same, outer};
    const FileNodes changed = ordering.sort(nodes);
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string> {"/d/outer", "/d/same"}));
    ASSERT_EQ(changed.size(), 1u);
    // Compares the pointers: sorting moves nodes within their lists and keeps the same objects, so
    // what a caller holds stays valid as a reference to the row.
    EXPECT_EQ(changed[0], inner);
    EXPECT_EQ(pathsOf(*inner->children), (std::vector<std::string> {"/d/outer/inner/x", "/d/outer/inner/y"}));
}

TEST(BrowserOrdering, MediaKeysRequestEveryRowAndTagsSortNamesFirst)
{
    Providers p;
    // Given out of order. Sorted, it begins with Red like the list of c, and as the longer of the
    // two it comes after it.
    p.tags["/d/b"] = {"Work", "Red"};
    p.tags["/d/c"] = {"Red"};
    BrowserOrdering ordering = p.make({SortKey::tags, true});
    FileNodes nodes = nodesOf({file("/d/b"), file("/d/c"), file("/d/a")});
    ordering.sort(nodes);
    // No tags, then [Red], then [Red, Work].
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string> {"/d/a", "/d/c", "/d/b"}));

    ordering.choose({SortKey::width, true});
    ordering.sort(nodes);
    // The requests follow the rows as the tag sort left them: a, c, b. With no media known, the
    // rows then go by name to a, b, c, so the requests were made in the order from before the
    // sort.
    EXPECT_EQ(p.mediaRequests, (std::vector<std::string> {"/d/a", "/d/c", "/d/b"}));
}

TEST(BrowserOrdering, ResultsKeepTheirOrderUntilAResultChoice)
{
    Providers p;
    BrowserOrdering ordering = p.make({SortKey::kind, false});
    EXPECT_EQ(ordering.snapshot(), (BrowserOrdering::Snapshot {{SortKey::kind, false}, true}));
    // Results have a choice of their own, unset at first, so there is neither a choice nor a
    // snapshot, although the folder choice by kind is still kept.
    ordering.beginResults();
    EXPECT_FALSE(ordering.choice());
    EXPECT_FALSE(ordering.snapshot());
    // Out of name order on purpose for the check: a sort that touched the rows would move a to the
    // front.
    FileNodes nodes = nodesOf({file("/d/b"), file("/d/a")});
    EXPECT_TRUE(ordering.sort(nodes).empty());
    EXPECT_EQ(pathsOf(nodes), (std::vector<std::string> {"/d/b", "/d/a"}));
    EXPECT_FALSE(ordering.prepare(nodes)) << "nothing to order away from the main thread";
    // isOrderedBefore falls back to the folder choice (kind descending, then name).
    EXPECT_TRUE(ordering.isOrderedBefore(file("/d/a"), file("/d/b")));

    // While results are shown, choose() sets the result choice; the folder choice waits behind it
    // and is back after endResults().
    ordering.choose({SortKey::name, false});
    ordering.beginResults();   // a second call keeps the result choice
    EXPECT_EQ(ordering.choice(), (Choice {SortKey::name, false}));
    ordering.endResults();
    EXPECT_EQ(ordering.choice(), (Choice {SortKey::kind, false}));   // the folder choice was untouched
    ordering.beginResults();
    EXPECT_FALSE(ordering.choice());   // the result choice was forgotten
}

TEST(BrowserOrdering, SnapshotIsNoneForKeysNotInTheEntries)
{
    Providers p;
    // Turned off, against the default, so the check below shows that the snapshot carries the
    // provider's value.
    p.foldersFirst = false;
    for (SortKey key : SortKey::allCases()) {
        BrowserOrdering ordering = p.make({key, true});
        // A snapshot orders entries without lookups, so it exists for keys whose values are all in
        // the entries. Size is left out because the size of a folder comes from a lookup, even
        // though a file brings its own.
        const bool inEntries = !key.isMedia() && key != SortKey::size && key != SortKey::tags;
        EXPECT_EQ(ordering.snapshot().has_value(), inEntries) << key.rawValue().toStdString();
        if (inEntries) {
            EXPECT_FALSE(ordering.snapshot()->foldersFirst);
        }
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The sort precomputes each item's values; it must order exactly like the pairwise rule, also
// when the order is found away from the main thread from the facts copied out of the nodes.
TEST(BrowserOrdering, SortAgreesWithThePairwiseRuleForEveryKey)
{
    std::mt19937 random(11);
    const char* names[] = {"file2", "File10", "alpha", "Beta", "beta", "z.txt", "a.TXT", "b.md", "x", "Folder 3"};
    const QString kinds[] = {"Text", "text", "Image", "Folder"};
    std::vector<FileEntry> entries;
    // The values come from small ranges, so ties are frequent and the later rules, name and then
    // path, have to decide often. 3 folders and 10 names allow 30 paths, so among 200 entries some
    // paths must occur more than once.
    for (int i = 0; i < 200; ++i) {
        const bool directory = random() % 4 == 0;
        const std::string path = "/k/" + std::to_string(random() % 3) + "/" + names[random() % std::size(names)];
        std::optional<FileEntry::Date> modified;
        if (random() % 3)
            modified = FileEntry::Date(std::chrono::seconds(random() % 5));
        entries.push_back(test::entryOf(Item(path, directory,
                                             random() % 3 ? std::optional<std::int64_t>(random() % 4) : std::nullopt,
                                             random() % 5 == 0, std::nullopt, kinds[random() % std::size(kinds)],
                                             modified)));
    }
    // The metadata below has no lookups, so tags and media keys are left out. Size can stay:
    // without a lookup a folder counts as -1, which the reference does too.
    for (SortKey key : {SortKey::name, SortKey::modified, SortKey::size, SortKey::kind, SortKey::fileExtension}) {
        for (bool ascending : {true, false}) {
            for (bool foldersFirst : {true, false}) {
                const Choice choice {key, ascending};
                BrowserOrdering::Metadata metadata;
                BrowserOrdering ordering(choice, [foldersFirst] { return foldersFirst; }, metadata);
                FileNodes nodes;
                for (const auto& e : entries)
                    nodes.push_back(std::make_shared<FileNode>(e));
                ordering.sort(nodes);
                BrowserOrdering::SizeOf size = [](const FileEntry& e) -> std::int64_t {
                    return e.isDirectory() ? -1 : e.size().value_or(0);
                };
                std::vector<FileEntry> expected = entries;
                // Entries with the same path tie completely, and then their order in the input has
                // to survive, so the reference must be a stable sort. With std::sort, such entries
                // could come out in another order than sort() gives.
                std::stable_sort(expected.begin(), expected.end(), [&](const FileEntry& a, const FileEntry& b) {
                    return BrowserOrdering::order(a, b, choice, foldersFirst, size, {}, {});
                });
                std::vector<FileEntry> actual;
                for (const auto& n : nodes)
                    actual.push_back(n->entry);
                EXPECT_EQ(actual, expected) << key.rawValue().toStdString() << ascending << foldersFirst;
                // Sorted again, the order stays; ordered away from the main thread, it is the same.
                const FileNodes once = nodes;
                ordering.sort(nodes);
                // Compares the nodes themselves, so two nodes with equal entries that had changed
                // places would show up here.
                EXPECT_EQ(nodes, once) << key.rawValue().toStdString() << ascending << foldersFirst;
                const FileNodes unsorted = nodesOf(entries);
                // prepare() copies the facts it needs out of the nodes, and orderOf() works from
                // this copy alone. It returns indexes into the list given to prepare(), so that
                // list must keep its order until they are applied.
                const auto prepared = ordering.prepare(unsorted);
                ASSERT_TRUE(prepared);
                std::vector<FileEntry> away;
                for (std::size_t i : BrowserOrdering::orderOf(*prepared))
                    away.push_back(unsorted[i]->entry);
                EXPECT_EQ(away, expected) << key.rawValue().toStdString() << ascending << foldersFirst;
                // Merging works from a snapshot, and there is none for size, so this key is
                // skipped.
                if (key != SortKey::size) {
                    const BrowserOrdering::Snapshot snapshot {choice, foldersFirst};
                    std::vector<FileEntry> half(entries.begin(), entries.begin() + 100);
                    std::vector<FileEntry> rest(entries.begin() + 100, entries.end());
                    // Merging into an empty list sorts the first half. The second half is then
                    // merged into that result, the way a further batch joins a listing that is
                    // already shown.
                    auto merged = BrowserOrdering::merged(BrowserOrdering::merged({}, half, snapshot), rest, snapshot);
                    for (std::size_t i = 1; i < merged.size(); ++i)
                        ASSERT_FALSE(BrowserOrdering::order(merged[i], merged[i - 1], choice, foldersFirst, size, {}, {}));
                }
            }
        }
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// A big folder's facts are copied in runs side by side: the order found from them is the one
// sort() finds, also where equal names in different folders are told apart by their paths across
// the runs.
TEST(BrowserOrdering, OrderFoundFromFactsCopiedInRunsIsTheSortsOrder)
{
    std::mt19937 random(5);
    std::vector<FileEntry> entries;
    // 20,000 possible names for 40,000 entries mean that equal names must occur, and the random
    // order spreads them over the whole list. Some then lie in different runs and have to be told
    // apart by path.
    for (int i = 0; i < 40'000; ++i) {
        const std::string path = "/r/" + std::to_string(random() % 3) + "/n" + std::to_string(random() % 20'000);
        entries.push_back(test::entryOf(Item(path, random() % 5 == 0, std::int64_t(random() % 7), false, std::nullopt,
                                             QStringLiteral("Text"),
                                             FileEntry::Date(std::chrono::seconds(random() % 50)))));
    }
    for (SortKey key : {SortKey::name, SortKey::modified, SortKey::size}) {
        // Descending for the date and ascending for the other two, so both directions are covered.
        const Choice choice {key, key != SortKey::modified};
        BrowserOrdering ordering(choice, [] { return true; }, BrowserOrdering::Metadata {});
        FileNodes sorted = nodesOf(entries);
        ordering.sort(sorted);
        // New nodes in the first order are needed here, since the list above has been sorted in
        // place.
        const FileNodes unsorted = nodesOf(entries);
        const auto prepared = ordering.prepare(unsorted);
        ASSERT_TRUE(prepared);
        // The comparison is by path, so how two entries with the very same path are placed between
        // themselves is not checked here; the test before this one compares whole entries.
        std::vector<std::string> expected;
        for (const auto& node : sorted)
            expected.push_back(node->entry.pathPieces().joined());
        std::vector<std::string> away;
        for (std::size_t i : BrowserOrdering::orderOf(*prepared))
            away.push_back(unsorted[i]->entry.pathPieces().joined());
        EXPECT_EQ(away, expected) << key.rawValue().toStdString();
    }
}

} // namespace
} // namespace vf
