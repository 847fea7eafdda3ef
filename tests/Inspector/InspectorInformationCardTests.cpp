/*
 * Shows file entries in a real inspector 260 wide and reads back its title, subtitle, information
 * rows and card titles. The fixture's file() writes a file into a temporary tree but states the
 * sizes in the entry itself, so the expected texts don't depend on the disk. The callback given to
 * the inspector drops the work it receives, which keeps previews out of these tests.
 */
#include "Inspecting/InspectedEntries.h"
#include "Inspector/FlippedView.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::InspectedEntry;

class InspectorInformationCardTests : public ::testing::Test {
protected:
    test::TempTree tree;
    // The path comes from tree, so tree has to be declared first. Members are destroyed in reverse
    // order: the inspector goes before the defaults, and the folder goes last.
    UserDefaults defaults {QString::fromStdString(tree.path("defaults"))};
    InspectorViewController inspector {nullptr, [](std::function<void()>) {}};

    InspectorInformationCardTests()
    {
        inspector.resize(260, 600);
        // Qualified because the inspector's own show, which takes entries, hides the one from
        // QWidget.
        inspector.QWidget::show();
    }

    // The file really holds size bytes, while allocated is only stated in the entry: 1000 and 4096
    // give "4 KB" on disk whatever the file system's block size. A negative size would turn into a
    // huge length in the cast.
    FileEntry file(const std::string& name, std::int64_t size, std::int64_t allocated)
    {
        tree.file(name, std::string(std::size_t(size), 'x'));
        return InspectedEntry {.path = tree.path(name), .size = size, .allocated = allocated}.make();
    }
    void show(const std::vector<FileEntry>& entries) { inspector.show(entries, std::nullopt, {}, {}); }

    // The shown rows as title and value text; the Where row by its line's plain text.
    std::vector<std::pair<QString, QString>> rows() const
    {
        // A value that is neither a location view nor a label is left out, so the result can be
        // shorter than the list of rows shown.
        std::vector<std::pair<QString, QString>> shown;
        for (const auto& [title, value] : inspector.informationRows()->shown()) {
            if (auto* location = qobject_cast<InspectorLocationView*>(value))
                shown.emplace_back(title, location->labelText());
            else if (auto* label = qobject_cast<QLabel*>(value))
                shown.emplace_back(title, label->text());
        }
        return shown;
    }
    // Null when there is no Where row or its value is of another type, so callers check it before
    // pressing.
    InspectorLocationView* where() const
    {
        for (const auto& [title, value] : inspector.informationRows()->shown())
            if (title == QStringLiteral("Where"))
                return qobject_cast<InspectorLocationView*>(value);
        return nullptr;
    }
};

TEST_F(InspectorInformationCardTests, OneFileShowsItsTitleSubtitleAndRowsInTheScrolledColumn)
{
    show({file("a.txt", 1000, 4096)});
    EXPECT_EQ(inspector.titleText(), QStringLiteral("a.txt"));
    EXPECT_EQ(inspector.subtitleText(), QStringLiteral("Plain Text · 4 KB"));
    // The size is asserted before the rows are indexed, as an index past the end would be
    // undefined behaviour.
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0], std::pair(QStringLiteral("Size on disk"), QStringLiteral("4 KB")));
    // Units count in thousands: 1,000 bytes make exactly 1 KB, and 4096 bytes, or 4.096 KB, are
    // shown as 4 KB.
    EXPECT_EQ(shown[1], std::pair(QStringLiteral("Logical size"), QStringLiteral("1 KB (1,000 bytes)")));
    EXPECT_EQ(shown[2].first, QStringLiteral("Created"));
    EXPECT_EQ(shown[3].first, QStringLiteral("Modified"));
    EXPECT_EQ(shown[4].first, QStringLiteral("Where"));
    EXPECT_TRUE(inspector.isShowingInformation());
    // The rows scroll with the preview box and title, not beside them.
    EXPECT_EQ(inspector.scrollView()->widget(), inspector.column());
    EXPECT_TRUE(inspector.column()->isAncestorOf(inspector.informationRows()));
}

TEST_F(InspectorInformationCardTests, ClickingWhereShowsTheFolderWithTheItemSelected)
{
    const FileEntry item = file("a.txt", 999, 4096);
    std::vector<std::pair<URL, URL>> shownFolders;
    inspector.onShowFolder = [&](const URL& folder, const URL& selected) { shownFolders.emplace_back(folder, selected); };
    show({item});
    // One byte below the 1,000 where KB begins, the row gives the byte count alone, with no
    // rounded form before it.
    EXPECT_EQ(rows()[1].second, QStringLiteral("999 bytes"));
    ASSERT_NE(where(), nullptr);
    where()->press();
    ASSERT_EQ(shownFolders.size(), 1u);
    EXPECT_EQ(shownFolders[0].first.path(), item.url().deletingLastPathComponent().path());
    EXPECT_EQ(shownFolders[0].second, item.url());
}

TEST_F(InspectorInformationCardTests, TheInformationCardHoldsTheShownItemsRowsAndGoesWithNothingShown)
{
    inspector.setDefaults(defaults);
    InspectorCard* card = inspector.informationCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isAncestorOf(inspector.informationRows()));
    // isVisibleTo asks whether the card would be visible if the inspector were, so the answer
    // doesn't depend on the window really being on screen.
    EXPECT_FALSE(card->isVisibleTo(&inspector));
    const FileEntry a = file("a.txt", 1000, 4096);
    show({a});
    EXPECT_TRUE(card->isVisibleTo(&inspector));
    // Several items and an empty selection leave no rows of the last item behind: several show
    // their totals' rows, still being summed.
    show({a, file("b.txt", 10, 4096)});
    EXPECT_TRUE(card->isVisibleTo(&inspector));
    // Read straight after show, with no events processed in between, while the dashes still hold
    // the places of the totals. The dates and the Where row of the single item must be gone.
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, QString>> {{"Size on disk", "—"}, {"Logical size", "—"}}));
    // One item again, so that the empty selection has a filled card to clear.
    show({a});
    EXPECT_TRUE(card->isVisibleTo(&inspector));
    show({});
    EXPECT_FALSE(card->isVisibleTo(&inspector));
    EXPECT_TRUE(inspector.informationRows()->shown().empty());
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// At the inspector's default width (260) every card's title is read whole: none ends in "…".
TEST_F(InspectorInformationCardTests, EveryCardTitleFitsAtTheDefaultWidth)
{
    inspector.setEditor(defaults, {});
    const std::string path = tree.file("notes.txt", "some words");
    show({*FileEntry::fromURL(URL::fileURL(path))});
    // Lets pending layout run, so that the titles are judged at the widths they really get.
    QApplication::processEvents();
    int checked = 0;
    for (InspectorCard* card : inspector.findChildren<InspectorCard*>()) {
        if (!card->isVisibleTo(&inspector))
            continue;
        QLabel* title = card->titleLabel();
        SCOPED_TRACE(title->text().toStdString());
        // The label's own text is what gets shortened, so a final ellipsis shows that the title
        // didn't fit. The message measures the accessible name instead, because the label may
        // already hold the cut text.
        EXPECT_FALSE(title->text().endsWith(QChar(0x2026))) << "room " << title->width() << ", needed "
                                                            << title->fontMetrics().horizontalAdvance(card->accessibleName());
        ++checked;
    }
    // Without a lower bound the test would also pass when no card was visible and the loop checked
    // nothing.
    EXPECT_GE(checked, 3) << "Information, Comments, Open With, Sharing & Permissions";
}

} // namespace
} // namespace vf
