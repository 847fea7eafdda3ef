// Requests over index stores: the filter an English request gives as an index query, the names
// and reading passes over several sources, the result cache, folder searches and hit records.
#include "AI/Dates.h"
#include "Index/FolderSearch.h"
#include "Index/IndexHitEntries.h"
#include "Index/IndexUnderstanding.h"
#include "Index/NaturalQuery.h"

#include "Index/InUserNamespace.h"
#include "TestSupport/RunQuietly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QTimeZone>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <cstdlib>

namespace vf::test {
namespace {

using Kind = SearchFilter::Kind;
using IndexSearch::Source;

// A store holding everything below `root`, as the index scans it.
std::shared_ptr<IndexStore> scanned(const std::string& root, std::set<std::string> excluded = {})
{
    auto store = std::make_shared<IndexStore>();
    // The root needs its id before the scan, because the scanner is handed the pair of id and
    // path. The write ends here, so the store's lock is free again when the scanner runs on the
    // same store.
    const std::int32_t id = store->write([&](IndexStore::Storage& s) { return s.addRoot(root, 0); });
    IndexScanner scanner(store, std::move(excluded), {});
    scanner.scan({{id, root}}, 1);
    // Totals are worked out once the scan has returned, in a write of their own, so a store from
    // this helper is ready to be searched.
    store->write([](IndexStore::Storage& s) { s.aggregate(); });
    return store;
}

// A source with no folder to limit it and at level 0, so its hits lose no points for depth. Tests
// that need a limited or deeper source build one by hand.
Source whole(std::shared_ptr<IndexStore> store)
{
    return Source {std::move(store), std::nullopt, 0, nullptr};
}

// The set forgets order and folds equal paths into one. A test that cares about repeats must also
// compare its size with the size of the hit list.
std::set<std::string> pathsOf(const std::vector<IndexHit>& hits)
{
    std::set<std::string> paths;
    for (const IndexHit& hit : hits)
        paths.insert(hit.path);
    return paths;
}

TEST(NaturalQueryTest, AFilterBecomesWhatTheIndexCanEvaluate)
{
    const QTimeZone utc = QTimeZone::utc();
    // The expected extensions come from the index's own table, so this example holds when that
    // table grows. What it fixes is that an image filter turns into extensions and leaves the
    // query's kind empty.
    const auto images = IndexSearch::extensions(IndexQuery::Kind::image);
    struct Example {
        const char* what;
        SearchFilter filter;
        std::set<QString> extensions;
        std::optional<IndexQuery::Kind> kind;
        std::vector<std::string> terms;
        bool includeHidden = false;
    };
    SearchFilter image;
    image.kinds = {Kind::image};
    // When a filter has both a kind and an extension, the extension is kept, in lower case, and
    // the folder kind is dropped: "ZIP" gives {"zip"} and no kind.
    SearchFilter folderZip;
    folderZip.kinds = {Kind::folder};
    folderZip.extensions = {"ZIP"};
    SearchFilter folder;
    folder.kinds = {Kind::folder};
    SearchFilter app;
    app.kinds = {Kind::application};
    // The leading dot in ".Config" is what turns includeHidden on. Terms are lower-cased, with the
    // name parts ahead of the keywords.
    SearchFilter hidden;
    hidden.nameContains = {".Config"};
    hidden.keywords = {"Budget"};
    // A query has room for one kind only, so two kinds become the union of their extensions.
    SearchFilter sheets;
    sheets.kinds = {Kind::spreadsheet, Kind::pdf};
    const Example examples[] = {
        {"an image", image, images, std::nullopt, {}},
        {"folders with an extension", folderZip, {"zip"}, std::nullopt, {}},
        {"folders", folder, {}, IndexQuery::Kind::folder, {}},
        {"applications", app, {}, IndexQuery::Kind::app, {}},
        {"a hidden name", hidden, {}, std::nullopt, {".config", "budget"}, true},
        {"two kinds", sheets, {"xls", "xlsx", "numbers", "csv", "ods", "tsv", "pdf"}, std::nullopt, {}},
    };
    for (const Example& example : examples) {
        const IndexQuery query = NaturalQuery::query(example.filter);
        EXPECT_EQ(query.extensions, example.extensions) << example.what;
        EXPECT_EQ(query.kind, example.kind) << example.what;
        EXPECT_EQ(query.terms, example.terms) << example.what;
        EXPECT_EQ(query.includeHidden, example.includeHidden) << example.what;
    }

    // The query's times are seconds that stop at the ends of an unsigned 32-bit number. June 1969
    // lies before the epoch and becomes 0; 2107 lies past the last value, which falls in 2106, and
    // becomes 4294967295 instead of wrapping round to an early date.
    SearchFilter dates;
    dates.modifiedAfter = QDateTime(QDate(1969, 6, 1), QTime(0, 0), utc);
    dates.modifiedBefore = QDateTime(QDate(2107, 1, 1), QTime(0, 0), utc);
    dates.minSize = 10;
    const IndexQuery bounded = NaturalQuery::query(dates);
    EXPECT_EQ(bounded.modifiedAfter, 0u);
    EXPECT_EQ(bounded.modifiedBefore, 4294967295u);
    EXPECT_EQ(bounded.minSize, 10);
}

TEST(NaturalQueryTest, QueryLanguageAndPlainNamesAreNotRequests)
{
    // Each text must be left to the plain search: four use query operators, one is empty, and the
    // last is two words that the grammar has no meaning for.
    for (const char* text : {"report ext:pdf", "-draft report", "in:/tmp report", "size:>1mb", "", "zebra quokka"})
        EXPECT_FALSE(NaturalQuery::interpret(QString::fromUtf8(text))) << text;
}

// Two names contain "report", one directly in the root and one two folders down, and a third does
// not. The totals expected in the tests follow from these three files. A test that adds a file
// must scan again, since the store keeps what was there at SetUp.
class UnderstandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.file("top/report.pdf", "p");
        tree.file("top/a/b/report-deep.txt", "t");
        tree.file("top/notes.txt", "n");
        root = tree.path("top");
        store = scanned(root);
    }
    TempTree tree;
    std::string root;
    std::shared_ptr<IndexStore> store;
};

