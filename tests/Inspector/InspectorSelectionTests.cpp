/*
 * Checks what the inspector shows for several selected items: the count and placeholder rows at
 * once, then totals from an asynchronous summing, and a stack of their icons. Tests use the real
 * summing or hold each one back until they release it, which lets a newer selection overtake it.
 * Information rows are compared as pairs of title and text, so the fixture builds on an English
 * locale. File entries are made up in memory; the server copy test works with real folders.
 */
#include "Copies/CopyProviders.h"
#include "Icons/IconCache.h"
#include "Inspecting/InspectedEntries.h"
#include "Inspector/InspectorInformationSection.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OneShot.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::InspectedEntry;
using Rows = std::vector<std::pair<QString, QString>>;

// Summings the test finishes by hand, so a newer selection can come while one runs.
struct HeldReads {
    struct Held {
        // A copy of the token the summing got; it shares the cancelled state, so a test can see
        // when the controller gives that summing up.
        CancelToken token;
        // Shared by the test, which answers it, and the waiting coroutine, so neither depends on
        // the other's lifetime.
        std::shared_ptr<OneShot<bool>> release = std::make_shared<OneShot<bool>>();
    };
    std::vector<Held> reads;

    // Static and with parameters by value, so they live in the coroutine's frame and nothing of
    // the caller is needed after the wait. The summing starts only after the release, even if the
    // token was cancelled meanwhile.
    static QCoro::Task<std::optional<InspectorSelectionSizes>> wait(InspectorSelectionSizes::Input input,
                                                                    CancelToken token, std::shared_ptr<OneShot<bool>> release)
    {
        co_await OneShot<bool>::wait(release);
        co_return InspectorSelectionSizes::sum(input, token);
    }

    InspectorSelectionSummer::Read read()
    {
        return [this](InspectorSelectionSizes::Input input, CancelToken token) {
            // The token is copied here before the next line moves it away.
            reads.push_back({token});
            return wait(std::move(input), std::move(token), reads.back().release);
        };
    }
};

class InspectorSelectionTests : public test::EnglishLocaleTest {
protected:
    test::TempTree tree;
    HeldReads held;

    std::unique_ptr<InspectorViewController> make(InspectorSelectionSummer::Read read = &InspectorSelectionSizes::read)
    {
        // The preview scheduler drops its work, so no preview is built from it and the tests deal
        // with the summing alone.
        auto made = std::make_unique<InspectorViewController>(nullptr, [](std::function<void()>) {}, std::move(read));
        made->resize(260, 600);
        made->QWidget::show();
        return made;
    }
    // The path need not exist: the sizes come from the entry, with 4096 bytes on disk for each
    // file whatever its logical size.
    static FileEntry file(const std::string& path, std::int64_t size)
    {
        return InspectedEntry {.path = path, .size = size, .allocated = 4096}.make();
    }
    static Rows rows(const InspectorViewController& inspector)
    {
        Rows shown;
        for (const auto& [title, value] : inspector.informationRows()->shown()) {
            // A value that is not a label gives an empty text instead of dropping its row, so
            // titles and positions still compare.
            const auto* label = qobject_cast<const QLabel*>(value);
            shown.emplace_back(title, label ? label->text() : QString());
        }
        return shown;
    }
    static const Rows& calculating()
    {
        static const Rows made {{"Size on disk", "—"}, {"Logical size", "—"}};
        return made;
    }
};

TEST_F(InspectorSelectionTests, TwoFilesShowTheirCountAtOnceThenTheirSums)
{
    const auto inspector = make();
    inspector->show({file("/d/a", 1000), file("/d/b", 500)}, std::nullopt, {}, {});
    EXPECT_EQ(inspector->titleText(), QStringLiteral("2 items"));
    EXPECT_EQ(inspector->subtitleText(), QStringLiteral("Calculating…"));
    EXPECT_EQ(rows(*inspector), calculating());
    EXPECT_TRUE(inspector->isShowingInformation());
    ASSERT_TRUE(test::waitUntil([&] { return !inspector->isSumming(); }));
    // 2 x 4096 = 8192 bytes on disk give 8 KB, which is also the subtitle; 1000 + 500 = 1500
    // logical bytes round to 2 KB.
    EXPECT_EQ(inspector->subtitleText(), QStringLiteral("8 KB"));
    EXPECT_EQ(rows(*inspector),
              (Rows {{"Size on disk", "8 KB"}, {"Logical size", "2 KB"}, {"Folders", "0"}, {"Files", "2"}}));
    EXPECT_EQ(inspector->informationRows()->shown().front().second->toolTip(),
              InspectorInformationSection::partialExplanation());
}

