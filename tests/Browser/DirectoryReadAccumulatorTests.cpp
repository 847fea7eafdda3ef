#include "Browser/DirectoryReadAccumulator.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "PaneModelFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

namespace vf {
namespace {

using test::batchOf;
using test::file;
using test::folder;
using test::pathsOf;

const URL kFolder = URL::fileURL("/acc", true);

// Feeds the batches one by one and checks, after each, that the positions it gave put the new
// entries where merging them into the shown listing puts them (equal entries: the listed first).
void expectMergedAtEveryBatch(const std::vector<std::vector<FileEntry>>& batches,
                              const BrowserOrdering::Snapshot& order, const std::string& label)
{
    DirectoryReadAccumulator accumulator(order);
    std::vector<FileEntry> expected;
    std::vector<std::string> shown;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const bool complete = b + 1 == batches.size();
        expected = BrowserOrdering::merged(expected, batches[b], order);
        ListingUpdate update = accumulator.append(batchOf(kFolder, batches[b], complete), CancelToken());
        ASSERT_TRUE(update.isBatch) << label;
        ASSERT_EQ(update.positions.size(), update.size()) << label;
        ASSERT_EQ(update.count, expected.size()) << label << " batch " << b;
        for (std::size_t i = 0; i < update.size(); ++i) {
            ASSERT_LT(std::size_t(update.positions[i]), update.count) << label;
            shown.insert(shown.begin() + update.positions[i], update.entry(i).url().path());
        }
        ASSERT_EQ(shown, pathsOf(expected)) << label << " batch " << b;
    }
    EXPECT_NO_THROW(accumulator.finish()) << label;
}

std::vector<FileEntry> files(std::initializer_list<std::pair<const char*, std::int64_t>> items)
{
    std::vector<FileEntry> entries;
    for (const auto& [name, size] : items)
        entries.push_back(file(std::string("/acc/") + name, size));
    return entries;
}

TEST(DirectoryReadAccumulator, BatchesLandWhereAMergeOfTheShownListingPutsThem)
{
    const BrowserOrdering::Snapshot byName {{SortKey::name, true}, true};
    const BrowserOrdering::Snapshot bySizeDown {{SortKey::size, false}, false};
    struct Case {
        const char* name;
        BrowserOrdering::Snapshot order;
        std::vector<std::vector<FileEntry>> batches;
    };
    const std::vector<Case> cases {
        {"empty batches between and at the end",
         byName,
         {{}, files({{"m", 1}, {"c", 1}}), {}, files({{"a", 1}, {"z", 1}}), {}}},
        {"a batch wholly before, wholly after, then between every listed entry",
         byName,
         {files({{"f", 1}, {"h", 1}}), files({{"a", 1}, {"b", 1}}), files({{"x", 1}, {"y", 1}}),
          files({{"a1", 1}, {"b1", 1}, {"f1", 1}, {"h1", 1}, {"x1", 1}, {"y1", 1}})}},
        {"a folder among files, folders first",
         byName,
         {files({{"b", 1}}), {folder("/acc/zz"), file("/acc/a", 1)}, {folder("/acc/aa")}}},
        {"equal sizes across batches fall to the names",
         bySizeDown,
         {files({{"q", 5}, {"b", 5}, {"k", 9}}), files({{"a", 5}, {"z", 5}, {"m", 9}}), files({{"c", 5}, {"c2", 1}})}},
        {"names equal but for their case",
         byName,
         {files({{"Same", 1}, {"x", 1}}), files({{"same", 1}}), files({{"SAME", 1}, {"sAme", 1}})}},
        {"one name in several folders: the paths settle the order",
         byName,
         {{file("/x/a", 1), file("/acc/a", 1), file("/acc/b", 1)}, {file("/acc/x/a", 1), file("/a", 1)},
          {file("/acc/aa/a", 1), file("/acc/a0", 1)}}},
    };
    for (const auto& c : cases)
        expectMergedAtEveryBatch(c.batches, c.order, c.name);
}

TEST(DirectoryReadAccumulator, ManyBatchesOfRandomNamesAndSizes)
{
    std::mt19937 random(7);
    std::vector<std::vector<FileEntry>> batches;
    int made = 0;
    // Big batches, the last past two thousand entries: that one is sorted in parts side by side.
    for (const std::size_t size : {1, 0, 3, 64, 1, 500, 0, 2, 1200, 5, 5000, 2049, 3001}) {
        std::vector<FileEntry> batch;
        for (std::size_t i = 0; i < size; ++i) {
            const std::string name = "n" + std::to_string(random() % 3000) + "-" + std::to_string(made++);
            if (random() % 10 == 0)
                batch.push_back(folder("/acc/" + name));
            else
                batch.push_back(file("/acc/" + name, std::int64_t(random() % 4)));
        }
        batches.push_back(std::move(batch));
    }
    for (const BrowserOrdering::Snapshot order : {BrowserOrdering::Snapshot {{SortKey::name, true}, true},
                                                  BrowserOrdering::Snapshot {{SortKey::size, true}, false},
                                                  BrowserOrdering::Snapshot {{SortKey::name, false}, false}})
        expectMergedAtEveryBatch(batches, order, "random, key " + std::to_string(int(SortKey::Value(order.choice.key))));
}

// Batches that shrink, then a big one: the listed entries are held in several sorted parts at
// once, and each new entry's place counts the listed entries before it in every part.
TEST(DirectoryReadAccumulator, PlacesCountEveryPartOfABigListing)
{
    std::mt19937 random(23);
    std::vector<std::vector<FileEntry>> batches;
    int made = 0;
    for (const std::size_t size : {1200, 500, 64, 3, 1, 700, 2, 900, 1, 1}) {
        std::vector<FileEntry> batch;
        for (std::size_t i = 0; i < size; ++i)
            batch.push_back(file("/acc/f" + std::to_string(random() % 5000) + "-" + std::to_string(made++),
                                 std::int64_t(random() % 3)));
        batches.push_back(std::move(batch));
    }
    for (const BrowserOrdering::Snapshot order : {BrowserOrdering::Snapshot {{SortKey::name, true}, true},
                                                  BrowserOrdering::Snapshot {{SortKey::size, false}, true}})
        expectMergedAtEveryBatch(batches, order, "shrinking, key " + std::to_string(int(SortKey::Value(order.choice.key))));
}

// A long listing, then many small batches landing all over it: they gather beside it, in place,
// and join it once they are an eighth of it, again and again; every place counts both. Names
// share long beginnings, sizes and names tie across batches (the older listed first).
TEST(DirectoryReadAccumulator, SmallBatchesGatherBesideALongListingAndJoinIt)
{
    std::mt19937 random(41);
    std::vector<std::vector<FileEntry>> batches;
    int made = 0;
    std::vector<std::size_t> sizes {3000};
    sizes.insert(sizes.end(), 120, 7);
    sizes.push_back(1500);
    for (const std::size_t size : sizes) {
        std::vector<FileEntry> batch;
        for (std::size_t i = 0; i < size; ++i) {
            const std::string name = "a-long-shared-beginning-" + std::to_string(random() % 4000);
            // The same name in another folder ties on the name; its path settles the order.
            const std::string at = random() % 8 == 0 ? "/acc/in" + std::to_string(made++) + "/" : "/acc/";
            batch.push_back(random() % 12 == 0 ? folder(at + name + "-" + std::to_string(made++))
                                               : file(at + name + "-" + std::to_string(made++), std::int64_t(random() % 3)));
        }
        batches.push_back(std::move(batch));
    }
    for (const BrowserOrdering::Snapshot order : {BrowserOrdering::Snapshot {{SortKey::name, true}, true},
                                                  BrowserOrdering::Snapshot {{SortKey::name, false}, false},
                                                  BrowserOrdering::Snapshot {{SortKey::size, false}, true}})
        expectMergedAtEveryBatch(batches, order, "beside, key " + std::to_string(int(SortKey::Value(order.choice.key))));
}

// Names that share their first twenty characters and more sort by what follows (digits as
// numbers, case, accents), folders among them, in both directions: the merge must see past
// the start of each name.
TEST(DirectoryReadAccumulator, NamesThatShareLongBeginnings)
{
    std::mt19937 random(11);
    const std::string stem = "a-long-shared-beginning-of-a-name ";
    const char* tails[] = {"", "x", "X", "\u00e9", "e", "10", "9", "09", "1 0", "-", ".txt", "\u00e9t\u00e9"};
    std::vector<std::vector<FileEntry>> batches;
    int made = 0;
    for (const std::size_t size : {40, 1, 120, 7}) {
        std::vector<FileEntry> batch;
        for (std::size_t i = 0; i < size; ++i) {
            std::string name = stem + tails[random() % std::size(tails)] + tails[random() % std::size(tails)];
            name += "#" + std::to_string(made++);
            if (random() % 4 == 0)
                batch.push_back(folder("/acc/" + name));
            else
                batch.push_back(file("/acc/" + name, 1));
        }
        batches.push_back(std::move(batch));
    }
    for (const BrowserOrdering::Snapshot order : {BrowserOrdering::Snapshot {{SortKey::name, true}, true},
                                                  BrowserOrdering::Snapshot {{SortKey::name, false}, true},
                                                  BrowserOrdering::Snapshot {{SortKey::name, true}, false},
                                                  BrowserOrdering::Snapshot {{SortKey::modified, false}, true}})
        expectMergedAtEveryBatch(batches, order,
                                 "shared beginnings, key " + std::to_string(int(SortKey::Value(order.choice.key)))
                                     + (order.choice.ascending ? " up" : " down"));
}

// Orders by kind, extension and date read what they compare from the batches' own copies (text
// keys kept per chunk, dates, paths put beside the keys): batches of more than one chunk, kinds and
// extensions that differ only in case or accents, equal dates, names that are not UTF-8, entries
// outside the folder's usual path, in both directions.
TEST(DirectoryReadAccumulator, KindsExtensionsAndDatesComeFromTheBatchesCopies)
{
    std::mt19937 random(31);
    const char* kinds[] = {"Document", "document", "Image", "Im\u00e4ge", "Folder", "Archive 10", "Archive 9"};
    const char* extensions[] = {".txt", ".TXT", ".jpg", "", ".tar.gz", ".\u00e9t\u00e9", ".2", ".10"};
    const char* stems[] = {"a", "A", "b", "\xff\xfe", "n10", "n9", "\u00e9"};
    const char* places[] = {"/acc/", "/acc/", "/acc/", "/acc/sub/", "/other/"};
    std::vector<std::vector<FileEntry>> batches;
    int made = 0;
    for (const std::size_t size : {1500, 3, 0, 700, 1100}) {
        std::vector<FileEntry> batch;
        for (std::size_t i = 0; i < size; ++i) {
            const std::string path = std::string(places[random() % std::size(places)]) + stems[random() % std::size(stems)]
                + "-" + std::to_string(made++) + extensions[random() % std::size(extensions)];
            const auto modified = FileEntry::Date(std::chrono::seconds(random() % 4));
            batch.push_back(test::entryOf(test::Item {path, random() % 8 == 0, std::int64_t(random() % 3), false,
                                                      std::nullopt, QString::fromUtf8(kinds[random() % std::size(kinds)]),
                                                      modified}));
        }
        batches.push_back(std::move(batch));
    }
    for (const SortKey key : {SortKey::kind, SortKey::fileExtension, SortKey::modified, SortKey::name}) {
        for (const bool ascending : {true, false}) {
            for (const bool foldersFirst : {true, false}) {
                const BrowserOrdering::Snapshot order {{key, ascending}, foldersFirst};
                expectMergedAtEveryBatch(batches, order,
                                         "key " + std::to_string(int(SortKey::Value(key))) + (ascending ? " up" : " down")
                                             + (foldersFirst ? ", folders first" : ""));
            }
        }
    }
}

// The listing merged so far taken into another order between two batches, as a pane does with
// the rows it shows: the later batches land where merging them in the new order puts them, also
// after several changes of order; once the complete batch came, no order is taken.
TEST(DirectoryReadAccumulator, ALaterOrderTakesTheListingSoFarAndTheBatchesStillToCome)
{
    std::mt19937 random(41);
    const char* kinds[] = {"Document", "Image", "Im\u00e4ge", "Archive 10", "Archive 9"};
    const char* extensions[] = {".txt", ".TXT", ".jpg", "", ".tar.gz", ".2", ".10"};
    std::vector<std::vector<FileEntry>> batches;
    int made = 0;
    for (const std::size_t size : {300, 1, 0, 900, 40, 700}) {
        std::vector<FileEntry> batch;
        for (std::size_t i = 0; i < size; ++i) {
            const std::string path = std::string(random() % 5 == 0 ? "/acc/sub/" : "/acc/") + "n"
                                     + std::to_string(random() % 500) + "-" + std::to_string(made++)
                                     + extensions[random() % std::size(extensions)];
            const auto modified = FileEntry::Date(std::chrono::seconds(random() % 6));
            const QString kind = QString::fromUtf8(kinds[random() % std::size(kinds)]);
            batch.push_back(test::entryOf(test::Item {path, random() % 9 == 0, 1, false, std::nullopt, kind, modified}));
        }
        batches.push_back(std::move(batch));
    }
    using Snapshot = BrowserOrdering::Snapshot;
    struct Case {
        const char* name;
        std::vector<Snapshot> orders;   // the first, then one taken after each batch but the last
    };
    const Snapshot byName {{SortKey::name, true}, true};
    const std::vector<Case> cases {
        {"by name, then newest first", {byName, {{SortKey::modified, false}, true}}},
        {"by kind, then by name down", {{{SortKey::kind, true}, false}, {{SortKey::name, false}, false}}},
        {"by date, by extension, by kind down, by name",
         {{{SortKey::modified, true}, true}, {{SortKey::fileExtension, true}, true}, {{SortKey::kind, false}, true},
          byName}},
    };
    for (const Case& c : cases) {
        DirectoryReadAccumulator accumulator(c.orders.front());
        std::vector<FileEntry> expected;
        FileNodes shown;
        Snapshot order = c.orders.front();
        for (std::size_t b = 0; b < batches.size(); ++b) {
            if (b > 0 && b < c.orders.size()) {
                order = c.orders[b];
                BrowserOrdering ordering(order.choice, [&] { return order.foldersFirst; }, {});
                const auto facts = ordering.prepare(shown);
                const std::vector<std::size_t> positions = BrowserOrdering::orderOf(*facts);
                ASSERT_TRUE(accumulator.reorder(facts, positions)) << c.name;
                FileNodes reordered;
                for (const std::size_t i : positions)
                    reordered.push_back(shown[i]);
                shown = std::move(reordered);
                expected = BrowserOrdering::merged({}, expected, order);
            }
            const bool complete = b + 1 == batches.size();
            expected = BrowserOrdering::merged(expected, batches[b], order);
            ListingUpdate update = accumulator.append(batchOf(kFolder, batches[b], complete), CancelToken());
            for (std::size_t i = 0; i < update.size(); ++i)
                shown.insert(shown.begin() + update.positions[i], update.nodes[i]);
            std::vector<std::string> paths;
            for (const auto& node : shown)
                paths.push_back(node->entry.url().path());
            ASSERT_EQ(paths, pathsOf(expected)) << c.name << ", batch " << b;
        }
        BrowserOrdering ordering(byName.choice, [] { return true; }, {});
        const auto facts = ordering.prepare(shown);
        EXPECT_FALSE(accumulator.reorder(facts, BrowserOrdering::orderOf(*facts))) << c.name << ", after the last";
    }
}

// Facts of another number of entries than were merged change nothing.
TEST(DirectoryReadAccumulator, AnOrderForOtherEntriesIsNotTaken)
{
    const BrowserOrdering::Snapshot byName {{SortKey::name, true}, true};
    DirectoryReadAccumulator accumulator(byName);
    ListingUpdate first = accumulator.append(batchOf(kFolder, files({{"b", 1}, {"a", 2}}), false), CancelToken());
    BrowserOrdering bySize({SortKey::size, true}, [] { return true; }, {});
    const auto facts = bySize.prepare({first.nodes.front()});
    EXPECT_FALSE(accumulator.reorder(facts, BrowserOrdering::orderOf(*facts)));
    ListingUpdate second = accumulator.append(batchOf(kFolder, files({{"c", 0}}), true), CancelToken());
    EXPECT_EQ(second.positions, std::vector<int> {2}) << "still by name";
}

TEST(DirectoryReadAccumulator, AnItemSeenBeforeFailsTheRead)
{
    struct Case {
        const char* name;
        std::vector<std::vector<FileEntry>> batches;   // the last one fails
    };
    // A big batch whose first item comes again at its end, or one held whole (another folder's)
    // between its others.
    const auto bigWithRepeat = [](const FileEntry& repeated) {
        std::vector<FileEntry> entries {repeated};
        for (int i = 0; i < 3000; ++i)
            entries.push_back(file("/acc/big" + std::to_string(i), 1));
        entries.push_back(repeated);
        return entries;
    };
    const std::vector<Case> cases {
        {"twice in one batch", {files({{"a", 1}, {"b", 1}, {"a", 2}})}},
        {"twice in a big batch, far apart", {bigWithRepeat(file("/acc/first", 1))}},
        {"twice in a big batch, from another folder", {bigWithRepeat(file("/x/first", 1))}},
        {"again in a later batch", {files({{"a", 1}, {"b", 1}}), files({{"c", 1}}), files({{"d", 1}, {"b", 1}})}},
        {"again, outside the folder of the first",
         {{file("/acc/a", 1), file("/x/b", 1)}, {file("/acc/c", 1)}, {file("/x/b", 2)}}},
    };
    // The complete batch is checked as every other, though nothing is merged after it.
    for (const bool complete : {false, true}) {
        for (const auto& c : cases) {
            DirectoryReadAccumulator accumulator({{SortKey::name, true}, true});
            for (std::size_t b = 0; b + 1 < c.batches.size(); ++b)
                accumulator.append(batchOf(kFolder, c.batches[b], false), CancelToken());
            EXPECT_THROW(accumulator.append(batchOf(kFolder, c.batches.back(), complete), CancelToken()), FileError)
                << c.name << (complete ? ", complete" : "");
        }
    }
}

// A big listing's table of keys seen grows several times on the way: the keys of the batches
// before must all be in it, whichever batch brought them (the first, one between, an empty one's
// neighbour, the one just before), and only they.
TEST(DirectoryReadAccumulator, RepeatsAreFoundOnceTheKeysTableGrew)
{
    constexpr int kBatches = 7;
    constexpr int kPerBatch = 8'192;
    constexpr int kEmpty = 3;   // this batch brings nothing
    const auto batch = [](int b) {
        std::vector<FileEntry> entries;
        for (int i = 0; b != kEmpty && i < kPerBatch; ++i)
            entries.push_back(file("/acc/n" + std::to_string(b) + "-" + std::to_string(i), 1));
        return entries;
    };
    const struct {
        const char* added;
        bool repeats;
    } cases[] {
        {"/acc/n0-4095", true},  {"/acc/n0-0", true},      {"/acc/n2-8191", true}, {"/acc/n4-0", true},
        {"/acc/n5-17", true},    {"/acc/n0-40950", false}, {"/acc/n3-0", false},   {"/acc/n6-0x", false},
    };
    for (const auto& c : cases) {
        DirectoryReadAccumulator accumulator({{SortKey::name, true}, true});
        for (int b = 0; b + 1 < kBatches; ++b)
            accumulator.append(batchOf(kFolder, batch(b), false), CancelToken());
        std::vector<FileEntry> last = batch(kBatches - 1);
        last.push_back(file(c.added, 2));
        if (c.repeats) {
            EXPECT_THROW(accumulator.append(batchOf(kFolder, last, true), CancelToken()), FileError) << c.added;
        } else {
            EXPECT_EQ(accumulator.append(batchOf(kFolder, last, true), CancelToken()).count,
                      std::size_t((kBatches - 1) * kPerBatch + 1))
                << c.added;
        }
    }
}

// A read's places, keys and names are made in room of 8 MiB at a time: what does not fit in what
// is left starts new room, and what was made before must stay where the order points at it.
// Names share their first 36 bytes, so every comparison reads the places.
TEST(DirectoryReadAccumulator, PlacesStayPutWhenABatchStartsNewRoom)
{
    const auto name = [](int n) {
        char text[64];
        std::snprintf(text, sizeof text, "/acc/a-long-beginning-shared-by-all-%07d", n);
        return std::string(text);
    };
    const auto batch = [&name](int first, int count, int step) {
        std::vector<FileEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(file(name(first + i * step), (i * 7) % 5));
        return entries;
    };
    // 85,000 entries take more than 8 MiB (80 bytes a place, and each name's), so their places
    // start new room; the later batches fall between entries made in both.
    const std::vector<std::vector<FileEntry>> batches {batch(0, 85'000, 4), batch(1, 5'000, 4),
                                                       batch(2, 600, 100), batch(3, 10, 400)};
    for (const BrowserOrdering::Snapshot order : {BrowserOrdering::Snapshot {{SortKey::name, true}, true},
                                                  BrowserOrdering::Snapshot {{SortKey::size, false}, true}})
        expectMergedAtEveryBatch(batches, order, "new room, key " + std::to_string(int(SortKey::Value(order.choice.key))));
}

// Room is mapped 8 MiB at a time and filled before more is mapped: a read whose places take a
// few MiB maps one piece, not a new one for every half MiB it asks for.
TEST(DirectoryReadAccumulator, RoomIsFilledBeforeMoreIsMapped)
{
    DirectoryReadAccumulator accumulator({{SortKey::name, true}, true});
    constexpr int kBatches = 6;
    constexpr int kPerBatch = 8'192;
    for (int b = 0; b < kBatches; ++b) {
        std::vector<FileEntry> entries;
        for (int i = 0; i < kPerBatch; ++i)
            entries.push_back(file("/acc/entry-" + std::to_string(b) + "-" + std::to_string(i), 1));
        accumulator.append(batchOf(kFolder, entries, b + 1 == kBatches), CancelToken());
        EXPECT_LE(accumulator.roomMapped(), std::size_t(9) << 20) << "after batch " << b;
    }
}

// Items seen before are told apart by their whole key, wherever it starts.
TEST(DirectoryReadAccumulator, TheSameNameElsewhereOrALongerNameIsNoRepeat)
{
    const std::vector<std::vector<FileEntry>> batches {
        {file("/acc/a", 1), file("/x/a", 1)},
        {file("/acc/ab", 1), file("/acc/x/a", 1), file("/a", 1), file("/x/ab", 1)},
    };
    DirectoryReadAccumulator accumulator({{SortKey::name, true}, true});
    EXPECT_NO_THROW(accumulator.append(batchOf(kFolder, batches[0], false), CancelToken()));
    EXPECT_NO_THROW(accumulator.append(batchOf(kFolder, batches[1], true), CancelToken()));
}

// Later batches are prepared while earlier ones are still being merged: what each commit adds,
// and a repeat across batches, must be as when every batch is merged in its turn.
TEST(DirectoryReadAccumulator, BatchesPreparedAheadMergeAsInTurn)
{
    const BrowserOrdering::Snapshot bySize {{SortKey::size, true}, true};
    const std::vector<std::vector<FileEntry>> batches {
        files({{"m", 5}, {"c", 5}, {"x", 1}}), {folder("/acc/f"), file("/acc/a", 5), file("/acc/z", 1)},
        files({{"b", 5}, {"y", 0}})};
    DirectoryReadAccumulator inTurn(bySize);
    DirectoryReadAccumulator ahead(bySize);
    std::vector<DirectoryReadAccumulator::Prepared> prepared;
    for (std::size_t b = batches.size(); b-- > 0;)
        prepared.insert(prepared.begin(), ahead.prepare(batchOf(kFolder, batches[b], b + 1 == batches.size()),
                                                        CancelToken()));
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const ListingUpdate expected =
            inTurn.append(batchOf(kFolder, batches[b], b + 1 == batches.size()), CancelToken());
        const ListingUpdate update = ahead.commit(std::move(prepared[b]), CancelToken());
        EXPECT_EQ(update.positions, expected.positions) << "batch " << b;
        EXPECT_EQ(update.keyHashes, expected.keyHashes) << "batch " << b;
        ASSERT_EQ(update.size(), expected.size()) << "batch " << b;
        for (std::size_t i = 0; i < update.size(); ++i)
            EXPECT_EQ(update.entry(i).url().path(), expected.entry(i).url().path()) << "batch " << b;
    }
    EXPECT_NO_THROW(ahead.finish());