TEST_F(UnderstandTest, QueryLanguageTakesTheSyntaxPassWithoutAnInterpretation)
{
    const IndexSearch::Understood found = IndexSearch::understand("report ext:pdf", {whole(store)}, 10);
    EXPECT_EQ(pathsOf(found.hits), std::set {root + "/report.pdf"});
    EXPECT_EQ(found.total, 1);
    EXPECT_FALSE(found.interpretation);

    // Empty text matches nothing; it does not list the whole store.
    const IndexSearch::Understood none = IndexSearch::understand("", {whole(store)}, 10);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_EQ(none.total, 0);

    // The callback says "cancelled" from the first time it is asked. The same word finds two files
    // when it runs freely, so the zero total comes from the cancellation.
    const IndexSearch::Understood cancelled =
        IndexSearch::understand("report", {whole(store)}, 10, [] { return true; });
    EXPECT_TRUE(cancelled.hits.empty());
    EXPECT_EQ(cancelled.total, 0);
    EXPECT_FALSE(cancelled.interpretation);
}

TEST_F(UnderstandTest, DeeperSourcesLoseTwoPointsALevelAndMergeByScore)
{
    // Fixes the base for the sums below: one source over the whole store finds two files.
    const IndexSearch::Understood alone = IndexSearch::understand("report", {whole(store)}, 10);
    ASSERT_EQ(alone.hits.size(), 2u);
    // The folder limits this source to what lies below it, and 2 is its level. Both sources share
    // one store, so report-deep.txt is found through each: two hits from the top plus one from
    // here make 3.
    const Source deep {store, root + "/a/b", 2, nullptr};
    const Source top {store, root, 0, nullptr};
    const IndexSearch::Understood merged = IndexSearch::understand("report", {top, deep}, 10);
    EXPECT_EQ(merged.total, 3) << "overlapping scopes both count";
    ASSERT_EQ(merged.hits.size(), 3u);
    std::map<std::string, std::vector<int>> scores;
    for (const IndexHit& hit : merged.hits)
        scores[hit.path].push_back(hit.score);
    const std::vector<int>& deepScores = scores[root + "/a/b/report-deep.txt"];
    // Must stop the test here if it fails, since the next line reads both elements.
    ASSERT_EQ(deepScores.size(), 2u);
    // The same file is scored at level 0 and at level 2, so the two scores differ by 2 levels
    // times 2 points.
    EXPECT_EQ(std::abs(deepScores[0] - deepScores[1]), 4);
    for (std::size_t i = 1; i < merged.hits.size(); ++i)
        EXPECT_GE(merged.hits[i - 1].score, merged.hits[i].score) << "best first";

    // A query naming a folder outside a deeper source skips it.
    const IndexSearch::Understood skipped =
        IndexSearch::understand("report in:" + QString::fromStdString(tree.path("elsewhere")), {deep}, 10);
    EXPECT_EQ(skipped.total, 0);
}

