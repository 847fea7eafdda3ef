/*
 * Checks what a BrowserStatus computes from its fields: the status line, the size of the selection
 * and the description of the volume's space. Most tests are tables: each row sets a few fields on
 * a fresh status and compares the result under the row's name. `selecting` passes the selection as
 * a function the status calls when asked, so folder sizes may change between two calls. Expected
 * sizes go through Format::bytes, and the fixture sets the default locale, on which the digit
 * grouping in the expected counts depends.
 */
#include "Browser/BrowserStatus.h"
#include "PaneModelFixtures.h"
#include "Support/Format.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace vf;
using namespace vf::test;

namespace {

const QString dot = QStringLiteral("  ·  ");

// A selection of these entries, summed when the status asks, with folders measured by `folderSize`.
std::function<SelectionSum()> selecting(std::vector<FileEntry> entries, SelectionSum::FolderSize folderSize = {})
{
    // The closure owns the entries and the lookup, so it can outlive this call; whatever the
    // lookup itself captured by reference must still live as long as the status uses it. Nothing
    // is cached here: each call walks the entries again.
    return [entries = std::move(entries), folderSize = std::move(folderSize)] {
        return SelectionSum::of(
            [&](const std::function<void(const FileEntry&)>& visit) {
                for (const FileEntry& entry : entries)
                    visit(entry);
            },
            folderSize);
    };
}

class BrowserStatusTest : public ::testing::Test {
protected:
    // Expected texts such as "12,345 items" need a comma between groups, which the machine's own
    // locale might not give. The default locale belongs to the whole process, hence the restore in
    // TearDown.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(m_before); }

