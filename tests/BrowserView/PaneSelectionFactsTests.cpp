#include "BrowserView/PaneSelectionFacts.h"

#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/PaneHost.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Copies/CopyProviders.h"

#include "../Browser/PaneModelFixtures.h"

#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

namespace vf {
namespace {

// A pane that shows its list, as the selection's facts see it: folders have the sizes of a table.
// No other mode is ever made, so nothing asks for what only the modes need.
class ListPane final : public PaneSelectionFactsHost, public PaneHost {
public:
    std::map<URL, std::int64_t> folderSizes;

    BrowserViewMode currentMode() const override { return BrowserViewMode::list; }
    std::optional<FolderSize> knownFolderSize(const URL& url) const override
    {
        const auto size = folderSizes.find(url);
        if (size == folderSizes.end())
            return std::nullopt;
        FolderSize known;
        known.bytes = size->second;
        return known;
    }

    QObject* object() override { return nullptr; }
    BrowserServices& services() override { throw std::logic_error("the list alone needs no services"); }
    double iconSize() const override { return 0; }
    ApplicationsFolders applicationFolders() const override { return ApplicationsFolders(); }
    PaneDelegate* paneDelegate() override { return nullptr; }
    void cancelInlineRename() override {}
    std::optional<QString> iconFolderSizeText(const FileEntry&) override { return std::nullopt; }
    void addChild(FileCollectionController&) override {}
    void attachView(FileCollectionController&, bool) override {}
    void refreshTheme(FileCollectionController&) override {}
    void detachView(FileCollectionController&) override {}
    void setListHidden(bool) override {}
};

// A list of three files (sizes 1, 2 and 4) and a folder, its first two rows selected, and the facts
// kept for it.
struct SelectedList {
    SelectedList()
    {
        rows = {node(test::file("/d/a", 1)), node(test::file("/d/b", 2)), node(test::file("/d/c", 4)),
                node(test::folder("/d/sub"))};
        model.reset(rows);
        outline.setModel(&model);
        facts.keepFor(outline);
        select({0, 1});
    }

    static std::shared_ptr<FileNode> node(const FileEntry& entry) { return std::make_shared<FileNode>(entry); }

    void select(std::initializer_list<int> selected)
    {
        for (const int row : selected)
            outline.selectionModel()->select(model.index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    ListPane pane;
    ListingModel model;
    FileOutlineView outline;
    BrowserPresentations presentations;
    BrowserOrdering ordering {{}, [] { return true; }, {}};
    CopyProviders copies;
    PaneSelectionFacts facts {pane, pane, presentations, model, ordering, copies};
    FileNodes rows;
};

// What is kept of the list's selection goes whenever the selection, its rows or their sizes
// change: kept on, the status line showed the count and size of a selection that was no more.
TEST(PaneSelectionFacts, TheKeptSumGoesWithEveryChangeOfTheSelectionItsRowsOrTheirSizes)
{
    struct Case {
        const char* change;
        std::function<void(SelectedList&)> make;
        SelectionSum sum;
    };
    const std::vector<Case> cases {
        {"another row selected", [](SelectedList& list) { list.select({2}); }, {.count = 3, .size = 7}},
        {"the selection cleared", [](SelectedList& list) { list.outline.selectionModel()->clearSelection(); },
         {.count = 0, .size = 0}},
        {"a selected row gone",
         [](SelectedList& list) {
             list.rows.erase(list.rows.begin());
             list.model.apply(list.rows, {.removed = {0}, .inserted = {}, .updated = {}});
         },
         {.count = 1, .size = 2}},
        {"a selected file grown",
         [](SelectedList& list) {
             list.rows[1]->entry = test::file("/d/b", 20);
             list.model.refresh(list.rows[1].get());
         },
         {.count = 2, .size = 21}},
        {"the rows replaced", [](SelectedList& list) { list.model.reset({SelectedList::node(test::file("/d/z", 9))}); },
         {.count = 0, .size = 0}},
    };
    for (const Case& c : cases) {
        SelectedList list;
        ASSERT_EQ(list.facts.selectionSum(), (SelectionSum {.count = 2, .size = 3})) << c.change;
        c.make(list);
        EXPECT_EQ(list.facts.selectionSum(), c.sum) << c.change;
        EXPECT_EQ(list.facts.count(), std::size_t(c.sum.count)) << c.change;
    }
}

// A folder's size that arrives changes the sum only of a selection with folders: a selection of
// files keeps its sum without reading it again, the one with the folder takes the size.
TEST(PaneSelectionFacts, AnArrivedFolderSizeRedoesOnlyASumWithFolders)
{
    SelectedList list;
    const URL folder = list.rows[3]->entry.url();
    ASSERT_EQ(list.facts.selectionSum(), (SelectionSum {.count = 2, .size = 3}));
    const std::int64_t summings = list.facts.selectionSummings();
    list.pane.folderSizes[folder] = 100;
    list.facts.forgetSelectionSum(true);
    EXPECT_EQ(list.facts.selectionSum(), (SelectionSum {.count = 2, .size = 3}));
    EXPECT_EQ(list.facts.selectionSummings(), summings) << "a sum of files was read again";

    list.pane.folderSizes.clear();
    list.select({3});
    ASSERT_EQ(list.facts.selectionSum(), (SelectionSum {.count = 3, .size = std::nullopt, .folders = 1}));
    list.pane.folderSizes[folder] = 100;
    list.facts.forgetSelectionSum(true);
    EXPECT_EQ(list.facts.selectionSum(), (SelectionSum {.count = 3, .size = 103, .folders = 1}));
}

} // namespace
} // namespace vf