TEST_F(UnderstandTest, ARequestListsNameHitsFirstAndCountsAHitOfBothPassesOnce)
{
    tree.file("top/q3/summary.pdf", "p");
    // The fixture's store was filled before summary.pdf existed, so it is replaced by a fresh
    // scan.
    store = scanned(root);
    const IndexSearch::Understood found = IndexSearch::understand("report pdf", {whole(store)}, 10);
    ASSERT_TRUE(found.interpretation) << "the grammar reads a kind";
    EXPECT_TRUE(found.interpretation->kinds.contains(SearchFilter::Kind::pdf));
    ASSERT_FALSE(found.hits.empty());
    EXPECT_EQ(found.hits.front().path, root + "/report.pdf") << "the name hit first";
    const std::set<std::string> paths = pathsOf(found.hits);
    EXPECT_EQ(paths.size(), found.hits.size()) << "listed once";
    // The two numbers can be compared only because the limit of 10 is above the number of files in
    // the tree; with a lower limit the total could exceed the list.
    EXPECT_EQ(found.total, std::int64_t(found.hits.size())) << "counted once";
}

TEST_F(UnderstandTest, HostileTextGetsABoundedAnswer)
{
    // Very long runs, unbalanced quotes, control characters, a pattern with nested repeats,
    // operators without values, and right-to-left override marks. The test asks only that each
    // search returns and that its numbers agree.
    const QString hostile[] = {
        QString(100'000, QLatin1Char('r')),
        QString(50'000, QLatin1Char('"')) + QStringLiteral("report"),
        QString::fromUtf8("re\x01\x02\x1b[31mport\t\n\r\x7f"),
        QStringLiteral("\"unclosed quote report"),
        QStringLiteral("regex:(a+)+$ ext: size:> in:"),
        QString(20'000, QChar(0x202E)),
    };
    for (const QString& text : hostile) {
        const IndexSearch::Understood found = IndexSearch::understand(text, {whole(store)}, 5);
        // The failure message shows the first 40 characters, as some of these texts are 100,000
        // long.
        EXPECT_LE(found.hits.size(), 5u) << text.left(40).toStdString();
        EXPECT_GE(found.total, std::int64_t(found.hits.size()));
    }
}

TEST(UnderstandRequestTest, LargePdfsFromLastWeekReadTheOnePdfThatIsBoth)
{
    // Sparse files dated in the middle of last week, in the calendar requests are read with.
    const Dates dates {QDateTime::currentDateTime(), Calendar::current()};
    const Dates::Range lastWeek = dates.previous(Calendar::Component::weekOfYear);
    // Either end of a range can be absent, and both are dereferenced below.
    ASSERT_TRUE(lastWeek.start && lastWeek.end);
    // Half the real length of the week is added to its start, so the time stays well inside the
    // range even when a clock change makes the week an hour longer or shorter. For a plain week
    // that is 302,400 seconds, or three and a half days.
    const qint64 midWeek = lastWeek.start->addSecs(lastWeek.start->secsTo(*lastWeek.end) / 2).toSecsSinceEpoch();
    TempTree tree;
    // Each file but report.pdf fails exactly one condition: small.pdf is under the size bound,
    // older.pdf is dated 40 days too early, and photo.jpg is not a PDF. If one condition were
    // ignored, its file would show up in the hits.
    const struct {
        const char* name;
        off_t size;
        qint64 modified;
    } files[] = {
        {"top/small.pdf", 50'000'000, midWeek},
        {"top/report.pdf", 150'000'000, midWeek},
        {"top/older.pdf", 200'000'000, midWeek - 40 * 86400},
        {"top/photo.jpg", 150'000'000, midWeek},
    };
    for (const auto& file : files) {
        const std::string path = tree.file(file.name);
        // Growing the file this way sets its size without writing the data. It has to come before
        // the dates are set, because changing the size also updates the modification time.
        ASSERT_EQ(::truncate(path.c_str(), file.size), 0);
        const struct timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const std::string root = tree.path("top");
    // The scan runs after sizes and dates are in place, since the index answers from what it read
    // then.
    const IndexSearch::Understood found = IndexSearch::understand("large pdfs from last week", {whole(scanned(root))}, 10);
    EXPECT_EQ(pathsOf(found.hits), std::set {root + "/report.pdf"});
    EXPECT_EQ(found.total, 1);
    ASSERT_TRUE(found.interpretation);
    EXPECT_EQ(found.interpretation->kinds, std::set<Kind> {Kind::pdf});
    // "Large" is read as at least 100,000,000 bytes, which 150,000,000 passes and 50,000,000 does
    // not.
    EXPECT_EQ(found.interpretation->minSize, 100'000'000);
    EXPECT_EQ(found.interpretation->modifiedAfter, lastWeek.start);
    EXPECT_EQ(found.interpretation->modifiedBefore, lastWeek.end);
}

TEST(ResultCacheTest, StoresAnswersUntilItHoldsTooManyAndNeverACancelledOne)
{
    IndexSearch::ResultCache cache;
    int computed = 0;
    // The running count is returned as the total, so a total tells which computation an answer
    // came from. A second computation for "a" would give 2.
    auto compute = [&] {
        ++computed;
        return IndexSearch::Result {{}, computed};
    };
    EXPECT_EQ(cache.value("a", {}, compute).total, 1);
    EXPECT_EQ(cache.value("a", {}, compute).total, 1) << "the stored answer";
    EXPECT_EQ(cache.value("b", [] { return true; }, compute).total, 0) << "a cancelled computation gives nothing";
    // Only "a" is held; the cancelled "b" left no entry behind.
    EXPECT_EQ(cache.count(), 1u);
    // With "a" already held, these 64 new keys bring the count to 65. The last one still goes in
    // because the cache then holds 64, which is not yet past the bound; the next new key finds 65,
    // empties the cache and is stored alone.
    for (int i = 0; i < 64; ++i)
        cache.value("k" + std::to_string(i), {}, compute);
    EXPECT_EQ(cache.count(), 65u);
    cache.value("one more", {}, compute);
    EXPECT_EQ(cache.count(), 1u) << "emptied whole past 64";
}

TEST(FolderSearchTest, ServesItsOwnFolderWhileScanningAndAMinuteAfter)
{
    TempTree tree;
    tree.file("f/a.txt", "a");
    // The test and the clock share this one time point, so assigning to it moves the time that the
    // scan sees, with no real waiting.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto clock = [now] { return *now; };
    const std::string path = tree.path("f");
    auto scan = std::make_shared<FolderSearch>(path, std::nullopt, clock);
    EXPECT_TRUE(scan->canServe(path)) << "while scanning";
    EXPECT_FALSE(scan->canServe(tree.path("g")));
    scan->start();
    ASSERT_TRUE(waitUntil([&] { return scan->isFinished(); }));
    EXPECT_FALSE(scan->usesIndex());
    // The limit is probed from both sides, at 59 and 61 seconds. What happens at exactly 60 is
    // left open.
    const struct {
        int after;
        bool serves;
    } examples[] = {{0, true}, {59, true}, {61, false}};
    // The clock has stood still since it was made, so this is also the time at which the scan saw
    // itself finish.
    const auto finished = *now;
    for (const auto& example : examples) {
        *now = finished + std::chrono::seconds(example.after);
        EXPECT_EQ(scan->canServe(path), example.serves) << example.after;
    }
    *now = finished;
    // The time was set back first, to a moment when the scan would still serve, so the refusal can
    // only come from cancelling.
    scan->cancel();
    EXPECT_FALSE(scan->canServe(path)) << "cancelled";
}

// Searches while the scan is still reading see only whole rows: each hit has its folder and
// its whole name, the count only grows, and once read every match is found.
TEST(FolderSearchTest, SearchesBesideItsScanSeeOnlyWholeNames)
{
    TempTree tree;
    // 30 folders with 40 files each, spread over four subfolders, give 1,200 matches and enough
    // reading for searches to overlap the scan.
    for (int folder = 0; folder < 30; ++folder)
        for (int file = 0; file < 40; ++file)
            tree.file("big/d" + std::to_string(folder) + "/e" + std::to_string(file % 4) + "/report-"
                      + std::to_string(file) + ".txt", "x");
    const std::string root = tree.path("big");
    auto scan = std::make_shared<FolderSearch>(root, std::nullopt);
    scan->start();
    std::int64_t seen = 0;
    do {
        // The limit of 5000 is above the 1,200 files, so no hit is cut off and every path found is
        // checked.
        const IndexSearch::Understood found = scan->search("report", 5000);
        for (const std::string& path : pathsOf(found.hits))
            EXPECT_TRUE(path.starts_with(root + "/d") && path.ends_with(".txt")) << path;
        EXPECT_GE(found.total, seen);
        seen = found.total;
    } while (!scan->isFinished());
    // Searched once more because the last search in the loop may have begun before the scan had
    // read everything.
    EXPECT_EQ(scan->search("report", 5000).total, 30 * 40);
}

// The scan behind a search finds names by what they show, non-UTF-8 bytes kept, under its folder.
TEST(FolderSearchTest, FindsNamesUnderItsFolderKeepingTheirBytes)
{
    TempTree tree;
    tree.file("deep/a/b/Report-1.txt", "x");
    tree.file(std::string("deep/a/re\xff") + "port.bin", "x");
    tree.file("deep/.hidden-report", "x");
    tree.file("deep/other.txt", "x");
    tree.file("outside/report.txt", "x");
    auto scan = std::make_shared<FolderSearch>(tree.path("deep"), std::nullopt);
    scan->start();
    ASSERT_TRUE(waitUntil([&] { return scan->isFinished(); }));
    EXPECT_EQ(pathsOf(scan->search("report").hits), std::set {tree.path("deep/a/b/Report-1.txt")})
        << "the broken byte splits “report”; hidden names only when asked";
    EXPECT_EQ(scan->search("port.bin").total, 1);
    // The hit's path must carry the raw 0xff byte. A path rebuilt from the shown name would have a
    // replacement character there and would not open the file.
    const std::set<std::string> odd = pathsOf(scan->search("bin").hits);
    EXPECT_EQ(odd, std::set {tree.path(std::string("deep/a/re\xff") + "port.bin")});

    // Three visible names under the folder contain "t". The limit shortens the list but not the
    // total.
    const IndexSearch::Understood limited = scan->search("t", 1);
    EXPECT_EQ(limited.hits.size(), 1u) << "shown up to the limit";
    EXPECT_GE(limited.total, 3);
}

TEST(FolderSearchTest, IndexedPartsComeFromTheIndexWithTheirSizes)
{
    TempTree tree;
    tree.file("f/own/notes-own.txt", std::string(10, 'x'));
    tree.file("f/indexed/notes-indexed.txt", std::string(1000, 'y'));
    const std::string folder = tree.path("f");
    const std::string indexedRoot = tree.path("f/indexed");
    // This index covers only the inner folder; notes-own.txt is known to the scan alone.
    const std::shared_ptr<IndexStore> main = scanned(indexedRoot);
    auto scan = std::make_shared<FolderSearch>(folder, FileIndex::IndexedParts {main, {{indexedRoot, 1}}});
    scan->start();
    ASSERT_TRUE(waitUntil([&] { return scan->isFinished(); }));
    EXPECT_TRUE(scan->usesIndex());

    scan->store()->read([&](const IndexStore::Storage& s) {
        const std::optional<std::int32_t> indexed = s.lookup(indexedRoot);
        // A failure here leaves only the lambda, which is enough to keep the lines below from
        // reading an empty optional.
        ASSERT_TRUE(indexed);
        EXPECT_EQ(s.size[*indexed], 1000) << "the main index's size";
        EXPECT_EQ(s.fileCount[*indexed], 1u);
        // The scan's own store holds the indexed folder as one entry with its totals and nothing
        // beneath it. The search further down still finds the file inside, because that part is
        // answered by the main index.
        EXPECT_FALSE(s.lookup(indexedRoot + "/notes-indexed.txt")) << "not scanned again";
        // 10 bytes of its own plus 1000 from the indexed folder.
        EXPECT_GE(s.size[*s.lookup(folder)], 1010) << "the folder's total counts it";
    });

    const IndexSearch::Understood found = scan->search("notes");
    EXPECT_EQ(pathsOf(found.hits),
              (std::set {tree.path("f/own/notes-own.txt"), tree.path("f/indexed/notes-indexed.txt")}));
    const IndexSearch::Understood again = scan->search("notes");
    EXPECT_EQ(again.hits, found.hits) << "the indexed part answered from the cache";
}

TEST(FolderSearchTest, KernelFileSystemsInsideAreStoredButNeverEntered)
{
    // The test runs twice. The first run lacks the variable and starts this same test inside a
    // namespace, where mounting is allowed; that inner run does the checks. The name passed on
    // must match the suite and test name above, so rename them together.
    if (!std::getenv(kInNamespace)) {
        if (!inUserNamespace("FolderSearchTest.KernelFileSystemsInsideAreStoredButNeverEntered"))
            GTEST_SKIP() << "needs a mount namespace of its own (user namespaces are off here)";
        return;
    }
    TempTree tree;
    tree.file("f/plain.txt", "p");
    const std::string proc = tree.folder("f/proc");
    ASSERT_TRUE(runQuietly({"mount", "--rbind", "/proc", proc}));
    // Detached before the tree is removed, so that removing it never reaches into /proc.
    struct Unmount {
        std::string path;
        // A detaching unmount succeeds even if something still uses the mount. The guard is
        // declared after the tree, so it is destroyed first.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount {proc};
    const std::string folder = tree.path("f");
    auto scan = std::make_shared<FolderSearch>(folder, std::nullopt);
    scan->start();
    ASSERT_TRUE(waitUntil([&] { return scan->isFinished(); }, std::chrono::seconds(20)));
    scan->store()->read([&](const IndexStore::Storage& s) {
        EXPECT_TRUE(s.lookup(proc)) << "stored as an entry";
        EXPECT_FALSE(s.lookup(proc + "/self"));
        EXPECT_FALSE(s.lookup(proc + "/1"));
    });
    // The folder itself holds a file and the mount point, so a count near 100 would mean that the
    // scan had gone into /proc.
    EXPECT_LT(scan->scannedCount(), 100);
}

TEST(IndexHitEntriesTest, RecordsComeFromTheHitAlone)
{
    // The paths name no real files, so whatever the record shows must come from the hit. A null
    // kind means that the kind is not checked for that row.
    const struct {
        const char* what;
        IndexHit hit;
        bool hidden;
        // Folders and packages report no size even though their hits carry one, 4096 and 5000
        // here; only files pass theirs on.
        std::optional<std::int64_t> size;
        const char* kind;
    } examples[] = {
        {"a dot file", IndexHit {"/nowhere/.env", false, false, 12, 0, 1'700'000'000, 0, {}}, true, 12, nullptr},
        {"a folder", IndexHit {"/nowhere/Projects", true, false, 4096, 3, 0, 0, {}}, false, std::nullopt, "Folder"},
        {"a package", IndexHit {"/nowhere/Thing.app", true, true, 5000, 9, 0, 0, {}}, false, std::nullopt, nullptr},
        {"a document", IndexHit {"/nowhere/report.pdf", false, false, 2048, 0, 0, 0, 4096}, false, 2048, nullptr},
    };
    for (const auto& example : examples) {
        const FileEntry entry = IndexHitEntries::entry(example.hit);
        EXPECT_EQ(entry.url().path(), example.hit.path) << example.what;
        EXPECT_EQ(entry.isHidden(), example.hidden) << example.what;
        EXPECT_EQ(entry.size(), example.size) << example.what;
        EXPECT_EQ(entry.isDirectory(), example.hit.isDirectory) << example.what;
        if (example.kind) {
            EXPECT_EQ(entry.kind(), example.kind) << example.what;
        }
    }
    const FileEntry dated = IndexHitEntries::entry(examples[0].hit);
    ASSERT_TRUE(dated.modified());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(dated.modified()->time_since_epoch()).count(),
              1'700'000'000);

    CancelSource cancelled;
    // Cancelled before the task starts, so the one hit must not become a record. The call without
    // a token then shows that the same list gives one.
    cancelled.cancel();
    std::vector<IndexHit> hits {examples[0].hit};
    EXPECT_TRUE(runTask(IndexHitEntries::entries(hits, cancelled.token())).empty());
    EXPECT_EQ(runTask(IndexHitEntries::entries(hits)).size(), 1u);
}

} // namespace
} // namespace vf::test