TEST_F(InspectorSelectionTests, AFolderInAServerCopyDropsTheSizeOnDiskAndIsNamedNotMeasured)
{
    const std::string server = tree.folder("server");
    const CopyProviders copies({std::make_shared<test::FakeCopyProvider>(server)},
                               std::make_shared<ContainerCopyStore>());
    const auto inspector = make();
    inspector->setCopies(copies, nullptr);
    const std::vector<FileEntry> folders {test::folderEntry(tree.folder("a")), test::folderEntry(tree.folder("b")),
                                          test::folderEntry(tree.folder("server/c"))};
    // The pane measured the two local folders; a copy's folder is never measured.
    const auto folderSize = [&](const URL& url) -> std::optional<FolderSize> {
        if (copies.contains(url))
            return std::nullopt;
        return FolderSize {2'000'000, 10, 2'100'000, true};
    };
    inspector->show(folders, std::nullopt, folderSize, [](const FileEntry&) { return true; });
    ASSERT_TRUE(test::waitUntil([&] { return !inspector->isSumming(); }));
    EXPECT_EQ(inspector->titleText(), QStringLiteral("3 items"));
    EXPECT_EQ(inspector->subtitleText(), QStringLiteral("4 MB+"));
    // The folder without an answer is named in the size row yet still counts among the three
    // folders. With no size on disk row, the subtitle carries the logical size instead.
    EXPECT_EQ(rows(*inspector),
              (Rows {{"Logical size", "4 MB (1 folder not measured)"}, {"Folders", "3"}, {"Files", "0"}}));
}

TEST_F(InspectorSelectionTests, AResultCountsOnlyWhileItsSelectionIsShown)
{
    const auto inspector = make(held.read());
    const std::vector<FileEntry> first {file("/d/a", 1000), file("/d/b", 1000)};
    const std::vector<FileEntry> second {file("/d/c", 3000), file("/d/d", 3000)};
    inspector->show(first, std::nullopt, {}, {});
    inspector->show(second, std::nullopt, {}, {});
    ASSERT_EQ(held.reads.size(), 2u);
    EXPECT_TRUE(held.reads[0].token.isCancelled());
    // The first summing ends after the second selection came: its totals never show.
    held.reads[0].release->answer(true);
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(inspector->subtitleText(), QStringLiteral("Calculating…"));
    EXPECT_EQ(rows(*inspector), calculating());
    held.reads[1].release->answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return !inspector->isSumming(); }));
    // 3000 + 3000 logical bytes; the first selection's total would have read 2 KB.
    EXPECT_EQ(rows(*inspector).at(1), (std::pair<QString, QString>("Logical size", "6 KB")));

    // The same items again keep their totals up while they are summed anew...
    inspector->show(second, std::nullopt, {}, {});
    ASSERT_EQ(held.reads.size(), 3u);
    EXPECT_EQ(rows(*inspector).at(1), (std::pair<QString, QString>("Logical size", "6 KB")));
    // ... and one item shown before that summing ends keeps its own rows.
    inspector->show({first.front()}, std::nullopt, {}, {});
    EXPECT_TRUE(held.reads[2].token.isCancelled());
    // Taken before the release, so the comparison below catches rows changed by the late result.
    const Rows single = rows(*inspector);
    held.reads[2].release->answer(true);
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(inspector->titleText(), QStringLiteral("a"));
    EXPECT_EQ(rows(*inspector), single);
}

TEST_F(InspectorSelectionTests, LoadedIconsRedrawTheStackOnlyForShownItemsWhileItShows)
{
    // Declared before the inspector that observes it, so it is destroyed after it.
    NotificationCenter center;
    const auto inspector = make();
    inspector->observeIcons(center);
    std::vector<std::string> drawn;
    // Records each icon asked for, which is how the test sees a redraw; the icon itself is empty.
    inspector->iconFor = [&drawn](const FileEntry& entry) {
        drawn.push_back(entry.url().path());
        return QIcon();
    };
    const std::vector<FileEntry> items {file("/d/a", 1), file("/d/b", 1), file("/d/c", 1), file("/d/d", 1)};
    inspector->show(items, std::nullopt, {}, {});
    // The stack draws the first three.
    EXPECT_EQ(drawn, (std::vector<std::string> {"/d/a", "/d/b", "/d/c"}));
    const auto loaded = [&center](IconCache::PathSet paths) {
        center.post(QLatin1String(IconCache::iconsLoaded), nullptr, {{"paths", QVariant::fromValue(paths)}});
    };
    drawn.clear();
    loaded({"/d/x", "/elsewhere/a"});
    // The payload names a shown item, but as a plain string and not as a set of paths, so it must
    // be ignored.
    center.post(QLatin1String(IconCache::iconsLoaded), nullptr, {{"paths", QStringLiteral("/d/a")}});
    EXPECT_TRUE(drawn.empty());
    // One shown path among the loaded ones redraws the whole stack, all three icons and not just
    // /d/b.
    loaded({"/d/x", "/d/b"});
    EXPECT_EQ(drawn, (std::vector<std::string> {"/d/a", "/d/b", "/d/c"}));
    // Nothing shown, no icon view: nothing is drawn.
    inspector->show({}, std::nullopt, {}, {});
    drawn.clear();
    loaded({"/d/a"});
    EXPECT_TRUE(drawn.empty());
}

} // namespace
} // namespace vf