    DirectoryReadAccumulator repeating(bySize);
    auto first = repeating.prepare(batchOf(kFolder, files({{"a", 1}, {"b", 1}}), false), CancelToken());
    auto second = repeating.prepare(batchOf(kFolder, files({{"b", 2}}), true), CancelToken());
    repeating.commit(std::move(first), CancelToken());
    EXPECT_THROW(repeating.commit(std::move(second), CancelToken()), FileError);
}

TEST(DirectoryReadAccumulator, ACancelledBatchLeavesTheListingAsBefore)
{
    DirectoryReadAccumulator accumulator({{SortKey::name, true}, true});
    accumulator.append(batchOf(kFolder, files({{"b", 1}, {"d", 1}}), false), CancelToken());
    CancelSource source;
    source.cancel();
    EXPECT_THROW(accumulator.append(batchOf(kFolder, files({{"a", 1}, {"c", 1}}), false), source.token()), Cancelled);
    // The same entries again are not repeats: the cancelled batch added nothing.
    const ListingUpdate update = accumulator.append(batchOf(kFolder, files({{"c", 1}, {"a", 1}}), true), CancelToken());
    EXPECT_EQ(update.positions, (std::vector<int> {0, 2}));
    EXPECT_EQ(update.count, 4u);
    EXPECT_NO_THROW(accumulator.finish());
}

} // namespace
} // namespace vf