    // A loaded folder of `count` items on a disk with 12.3 GB free.
    static BrowserStatus loaded(std::int64_t count)
    {
        BrowserStatus status;
        status.isLoaded = true;
        // Both counts are equal, as when no filter hides rows; the filter cases set them apart.
        status.nodeCount = count;
        status.rowCount = count;
        // In order: free bytes, capacity, and the bytes available once reclaimable space is
        // included, here unknown.
        status.volumeSpace = VolumeSpace {12'300'000'000, 500'000'000'000, std::nullopt};
        return status;
    }

private:
    // A default-constructed QLocale takes the current default, and the fixture is constructed
    // before SetUp runs, so this holds the locale from before the change.
    QLocale m_before;
};

QString freeSpace()
{
    // Must stay the same number as the free bytes in `loaded`.
    return Format::bytes(12'300'000'000) + " free";
}

TEST_F(BrowserStatusTest, StatusLines)
{
    struct Case {
        const char* name;
        std::function<void(BrowserStatus&)> change;
        QString expected;
    };
    // Some rows below capture these two results by reference, so they must live until the loop has
    // run. "Top 3 of 500" takes 500 from this tally and 3 from the visible rows, not from the 200
    // nodes.
    PaneResults topOf500;
    topOf500.tally = PaneResults::Matched {500};
    PaneResults silent;
    // This tally adds no text of its own, so the line holds only the selection.
    silent.tally = PaneResults::Summary {};

    // Parts keep one order: "Loaded", count, reading state, selection, free space. A part without
    // a value takes its separator with it. With a filter the noun follows the total, not the
    // matches: 0 rows of 1 node gives "0 of 1 item".
    const Case cases[] = {
        {"counts and free space", [](BrowserStatus&) {}, "4 items" + dot + freeSpace()},
        {"one item", [](BrowserStatus& s) { s.nodeCount = s.rowCount = 1; }, "1 item" + dot + freeSpace()},
        {"empty folder, space unknown", [](BrowserStatus& s) { s.nodeCount = s.rowCount = 0; s.volumeSpace.reset(); },
         "0 items"},
        {"grouped count", [](BrowserStatus& s) { s.nodeCount = s.rowCount = 12345; }, "12,345 items" + dot + freeSpace()},
        {"not loaded yet", [](BrowserStatus& s) { s.isLoaded = false; }, ""},
        {"not loaded with a partial listing", [](BrowserStatus& s) { s.isLoaded = false; s.hasPartialListing = true; }, ""},
        {"failed read", [](BrowserStatus& s) { s.hasError = true; }, ""},
        {"filter matches 3 of 40",
         [](BrowserStatus& s) { s.nodeCount = 40; s.rowCount = 3; s.filter = "re"; s.volumeSpace.reset(); },
         "3 of 40 items"},
        {"filter counts grouped",
         [](BrowserStatus& s) { s.nodeCount = 5000; s.rowCount = 1234; s.filter = "a"; s.volumeSpace.reset(); },
         "1,234 of 5,000 items"},
        {"filter matches nothing", [](BrowserStatus& s) { s.nodeCount = 1; s.rowCount = 0; s.filter = "zz"; },
         "0 of 1 item" + dot + freeSpace()},
        {"progressive read still running", [](BrowserStatus& s) { s.hasPartialListing = true; s.volumeSpace.reset(); },
         "Loaded" + dot + "4 items" + dot + "Loading…"},
        {"progressive read with free space", [](BrowserStatus& s) { s.hasPartialListing = true; },
         "Loaded" + dot + "4 items" + dot + "Loading…" + dot + freeSpace()},
        {"progressive read failed after some batches",
         [](BrowserStatus& s) { s.hasPartialListing = true; s.hasError = true; s.volumeSpace.reset(); },
         "Loaded" + dot + "4 items" + dot + "Listing incomplete"},
        {"results show neither free space nor folder counts",
         [&](BrowserStatus& s) { s.isShowingResults = true; s.nodeCount = s.rowCount = 200; s.results = topOf500; },
         "Top 200 of 500 results"},
        {"filtered results count the visible rows",
         [&](BrowserStatus& s) { s.isShowingResults = true; s.nodeCount = 200; s.rowCount = 3; s.filter = "x"; s.results = topOf500; },
         "Top 3 of 500 results"},
        {"results without a count",
         [&](BrowserStatus& s) { s.isShowingResults = true; s.results = silent; s.selection = selecting({file("/d/a", 1000)}); },
         "1 selected, " + Format::bytes(1000)},
        {"selection of known sizes",
         [](BrowserStatus& s) { s.selection = selecting({file("/d/a", 1000), file("/d/b", 2500)}); },
         "4 items" + dot + "2 selected, " + Format::bytes(3500) + dot + freeSpace()},
        {"selection with a file of unknown size",
         [](BrowserStatus& s) { s.selection = selecting({file("/d/a", 1000), file("/d/b")}); },
         "4 items" + dot + "2 selected" + dot + freeSpace()},
        {"names listed without their details",
         [](BrowserStatus& s) { s.detailsUnreadable = true; s.volumeSpace.reset(); },
         "4 items" + dot + "Details of these items can’t be read"},
        {"an empty folder has no details to miss",
         [](BrowserStatus& s) { s.detailsUnreadable = true; s.nodeCount = s.rowCount = 0; s.volumeSpace.reset(); },
         "0 items"},
        {"selection during a progressive read",
         [](BrowserStatus& s) { s.hasPartialListing = true; s.selection = selecting({file("/d/a", 0)}); },
         "Loaded" + dot + "4 items" + dot + "Loading…" + dot + "1 selected, " + Format::bytes(0) + dot + freeSpace()},
    };
    for (const auto& c : cases) {
        // A new status for each row, so no change carries over to the next.
        BrowserStatus status = loaded(4);
        c.change(status);
        EXPECT_EQ(status.statusText(), c.expected) << c.name;
    }
}

// The character is written by its code point here instead of through `dot`, so this test still
// holds the status to it if `dot` is edited.
TEST_F(BrowserStatusTest, TheSeparatorIsAMiddleDotBetweenTwoSpacesEachSide)
{
    const QString text = loaded(4).statusText();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("4 items  \u00B7  "))) << text.toStdString();
    EXPECT_EQ(text, "4 items  \u00B7  " + Format::bytes(12'300'000'000) + " free");
}

TEST_F(BrowserStatusTest, SelectionSizeWaitsForFolderSizes)
{
    // Captured by reference in the lookup below: a size added later is seen at the next
    // statusText() without setting the selection again.
    std::map<std::string, std::int64_t> measured;
    BrowserStatus status = loaded(4);
    status.volumeSpace.reset();
    status.selection = selecting({file("/d/a", 1000), folder("/d/sub")},
                                 [&](const FileEntry& entry) -> std::optional<std::int64_t> {
                                     const auto found = measured.find(entry.url().path());
                                     return found == measured.end() ? std::nullopt : std::optional(found->second);
                                 });
    // One unknown size hides the whole sum, even though the file's 1000 bytes are known; the count
    // of two stays.
    EXPECT_EQ(status.statusText(), "4 items" + dot + "2 selected");

    measured["/d/sub"] = 4'000'000;
    // 1000 for the file plus 4,000,000 for the folder.
    EXPECT_EQ(status.statusText(), "4 items" + dot + "2 selected, " + Format::bytes(4'001'000));
}

TEST_F(BrowserStatusTest, SelectionSizeRules)
{
    // Adding two of these would overflow a signed 64-bit integer, so the sum has to stop at this
    // value and stay there when 5 more is added.
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const auto sized = [](const FileEntry& entry) -> std::optional<std::int64_t> {
        return entry.url().path() == "/d/known" ? std::optional<std::int64_t>(70) : std::nullopt;
    };
    struct Case {
        const char* name;
        std::vector<FileEntry> selected;
        // nullopt means the size is unknown, which differs from 0, the size of an empty selection.
        std::optional<std::int64_t> expected;
    };
    // The lookup knows one path, so the measured folder row gives 70 + 1 = 71. A package is a
    // directory too and takes its measured 70.
    const Case cases[] = {
        {"nothing selected", {}, 0},
        {"files", {file("/d/a", 10), file("/d/b", 20)}, 30},
        // A directory counts by its measured size, never by its own entry's size.
        {"measured folder", {folder("/d/known"), file("/d/a", 1)}, 71},
        {"folder not measured", {folder("/d/other")}, std::nullopt},
        {"folder entry with a size of its own", {entryOf(Item {"/d/other", true, 4096})}, std::nullopt},
        {"package", {entryOf(Item {"/d/known", true, std::nullopt, true})}, 70},
        {"sum sticks at the largest value", {file("/d/a", max), file("/d/b", max), file("/d/c", 5)}, max},
    };
    for (const auto& c : cases) {
        // No listing is loaded here: the selection's size depends on neither the loaded flag nor
        // the counts.
        BrowserStatus status;
        status.selection = selecting(c.selected, sized);
        EXPECT_EQ(status.selectionSize(), c.expected) << c.name;
    }
    // Without a lookup a folder's size is unknown, even for the path measured as 70 above.
    BrowserStatus noLookup;
    noLookup.selection = selecting({folder("/d/known")});
    EXPECT_EQ(noLookup.selectionSize(), std::nullopt);
}

TEST_F(BrowserStatusTest, VolumeSpaceDescriptions)
{
    using Bytes = std::optional<std::int64_t>;
    struct Case {
        const char* name;
        std::optional<VolumeSpace> space;
        bool results;
        // nullopt means there is no description at all, as for unknown space or while results are
        // shown.
        std::optional<QString> expected;
    };
    // Used space is capacity minus free: 500 GB - 100 GB = 400 GB. A capacity equal to the free
    // space still gives a line with 0 used, but one below it (1000 - 5000) would be negative, so
    // that line is left out and the others remain.
    const Case cases[] = {
        {"space unknown", std::nullopt, false, std::nullopt},
        {"results", VolumeSpace {100, Bytes(500), std::nullopt}, true, std::nullopt},
        {"capacity and reclaimable", VolumeSpace {100'000'000'000, Bytes(500'000'000'000), Bytes(150'000'000'000)}, false,
         Format::bytes(400'000'000'000) + " used of " + Format::bytes(500'000'000'000) + "\n" + Format::bytes(100'000'000'000)
             + " physically free\n" + Format::bytes(150'000'000'000) + " available including reclaimable space"},
        {"no capacity", VolumeSpace {2048, std::nullopt, std::nullopt}, false, Format::bytes(2048) + " physically free"},
        {"full disk", VolumeSpace {0, Bytes(1000), std::nullopt}, false,
         Format::bytes(1000) + " used of " + Format::bytes(1000) + "\n" + Format::bytes(0) + " physically free"},
        {"capacity equals free", VolumeSpace {1000, Bytes(1000), std::nullopt}, false,
         Format::bytes(0) + " used of " + Format::bytes(1000) + "\n" + Format::bytes(1000) + " physically free"},
        {"capacity below free", VolumeSpace {5000, Bytes(1000), Bytes(6000)}, false,
         Format::bytes(5000) + " physically free\n" + Format::bytes(6000) + " available including reclaimable space"},
    };
    for (const auto& c : cases) {
        BrowserStatus status = loaded(4);
        // Replaces the space set by `loaded`, also with nullopt.
        status.volumeSpace = c.space;
        status.isShowingResults = c.results;
        EXPECT_EQ(status.volumeSpaceDescription(), c.expected) << c.name;
    }
}

TEST_F(BrowserStatusTest, TheTooltipDoesNotWaitForTheListing)
{
    BrowserStatus status = loaded(4);
    status.isLoaded = false;
    EXPECT_EQ(status.statusText(), "");
    // 500,000,000,000 - 12,300,000,000 = 487,700,000,000 bytes used, described although the status
    // line is still empty.
    EXPECT_EQ(status.volumeSpaceDescription(), Format::bytes(487'700'000'000) + " used of " + Format::bytes(500'000'000'000)
                                                  + "\n" + Format::bytes(12'300'000'000) + " physically free");
}

} // namespace
