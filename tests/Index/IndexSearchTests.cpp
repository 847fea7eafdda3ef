/*
 * Tests searches over an index store: which entries match, how they are scored and ordered, and
 * what happens when the store changes meanwhile. A query line is parsed and run against the store,
 * giving a total and at most as many hits as the limit allows. Fixture tests start from a fresh
 * store with the root /r and append listings to it. The property tests fill theirs from seeded
 * random numbers and compare the quick route with a slower one that serves as the reference. The
 * last test runs searches beside a writing thread.
 */
#include "Listing.h"

#include "Index/IndexQuery.h"
#include "Index/IndexSearch.h"
#include "Index/IndexStore.h"
#include "Index/NameRegex.h"
#include "Index/NameScan.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vf::test {
namespace {

using Storage = IndexStore::Storage;
using Flag = IndexStore::Flag;

constexpr std::uint32_t kLongAgo = 1'000'000;   // 1970: no recency bonus

IndexQuery query(const QString& line)
{
    return IndexQuery::parse(line, QDateTime::currentDateTime(), "/home/u");
}

std::uint32_t secondsAgo(std::int64_t seconds)
{
    return static_cast<std::uint32_t>(QDateTime::currentSecsSinceEpoch() - seconds);
}

// A listing whose entries all carry one modification time.
IndexStore::IdRange append(Storage& s, std::int32_t parent, Listing listing, std::uint32_t mtime = kLongAgo)
{
    // The listing is a copy, so its times can be overwritten without touching the caller's. It has
    // to happen before appending, which is when the items go into the store.
    for (ScannedItem& item : listing.items)
        item.mtime = mtime;
    return listing.appendTo(s, parent);
}

// What a hit's score holds besides its name score: the base, name length, depth (below /r),
// recency and the folder or package bonus.
int nameScore(const IndexHit& hit)
{
    const std::string name = hit.path.substr(hit.path.rfind('/') + 1);
    // The slash in front of r is taken off, so /r/a has depth 1 and /r/docs/a depth 2.
    const int depth = static_cast<int>(std::count(hit.path.begin(), hit.path.end(), '/')) - 1;
    const std::int64_t age = QDateTime::currentSecsSinceEpoch() - hit.mtime;
    const int recency = age <= 86'399 ? 12 : age < 604'800 ? 8 : age <= 2'591'999 ? 4 : 0;
    // Undoes the sum term by term. For the old file /r/report-final.pdf found by "report", the
    // score is 1000 + 70 - 16/6 - 2*1 = 1066 with 16/6 cut to 2; adding the deductions back and
    // taking off the base gives 70.
    return hit.score - 1'000 + static_cast<int>(name.size() / 6) + 2 * depth - recency
        - (hit.isPackage ? 10 : hit.isDirectory ? 4 : 0);
}

// Gives each test a store of its own that holds nothing but the root /r. Tests append below the ID
// kept in root and query through the helpers.
class IndexSearchTest : public ::testing::Test {
protected:
    IndexStore store;
    std::int32_t root = -1;

