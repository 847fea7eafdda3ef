/*
 * Checks that the column menu of a list's header, the stored preferences and the sections on show
 * stay in agreement. Each test puts a layout over a real outline view and starts a change at one
 * end, either a menu action or a write to the preferences. The stored value is read straight after
 * the change, while the header is polled, because the header follows the preferences and not the
 * click.
 */
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QAction>
#include <QHeaderView>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using test::waitUntil;

class ListColumnLayoutTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the defaults are kept at a path inside this
    // tree.
    test::TempTree tree;
    std::shared_ptr<UserDefaults> defaults =
        std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.columnlayout.tests")};
    // Stands before the outline, so the view is destroyed before the model it points at.
    ListingModel model;
    FileOutlineView outline;

    // A header takes its sections from the model, so hidden() has nothing to ask about until one
    // is set.
    ListColumnLayoutTest() { outline.setModel(&model); }

    // Matches on the identifier kept in the action's data and not on its visible text. The result
    // is null when the menu has no such column, so check it before triggering an identifier new to
    // these tests.
    QAction* actionFor(const QString& id)
    {
        for (QAction* action : outline.header()->actions()) {
            if (action->data().toString() == id)
                return action;
        }
        return nullptr;
    }
    bool hidden(const QString& id) { return outline.header()->isSectionHidden(ListColumns::indexOf(id)); }
};

// The header's menu lists every optional column, checked as it shows; a toggle is stored in the
// preferences and applied from their change (as in every other pane), back and forth.
TEST_F(ListColumnLayoutTest, TheHeaderMenuTogglesAColumnThroughThePreferences)
{
    auto* layout = new ListColumnLayout(outline, prefs);
    layout->applyVisibility(false);
    for (const QString& id : ListColumnLayout::optionalColumns()) {
        QAction* action = actionFor(id);
        ASSERT_NE(action, nullptr) << id.toStdString();
        EXPECT_EQ(action->isChecked(), !prefs.hiddenListColumns().contains(id)) << id.toStdString();
        EXPECT_EQ(hidden(id), prefs.hiddenListColumns().contains(id)) << id.toStdString();
    }
    struct Case {
        const char* column;
        bool hiddenAfter;
    };
    const Case cases[] {
        {"size", true}, {"size", false}, {"tags", false}, {"tags", true},
    };
    // The cases share one state and run in order, so each row gives the state after one more
    // toggle: "size" starts shown and "tags" starts hidden.
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.column);
        actionFor(id)->trigger();
        EXPECT_EQ(prefs.hiddenListColumns().contains(id), c.hiddenAfter) << c.column;
        ASSERT_TRUE(waitUntil([&] { return hidden(id) == c.hiddenAfter; })) << c.column;
        EXPECT_EQ(actionFor(id)->isChecked(), !c.hiddenAfter) << c.column;
    }
}

// A change stored by another pane shows here, and the Name column takes the width the others
// leave in the list.
TEST_F(ListColumnLayoutTest, AColumnShownElsewhereShowsHereAndNameFitsTheRest)
{
    outline.resize(900, 300);
    outline.show();
    auto* layout = new ListColumnLayout(outline, prefs);
    layout->applyVisibility(true);
    const int nameBefore = outline.header()->sectionSize(ListColumns::nameColumn);
    // The set holds the hidden identifiers, so taking one out shows that column. The assertion
    // also makes sure that "created" was hidden to begin with.
    QSet<QString> shown = prefs.hiddenListColumns();
    ASSERT_TRUE(shown.remove(QStringLiteral("created")));
    prefs.setHiddenListColumns(shown);
    ASSERT_TRUE(waitUntil([&] { return !hidden(QStringLiteral("created")); }));
    EXPECT_TRUE(actionFor(QStringLiteral("created"))->isChecked());
    EXPECT_LT(outline.header()->sectionSize(ListColumns::nameColumn), nameBefore)
        << "the new column's width is taken from Name";
}

} // namespace
} // namespace vf
