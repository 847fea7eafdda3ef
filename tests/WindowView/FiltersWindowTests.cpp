// The whole window editing a search's filters through the scope bar's Filters… button, over a
// real index.
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "IndexedWindow.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"
#include "WindowView/SearchFiltersController.h"
#include "WindowView/SearchScopeBar.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf::test {
namespace {

class FiltersWindowTest : public IndexedWindowFixture {
protected:
    void SetUp() override
    {
        tree.file("home/Documents/report.pdf", "pdf");
        tree.file("home/Documents/report.txt", "text");
        tree.file("home/Documents/notes.pdf", "notes");
        openIndexedWindow(tree.path("home"));
    }

    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> names;
        for (const auto& node : browser().model().rows())
            names.push_back(node->entry.url().lastPathComponent());
        std::ranges::sort(names);
        return names;
    }
    // Clicks Filters… and gives the editor it opened.
    SearchFiltersController* openEditor()
    {
        QTest::mouseClick(bar().filtersButton(), Qt::LeftButton);
        SearchFiltersController* editor = window->search().filtersEditor();
        return editor && editor->isVisible() ? editor : nullptr;
    }
    // The labels of the editor's rows, top to bottom, and its buttons' titles.
    static QStringList labels(const SearchFiltersController& editor)
    {
        QStringList found;
        for (const QLabel* label : editor.findChildren<QLabel*>())
            if (label->buddy())
                found << label->text();
        return found;
    }
};

// Filters… opens the editor below the button for the pane's search; a changed extension searches
// again with only that term added, and a size that cannot be keeps the editor open and says so.
TEST_F(FiltersWindowTest, TheFiltersButtonEditsTheShownSearch)
{
    window->go(Destination::search("report"));
    ASSERT_TRUE(waitUntil([&] { return shownNames() == std::vector<std::string> {"report.pdf", "report.txt"}; },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(bar().isVisible());
    ASSERT_TRUE(bar().filtersButton()->isEnabled());

    SearchFiltersController* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(labels(*editor), (QStringList {"Kind", "Extension", "Size", "Date Modified", "Downloaded From"}));
    EXPECT_EQ(editor->kind()->currentText(), "Any Kind");
    EXPECT_EQ(editor->cancelButton()->text(), "Cancel");
    EXPECT_EQ(editor->applyButton()->text(), "Apply");
    const QPoint below = bar().filtersButton()->mapToGlobal(QPoint(0, bar().filtersButton()->height()));
    EXPECT_GE(editor->y(), below.y()) << "it hangs below the button";
    EXPECT_LT(editor->y(), below.y() + bar().filtersButton()->height());
    if (const QByteArray path = qgetenv("VF_SCREENSHOT"); !path.isEmpty())
        editor->grab().save(QString::fromLocal8Bit(path));

    // A size that cannot be: the editor stays, taller, with the problem named.
    const int height = editor->height();
    editor->fields()[1]->setEditText("10mb..1mb");
    QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->problem()->isVisible());
    EXPECT_EQ(editor->problem()->text(), "Check the size and date filters. Download origin cannot be combined with "
                                         "name patterns, exclusions or folder filters.");
    EXPECT_GT(editor->height(), height);
    EXPECT_EQ(window->pane().destination(), Destination::search("report"));

    editor->fields()[1]->setEditText("");
    editor->fields()[0]->setEditText("pdf");
    QPointer<SearchFiltersController> closing = editor;
    QTest::mouseClick(editor->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !closing; })) << "Apply closes the editor";
    EXPECT_EQ(window->pane().destination(), Destination::search("report ext:\"pdf\""));
    ASSERT_TRUE(waitUntil([&] { return shownNames() == std::vector<std::string> {"report.pdf"}; }));

    // Cancel changes nothing.
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->fields()[0]->currentText(), "pdf");
    editor->fields()[0]->setEditText("txt");
    closing = editor;
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !closing; }));
    EXPECT_EQ(window->pane().destination(), Destination::search("report ext:\"pdf\""));
}

// A new query reaches the pane only while it still shows the search the editor was opened for.
TEST_F(FiltersWindowTest, ApplyingChangesOnlyTheSearchItWasOpenedFor)
{
    const Destination search = Destination::search("report");
    window->go(search);
    Pane& pane = window->pane();
    const SearchFilterContext context {window.get(), &pane, search, pane.navigationRevision()};

    // No change is applied too: the same search runs again.
    const int runs = window->search().searchOf(pane).latest();
    EXPECT_TRUE(context.apply("report"));
    EXPECT_EQ(pane.destination(), search);
    EXPECT_GT(window->search().searchOf(pane).latest(), runs);

    window->go(Destination::search("notes"));
    EXPECT_FALSE(context.apply("report ext:\"pdf\"")) << "the pane moved on";
    EXPECT_EQ(pane.destination(), Destination::search("notes"));

    const SearchFilterContext current {window.get(), &pane, pane.destination(), pane.navigationRevision()};
    EXPECT_TRUE(current.apply(QString())) << "an empty query leaves the search";
    EXPECT_FALSE(pane.destination().isSearch());

    window->go(search);
    const SearchFilterContext open {window.get(), &pane, search, pane.navigationRevision()};
    window->close();
    EXPECT_FALSE(open.apply("report ext:\"pdf\"")) << "the window closed";
}

} // namespace
} // namespace vf::test