    void SetUp() override
    {
        store.write([this](Storage& s) { root = s.addRoot("/r", 0); });
    }
    IndexSearch::Result run(const QString& line, int limit = 50)
    {
        return IndexSearch::run(query(line), store, limit);
    }
    // Returns a set, so it suits tests of what matches. Order and duplicates are lost, and tests
    // that care about them go through run.
    std::set<std::string> paths(const QString& line)
    {
        std::set<std::string> found;
        for (const IndexHit& hit : run(line).hits)
            found.insert(hit.path);
        return found;
    }
};

TEST_F(IndexSearchTest, NameScoresByWhereTheFirstTermStands)
{
    store.write([this](Storage& s) { append(s, root, Listing().file("report-final.pdf")); });
    // One file, so only the query changes. The whole name gives 120, its start 70, the start of a
    // later word 45 and a place within a word 20. In "report final" the first term gives the 70
    // and the second adds 10.
    const std::vector<std::pair<const char*, int>> cases = {
        {"final", 45}, {"report", 70}, {"report-final.pdf", 120}, {"port", 20}, {"report final", 80},
    };
    for (const auto& [line, expected] : cases) {
        const auto result = run(line);
        ASSERT_EQ(result.hits.size(), 1u) << line;
        EXPECT_EQ(nameScore(result.hits.front()), expected) << line;
    }
}

TEST_F(IndexSearchTest, KindRecencyAndOrderOfEqualScores)
{
    store.write([this](Storage& s) {
        // The four names have the same length, depth and age, so the scores can differ only by the
        // package and folder bonuses.
        append(s, root, Listing().file("same1").folder("same2").folder("same3", true).file("same4"));
        append(s, root, Listing().file("rec1"), secondsAgo(600));
        append(s, root, Listing().file("rec2"), secondsAgo(3 * 86'400));
        append(s, root, Listing().file("rec3"), secondsAgo(10 * 86'400));
        // Exactly 30 days are 2,592,000 seconds, one more than the last age with a bonus. Time
        // passing during the test only makes it older, so the result cannot tip back.
        append(s, root, Listing().file("rec4"), secondsAgo(30 * 86'400));
    });
    const auto same = run("same").hits;
    ASSERT_EQ(same.size(), 4u);
    EXPECT_EQ(same[0].path, "/r/same3");   // package +10
    EXPECT_EQ(same[1].path, "/r/same2");   // folder +4
    EXPECT_EQ(same[2].path, "/r/same1");   // equal scores: the one stored first
    EXPECT_EQ(same[3].path, "/r/same4");
    EXPECT_EQ(same[0].score - same[2].score, 10);
    EXPECT_EQ(same[1].score - same[2].score, 4);
    EXPECT_EQ(same[2].score, same[3].score);

    const auto recent = run("rec").hits;
    ASSERT_EQ(recent.size(), 4u);
    const int oldest = recent[3].score;
    EXPECT_EQ(recent[0].score - oldest, 12);
    EXPECT_EQ(recent[1].score - oldest, 8);
    EXPECT_EQ(recent[2].score - oldest, 4);
    EXPECT_EQ(recent[3].path, "/r/rec4");
}

TEST_F(IndexSearchTest, PathTermsScoreTheFoldersAboveTheName)
{
    store.write([this](Storage& s) {
        const auto top = append(s, root, Listing().folder("docs").folder("Docs"));
        // A listing's entries get consecutive IDs in the order they were added: top.lower is docs
        // and top.lower + 1 is Docs.
        const auto inDocs = append(s, top.lower, Listing().file("report.txt").folder("report"));
        const auto q3 = append(s, top.lower + 1, Listing().folder("Q3"));
        append(s, q3.lower, Listing().file("report.txt"));
        (void)inDocs;
    });
    std::map<std::string, int> scores;
    for (const IndexHit& hit : run("docs/report").hits)
        scores[hit.path] = nameScore(hit);
    // All three match, as folder terms ignore case. A file directly in docs gets 1,024 on top, the
    // one a level further down gets nothing extra, and the entry whose path ends in exactly
    // docs/report gets 4,096 and the higher score for a whole name.
    EXPECT_EQ(scores, (std::map<std::string, int>{
                          {"/r/docs/report.txt", 90 + 1'024},
                          {"/r/Docs/Q3/report.txt", 90},
                          {"/r/docs/report", 140 + 4'096},
                      }));
}

TEST_F(IndexSearchTest, KindsExtensionsScopeAndLimits)
{
    store.write([this](Storage& s) {
        const auto top = append(s, root, Listing()
                                             .folder("Foo.APP", true)
                                             .folder("bar.app")
                                             .file("tool.desktop")
                                             .file("Thing.AppImage")
                                             .folder("launch.desktop")
                                             .file("photo.JPG")
                                             .file("shot.png")
                                             .file("ends.")
                                             .file("a.verylongext")
                                             .folder("x.epub")
                                             .file("notes.txt"));
        // The second entry of the listing is bar.app, so this file lies inside it. The scope
        // queries below depend on that position.
        append(s, top.lower + 1, Listing().file("inside.txt"));
    });
    // A folder counts as an app only when marked as a package, so bar.app is left out, and
    // launch.desktop is left out for being a folder. Extensions compare without regard to case.
    EXPECT_EQ(paths("kind:app"), (std::set<std::string>{"/r/Foo.APP", "/r/tool.desktop", "/r/Thing.AppImage"}));
    EXPECT_EQ(paths("kind:image"), (std::set<std::string>{"/r/photo.JPG", "/r/shot.png"}));
    EXPECT_EQ(run("ext:verylongext").total, 0);
    // x.epub is a folder, and a document extension does not make a folder a book.
    EXPECT_EQ(run("kind:book").total, 0);
    EXPECT_EQ(paths("kind:folder"), (std::set<std::string>{"/r/bar.app", "/r/launch.desktop", "/r/x.epub"}));
    EXPECT_EQ(paths("in:/r/bar.app"), std::set<std::string>{});   // no words: the empty query
    EXPECT_EQ(paths("in:/r/bar.app txt"), std::set<std::string>{"/r/bar.app/inside.txt"});
    EXPECT_EQ(run("in:/r/nowhere txt").total, 0);
    // A limit of 0 still counts the matches but returns none of them, so the total does not depend
    // on the limit.
    const auto counted = run("t", 0);
    EXPECT_TRUE(counted.hits.empty());
    EXPECT_EQ(counted.total, run("t").total);
    EXPECT_GT(counted.total, 3);
    // A query with nothing but exclusions finds nothing, not everything else.
    const auto excluded = run("-notes");
    EXPECT_TRUE(excluded.hits.empty());
    EXPECT_EQ(excluded.total, 0);
    // A pattern that does not compile gives an empty result instead of an error.
    EXPECT_EQ(run("regex:[").total, 0);
}

TEST_F(IndexSearchTest, RecentFilesNewestFirst)
{
    const std::uint32_t since = secondsAgo(3'600);
    store.write([&](Storage& s) {
        // One second before the bound is too old, while "edge" sits right on it and is included.
        // The folder and the hidden file are recent enough but are left out for what they are.
        append(s, root, Listing().file("old"), since - 1);
        append(s, root, Listing().file("edge").folder("dir"), since);
        append(s, root, Listing().file("new").file(".hidden"), since + 5);
    });
    std::vector<std::string> found;
    for (const IndexHit& hit : IndexSearch::recent(store, since, 10))
        found.push_back(hit.path);
    EXPECT_EQ(found, (std::vector<std::string>{"/r/new", "/r/edge"}));
    EXPECT_TRUE(IndexSearch::recent(store, since, 0).empty());
}

// What a metadata search probes: files and folders of the scope, newest first, hidden ones only
// inside a hidden scope, never the scope itself.
TEST_F(IndexSearchTest, EverythingInAScopeNewestFirst)
{
    store.write([&](Storage& s) {
        const auto top = append(s, root, Listing().folder("docs").folder(".cache"), secondsAgo(50));
        append(s, top.lower, Listing().file("a.txt"), secondsAgo(10));
        append(s, top.lower, Listing().file("b.txt").file(".hidden"), secondsAgo(30));
        append(s, top.lower + 1, Listing().file("cached"), secondsAgo(20));
        append(s, root, Listing().file("top.txt"), secondsAgo(40));
    });
    // Takes the place of the fixture's helper of the same name, because this test needs the order
    // of the hits and a scope instead of a query line.
    auto paths = [this](const std::optional<std::string>& scope) {
        std::vector<std::string> found;
        for (const IndexHit& hit : IndexSearch::everything(store, scope))
            found.push_back(hit.path);
        return found;
    };
    EXPECT_EQ(paths(std::nullopt), (std::vector<std::string> {"/r/docs/a.txt", "/r/docs/b.txt", "/r/top.txt", "/r/docs"}));
    EXPECT_EQ(paths("/r/docs"), (std::vector<std::string> {"/r/docs/a.txt", "/r/docs/b.txt"}));
    EXPECT_EQ(paths("/r/.cache"), (std::vector<std::string> {"/r/.cache/cached"}));
    EXPECT_TRUE(paths("/elsewhere").empty());
    // A stop callback that says yes at once gives an empty list, not a partial one.
    EXPECT_TRUE(IndexSearch::everything(store, std::nullopt, [] { return true; }).empty());
}

// Each name ends at the engine's match limit, not when the search's time runs out: with a budget
// that never runs out, a catastrophic match still stops and is counted as given up. (How soon it
// stops is a speed figure, not a test's.)
TEST_F(IndexSearchTest, CatastrophicPatternGivesUpOnEveryName)
{
    // Thirty letters can be split among the nested repeats in about 2^30 ways, and the "!" makes
    // each of them fail at the end. Without a limit the engine would try them all for a single
    // name.
    const std::string catastrophic = std::string(30, 'a') + "!";
    store.write([&](Storage& s) {
        Listing listing;
        for (int i = 0; i < 100; ++i)
            listing.file(catastrophic + std::string(1, static_cast<char>('0' + i % 10)) + std::to_string(i));
        append(s, root, listing);
    });
    // The count of abandoned names runs on across searches, so the test compares differences and
    // not absolute values.
    const std::int64_t before = NameRegex::namesGivenUp();
    const auto result = run("regex:(a+)+$");
    EXPECT_EQ(result.total, 0);
    EXPECT_EQ(NameRegex::namesGivenUp() - before, 100);

    const auto endless = NameRegex::make(QStringLiteral("(a+)+$"), true, 1e9);
    ASSERT_NE(endless, nullptr);
    const std::int64_t alone = NameRegex::namesGivenUp();
    EXPECT_FALSE(endless->matches(QString::fromStdString(catastrophic + "0")));
    EXPECT_EQ(NameRegex::namesGivenUp() - alone, 1);
}

// An entry removed after the matching pass is not returned as a hit, while the total counted
// in that pass stays.
TEST_F(IndexSearchTest, EntryRemovedBetweenTheTwoReadsIsNoHit)
{
    IndexStore::IdRange files;
    store.write([&](Storage& s) { files = append(s, root, Listing().file("gone.txt").file("kept.txt")); });
    const IndexQuery q = query("txt");
    // The checks come in a fixed order; the third from last is the one between the two reads.
    int calls = 0;
    // A first run only counts the checks. The callback cannot return true, as calls rises from 0,
    // so the search goes through to its end.
    IndexSearch::run(q, store, 10, [&] { return ++calls < 0; });
    int seen = 0;
    const auto result = IndexSearch::run(q, store, 10, [&] {
        // With five checks, say, the third from last is number 3 = 5 - 2. That is the moment
        // between the reads at which a write can get in, and the removal happens there once.
        if (++seen == calls - 2)
            store.write([&](Storage& s) { s.remove(files.lower); });
        return false;
    });
    EXPECT_EQ(result.total, 2);
    ASSERT_EQ(result.hits.size(), 1u);
    EXPECT_EQ(result.hits.front().path, "/r/kept.txt");
}

// Random stores and queries: the scan of the names buffer and the walk of every entry agree.
TEST(IndexSearchPropertyTest, FastPathEqualsThePerEntryWalk)
{
    std::mt19937 random(48);
    // Mixes composed accents in both cases, a letter that folds into two, separators and a byte
    // that is not valid UTF-8. The "e" after 0x9F is a literal of its own because \x would
    // otherwise take it in as a further hex digit.
    const std::vector<std::string> syllables = {"re", "port", "Doc", "a", "x", "caf\xC3\xA9", "\xC3\x89t\xC3\xA9",
                                                "stra\xC3\x9F" "e", "nt", "-", ".", "_", "PDF", "z", "\xFF"};
    const std::vector<std::string> extensions = {"txt", "pdf", "JPG", "png", "", "md", "tar.gz"};
    const auto makeName = [&] {
        std::string name;
        const int parts = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < parts; ++k)
            name += syllables[random() % syllables.size()];
        const std::string& extension = extensions[random() % extensions.size()];
        if (!extension.empty())
            name += "." + extension;
        if (random() % 15 == 0)
            name = "." + name;
        return name;
    };
    // The lines cover plain and accent-free words, exclusions, folder terms, kinds, scopes, sizes,
    // extensions and case-sensitive search. No expected results are listed: the two routes only
    // have to agree.
    const std::vector<QString> lines = {"re", "port", "doc", "cafe", "CAF", "ete", "strasse", "re -pdf", "re port",
                                        "doc/re", "a kind:image", "x kind:folder", "in:doc nt", "case:yes Doc",
                                        "case:yes caf\u00e9", "re size:<500", "e .txt", "re ext:md", "node_modules/x",
                                        "report.pdf", "a in:/r/d0", "z kind:file", "port !x", "z\u00ff"};
    for (int round = 0; round < 6; ++round) {
        IndexStore store;
        store.write([&](Storage& s) {
            std::vector<std::int32_t> folders{s.addRoot("/r", 0)};
            for (int batch = 0; batch < 400; ++batch) {
                // Parents are picked from the folders created so far, so the tree grows to varying
                // depth while its IDs stay in the order of storing.
                const std::int32_t parent = folders[random() % folders.size()];
                Listing listing;
                const int count = 1 + static_cast<int>(random() % 12);
                for (int k = 0; k < count; ++k) {
                    if (random() % 5 == 0)
                        listing.folder(batch == 0 && k == 0 ? std::string("d0") : makeName(), random() % 7 == 0);
                    else
                        listing.file(makeName(), static_cast<std::int64_t>(random() % 1000));
                    // Half a day off every day boundary, where the recency bonus steps.
                    listing.items.back().mtime = secondsAgo(static_cast<std::int64_t>(random() % 60) * 86'400 + 43'200);
                }
                if (random() % 9 == 0)
                    listing.folder("node_modules");
                const auto range = listing.appendTo(s, parent);
                for (std::int32_t id = range.lower; id < range.upper; ++id)
                    if (s.flags[id] & Flag::directory)
                        folders.push_back(id);
            }
            for (int k = 0; k < 200; ++k) {
                // IDs start at 1 to spare the root, which was added first and has 0. A number may
                // come up twice, hence the check before removing.
                const auto id = static_cast<std::int32_t>(1 + random() % static_cast<unsigned>(s.count() - 1));
                if (s.isLive(id))
                    s.remove(id);
            }
        });
        for (const QString& line : lines) {
            const IndexQuery q = query(line);
            // 0 tests counting alone, 3 cuts the list where equal scores may compete for the last
            // place, and 1,000 leaves more of the order to compare.
            for (const int limit : {0, 3, 1'000}) {
                const auto fast = IndexSearch::run(q, store, limit);
                const auto walked = IndexSearch::run(q, store, limit, {}, IndexSearch::Matching::perEntry);
                EXPECT_EQ(fast.total, walked.total) << line.toStdString() << " round " << round;
                EXPECT_EQ(fast.hits, walked.hits) << line.toStdString() << " round " << round;
            }
        }
    }
}

// The vector scan finds what the byte-by-byte one finds, at every offset and buffer end, with
// bytes whose case bit alone differs from a letter's ('@' and '`', '[' and '{').
TEST(IndexSearchPropertyTest, VectorScanEqualsTheByteScan)
{
    std::mt19937 random(12);
    const std::string alphabet = "aAbB@`[{-.\xC3\xA9\xFFz";
    for (int round = 0; round < 400; ++round) {
        // Lengths from 0 to 99 include texts shorter than one vector and leftovers of many sizes
        // behind the last full one.
        std::string text(static_cast<std::size_t>(random() % 100), ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        std::string needle(1 + static_cast<std::size_t>(random() % 3), ' ');
        for (char& c : needle) {
            c = alphabet[random() % alphabet.size()];
            // The needle is brought to lower case first, while the text keeps its capitals: both
            // functions get a folded needle and do the folding of the text themselves.
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        // The start may equal the text's length, so a search with nothing left to read is compared
        // as well.
        for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 7)
            EXPECT_EQ(NameScan::find(text, from, needle), NameScan::findScalar(text, from, needle))
                << text << " / " << needle << " from " << from;
    }
}

// Names stored out of id order: the scan cannot map positions to rows, and the walk answers.
TEST(IndexSearchPropertyTest, NamesOutOfOrderFallBackToTheWalk)
{
    IndexStore store;
    store.write([](Storage& s) {
        Listing().file("alpha-report.txt").file("beta.txt").file("gamma-report.md").appendTo(s, s.addRoot("/r", 0));
        // Start and length are swapped together, so each row still holds a complete name: row 1
        // now reads gamma-report.md and row 3 alpha-report.txt. Only the rule that later rows lie
        // further back in the buffer is broken.
        std::swap(s.nameStart[1], s.nameStart[3]);
        std::swap(s.nameLength[1], s.nameLength[3]);
    });
    const IndexQuery q = query("report");
    const auto fast = IndexSearch::run(q, store, 10);
    EXPECT_EQ(fast.hits, IndexSearch::run(q, store, 10, {}, IndexSearch::Matching::perEntry).hits);
    std::vector<std::string> found;
    for (const IndexHit& hit : fast.hits)
        found.push_back(hit.path);
    // Sorted because the test is about which files are found. Their order is already compared with
    // the walk's above.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"/r/alpha-report.txt", "/r/gamma-report.md"}));
}

// A writer appends and removes while searches run: no entry comes twice, every hit is live.
TEST(IndexSearchConcurrencyTest, SearchesBesideAWriter)
{
    IndexStore store;
    std::int32_t root = -1;
    store.write([&](Storage& s) {
        root = s.addRoot("/r", 0);
        Listing listing;
        // Every third name, starting with item-0, ends in .pdf and the others in .txt, so a hit
        // list of 5,000 is cut from far more matches.
        for (int i = 0; i < 60'000; ++i)
            listing.file("item-" + std::to_string(i) + (i % 3 ? ".txt" : ".pdf"));
        listing.appendTo(s, root);
    });
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::mt19937 random(7);
        for (int round = 0; !stop.load(); ++round) {
            store.write([&](Storage& s) {
                Listing listing;
                for (int k = 0; k < 50; ++k)
                    listing.file("new-item-" + std::to_string(round) + "-" + std::to_string(k) + ".txt");
                listing.appendTo(s, root);
                for (int k = 0; k < 20; ++k) {
                    const auto id = static_cast<std::int32_t>(1 + random() % static_cast<unsigned>(s.count() - 1));
                    if (s.isLive(id))
                        s.remove(id);
                }
            });
            // Offers the processor to the searching thread between two writes, so the writer does
            // not run straight on into the next one.
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 40; ++i) {
        const auto result = IndexSearch::run(query(i % 2 ? "item" : "item kind:document"), store, 5'000);
        std::set<std::string> seen;
        for (const IndexHit& hit : result.hits)
            EXPECT_TRUE(seen.insert(hit.path).second) << hit.path;
        // The total comes from the matching pass. Entries removed after it can only shorten the
        // list of hits, so the two need not be equal but keep this order.
        EXPECT_LE(static_cast<std::int64_t>(result.hits.size()), result.total);
    }
    stop = true;
    // The writer uses the store and the flag by reference, so it has to end before they go out of
    // scope. The checks in the loop are EXPECTs, which do not return early past this join.
    writer.join();
}

} // namespace
} // namespace vf::test
