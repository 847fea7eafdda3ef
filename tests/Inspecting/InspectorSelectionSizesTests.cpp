/*
 * Checks how the sizes of several selected entries are added up and worded, and that a summing
 * overtaken by a newer selection delivers nothing. input() gathers the entries, their folder sizes
 * and a flag per entry for copies and archives; sum() adds them up, read() gives the result as a
 * task, and texts() turns it into a subtitle and rows. InspectorSelectionSummer starts such reads
 * and passes the result to a callback, cancelling the earlier read when a new one starts. The
 * expected strings are English, hence the fixture's locale.
 */
#include "Inspecting/InspectorSelectionSizes.h"
#include "Inspecting/InspectorSelectionSummer.h"

#include "Copies/CopyProviders.h"
#include "Platform/OneShot.h"

#include "InspectedEntries.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <limits>

namespace vf {
namespace {

using test::InspectedEntry;

const QString kExplanation = QStringLiteral("Some sizes are unavailable. “+” marks a lower bound.");

// Reduces the rows to title and value so that one comparison covers their number, order and
// wording; tool tips are checked separately.
std::vector<std::pair<QString, QString>> shown(const InspectorSelectionSizes::Texts& texts)
{
    std::vector<std::pair<QString, QString>> made;
    for (const InspectorRowText& row : texts.rows)
        made.emplace_back(row.title, row.value);
    return made;
}

class InspectorSelectionSizesTest : public test::EnglishLocaleTest {};

TEST_F(InspectorSelectionSizesTest, TwoFilesShowCalculatingThenTheirSums)
{
    EXPECT_EQ(InspectorSelectionSizes::title(2), QStringLiteral("2 items"));
    EXPECT_EQ(InspectorSelectionSizes::title(1), QStringLiteral("1 item"));
    // While calculating there are two rows with dashes; the folder and file counts join them once
    // a sum exists.
    const InspectorSelectionSizes::Texts first = InspectorSelectionSizes::calculating(kExplanation);
    EXPECT_EQ(first.subtitle, QStringLiteral("Calculating…"));
    EXPECT_EQ(shown(first), (std::vector<std::pair<QString, QString>> {{"Size on disk", "—"}, {"Logical size", "—"}}));

    const std::vector<FileEntry> entries {InspectedEntry {.path = "/d/a", .size = 1000, .allocated = 4096}.make(),
                                          InspectedEntry {.path = "/d/b", .size = 500, .allocated = 4096}.make()};
    const auto input = InspectorSelectionSizes::input(entries, {}, {}, CopyProviders(), nullptr);
    const std::optional<InspectorSelectionSizes> sizes = test::runTask(InspectorSelectionSizes::read(input, {}));
    ASSERT_TRUE(sizes);
    const InspectorSelectionSizes::Texts texts = sizes->texts(2, kExplanation);
    // On disk 4096 + 4096 = 8192 bytes gives "8 KB"; the logical 1000 + 500 = 1500 bytes rounds to
    // "2 KB", as a KB here is 1000 bytes.
    EXPECT_EQ(texts.subtitle, QStringLiteral("8 KB"));
    EXPECT_EQ(shown(texts), (std::vector<std::pair<QString, QString>> {
                                {"Size on disk", "8 KB"}, {"Logical size", "2 KB"}, {"Folders", "0"}, {"Files", "2"}}));
    EXPECT_EQ(texts.rows[0].toolTip, kExplanation);
}

TEST_F(InspectorSelectionSizesTest, AFolderOfAServerCopyIsCountedAsNotMeasured)
{
    auto server = std::make_shared<test::FakeCopyProvider>("/servers/one");
    const CopyProviders copies({server}, std::make_shared<ContainerCopyStore>());
    const std::vector<FileEntry> entries {test::folderEntry("/d/a"), test::folderEntry("/d/b"),
                                          test::folderEntry("/servers/one/c")};
    // Answers for paths under /servers too, with a tiny size, so that asking for the copy would
    // show up as a folder wrongly measured.
    const auto folderSize = [](const URL& url) -> std::optional<FolderSize> {
        if (url.path().starts_with("/servers"))
            return FolderSize {1, 1, 1, true};   // never asked: a copy is not measured
        return FolderSize {2'000'000, 10, 2'100'000, true};
    };
    const auto input = InspectorSelectionSizes::input(entries, folderSize, [](const FileEntry&) { return true; },
                                                      copies, nullptr);
    // The flags run parallel to `entries`: the third folder alone lies under the provider's root.
    EXPECT_EQ(input.isCopyOrArchive, (std::vector<bool> {false, false, true}));
    EXPECT_TRUE(input.folders.at(URL::fileURL("/servers/one/c", true)).unmeasured);
    const std::optional<InspectorSelectionSizes> sizes = InspectorSelectionSizes::sum(input);
    ASSERT_TRUE(sizes);
    // The copy is what turns this off, not the missing size: in the next test an unmeasured folder
    // without a copy still leaves "Logical size" as the second row. Without sizes on disk that row
    // goes, and the subtitle falls back to the logical sum.
    EXPECT_FALSE(sizes->supportsAllocation);
    EXPECT_EQ(sizes->folders, 3);
    const InspectorSelectionSizes::Texts texts = sizes->texts(3, kExplanation);
    // Two measured folders of 2,000,000 bytes make 4 MB, and the plus sign says the third is
    // missing from that sum.
    EXPECT_EQ(texts.subtitle, QStringLiteral("4 MB+"));
    EXPECT_EQ(shown(texts), (std::vector<std::pair<QString, QString>> {{"Logical size", "4 MB (1 folder not measured)"},
                                                                       {"Folders", "3"},
                                                                       {"Files", "0"}}));
}

TEST_F(InspectorSelectionSizesTest, TotalsMarkPendingPartialAndUnmeasuredSizes)
{
    const FileEntry file = InspectedEntry {.path = "/d/f", .size = 1000, .allocated = 4096}.make();
    const FileEntry folder = test::folderEntry("/d/g");
    // Two of these would wrap to a negative number if simply added. The sum has to stop at the
    // maximum, about 9.22 × 10^18 bytes, which is shown as "9.22 EB".
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // A folder's map value tells three states apart: an empty one is still being measured, a size
    // ending in `false` could be read in part, and no size with `true` will not be measured at
    // all.
    const struct Case {
        const char* name;
        std::vector<FileEntry> entries;
        InspectorSelectionSizes::Folders folders;
        const char* subtitle;
        const char* logical;
    } cases[] = {
        {"a folder not measured yet", {file, folder}, {{folder.url(), {}}}, "—", "1 KB (calculating…)"},
        {"a folder with unreadable contents",
         {file, folder},
         {{folder.url(), {FolderSize {9000, 3, 12'288, false}, false}}},
         "16 KB+",
         "10 KB"},
        {"a folder that will not be measured", {file, folder}, {{folder.url(), {std::nullopt, true}}}, "—",
         "1 KB (1 folder not measured)"},
        {"sums that would overflow",
         {InspectedEntry {.path = "/d/x", .size = most, .allocated = most}.make(),
          InspectedEntry {.path = "/d/y", .size = most, .allocated = most}.make()},
         {},
         "9.22 EB",
         "9.22 EB"},
    };
    for (const Case& c : cases) {
        // Built by hand instead of through input(), so the folder states can be set directly. The
        // flag list must be as long as the entries.
        InspectorSelectionSizes::Input input {c.entries, std::vector<bool>(c.entries.size(), false), c.folders};
        const std::optional<InspectorSelectionSizes> sizes = InspectorSelectionSizes::sum(input);
        ASSERT_TRUE(sizes) << c.name;
        const InspectorSelectionSizes::Texts texts = sizes->texts(std::int64_t(c.entries.size()), kExplanation);
        // For the partly readable folder, 4096 + 12,288 = 16,384 bytes gives "16 KB+". Where the
        // folder has no size the subtitle is a dash, while the logical row still shows the file's
        // own 1000 bytes as "1 KB".
        EXPECT_EQ(texts.subtitle, QString::fromUtf8(c.subtitle)) << c.name;
        // "Size on disk" is the first row in these cases, so index 1 is the logical size.
        EXPECT_EQ(texts.rows[1].value, QString::fromUtf8(c.logical)) << c.name;
    }
}

TEST_F(InspectorSelectionSizesTest, ACancelledSummingAnswersNothing)
{
    InspectorSelectionSizes::Input input;
    for (int i = 0; i < 64; ++i) {
        input.entries.push_back(InspectedEntry {.path = "/d/" + std::to_string(i), .size = 1}.make());
        input.isCopyOrArchive.push_back(false);
    }
    CancelSource cancelled;
    cancelled.cancel();
    // A cancelled sum must be empty, not a partial total. The last check sums the same input
    // without the token and gets 64 × 1 byte, so the cancel is the reason for the empty answers.
    EXPECT_FALSE(InspectorSelectionSizes::sum(input, cancelled.token()));
    EXPECT_FALSE(test::runTask(InspectorSelectionSizes::read(input, cancelled.token())));
    EXPECT_EQ(InspectorSelectionSizes::sum(input)->logical, 64);
}

// A summing the test finishes by hand, so a newer selection can come while it runs.
struct HeldReads {
    struct Held {
        InspectorSelectionSizes::Input input;
        CancelToken token;
        std::shared_ptr<OneShot<bool>> release = std::make_shared<OneShot<bool>>();
    };
    std::vector<Held> reads;

    // Input, token and release are taken by value because the coroutine is still suspended after
    // the call that made it has returned.
    static QCoro::Task<std::optional<InspectorSelectionSizes>> wait(InspectorSelectionSizes::Input input,
                                                                    CancelToken token, std::shared_ptr<OneShot<bool>> release)
    {
        co_await OneShot<bool>::wait(release);
        // Sums after the release and with the token, so a cancel that came while the read was
        // parked is seen here.
        co_return InspectorSelectionSizes::sum(input, token);
    }

    InspectorSelectionSummer::Read read()
    {
        return [this](InspectorSelectionSizes::Input input, CancelToken token) {
            // The record takes copies because the originals move into the coroutine on the next
            // line.
            reads.push_back({input, token});
            return wait(std::move(input), std::move(token), reads.back().release);
        };
    }
};

TEST_F(InspectorSelectionSizesTest, ANewSelectionDuringSummingNeverShowsTheOldResult)
{
    // Must outlive the summer, whose read function points into it.
    HeldReads held;
    InspectorSelectionSummer summer(held.read());
    InspectorSelectionSizes::Input big;
    for (int i = 0; i < 10'000; ++i) {
        big.entries.push_back(InspectedEntry {.path = "/big/" + std::to_string(i), .size = 1}.make());
        big.isCopyOrArchive.push_back(false);
    }
    std::vector<std::int64_t> delivered;
    summer.start(big, [&](const InspectorSelectionSizes& sizes) { delivered.push_back(sizes.logical); });
    InspectorSelectionSizes::Input small {{InspectedEntry {.path = "/s/a", .size = 7}.make()}, {false}, {}};
    summer.start(small, [&](const InspectorSelectionSizes& sizes) { delivered.push_back(sizes.logical); });
    // Checked without waiting, so start() has to call the read function before it returns.
    ASSERT_EQ(held.reads.size(), 2u);
    EXPECT_TRUE(held.reads[0].token.isCancelled());
    EXPECT_FALSE(held.reads[1].token.isCancelled());
    // The outdated read ends first, while the newer one is still open, which is when its total
    // could be mistaken for the current one.
    held.reads[0].release->answer(true);
    held.reads[1].release->answer(true);
    EXPECT_TRUE(test::waitUntil([&] { return !summer.isRunning(); }));
    // A delivery from the first selection would add 10,000 to this list.
    EXPECT_EQ(delivered, (std::vector<std::int64_t> {7}));

    summer.start(small, [&](const InspectorSelectionSizes& sizes) { delivered.push_back(sizes.logical); });
    // No newer start() replaces this read, so stop() alone must keep it from delivering. A second
    // 7 in the list would mean that it did not.
    summer.stop();
    held.reads[2].release->answer(true);
    EXPECT_TRUE(test::drainQueued(3));
    EXPECT_EQ(delivered, (std::vector<std::int64_t> {7}));
}

} // namespace
} // namespace vf
