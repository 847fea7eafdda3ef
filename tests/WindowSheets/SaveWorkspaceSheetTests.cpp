/*
 * Drives the sheet that asks for a workspace's name. Each test builds one through the fixture,
 * mostly sets or types a name, and then looks at the button, the note, the tab list or the names
 * that the sheet handed to its callback. The workspaces already stored decide whether a name means
 * a new one or a replacement, so some tests fill them before making the sheet. The preferences lie
 * in a temporary tree made anew for each test.
 */
#include "WindowSheets/SaveWorkspaceController.h"

#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Records/Workspaces.h"
#include "Support/Format.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Tab = SaveWorkspaceController::Tab;

// Builds one tab from its pane names. "Projects" gets the location "~/Projects", which a later
// test finds again as the tool tip.
Tab tab(std::initializer_list<const char*> names)
{
    Tab panes;
    for (const char* name : names)
        panes.push_back({QString::fromUtf8(name), QStringLiteral("~/") + QString::fromUtf8(name), QIcon(), 1});
    return panes;
}

class SaveWorkspaceSheet : public ::testing::Test {
protected:
    // The callback writes into the fixture's list, so a sheet must not outlive its test; the tests
    // hold it in a local pointer.
    std::unique_ptr<SaveWorkspaceController> sheet(std::vector<Tab> tabs, const QString& proposed)
    {
        auto made = std::make_unique<SaveWorkspaceController>(workspaces, std::move(tabs), proposed,
                                                              [this](const QString& name) { saved.push_back(name); });
        return made;
    }
    // Finds the labels at any depth by their object name, which the sheet must therefore keep. It
    // reads the full text, not the elided one.
    static QStringList cellNames(const QWidget& list)
    {
        QStringList names;
        for (const ElidedLabel* label : list.findChildren<ElidedLabel*>(QStringLiteral("name")))
            names.push_back(label->text());
        return names;
    }

    // The order of these members matters: each is built from the ones above it, and the tree,
    // being first, is destroyed last, after all that uses its folder.
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    Workspaces workspaces {prefs};
    QStringList saved;
};

TEST_F(SaveWorkspaceSheet, TheButtonAndTheNoteFollowTheName)
{
    // The expected notes format this same moment with Format::date, so they check the sentence
    // around the date and not the date's own form.
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-3600);
    Workspace work;
    work.name = QStringLiteral("Work");
    work.tabs = {{QStringLiteral("/w")}};
    work.saved = when;
    // Has no time of saving, so its note must leave out the "saved" part.
    Workspace undated;
    undated.name = QStringLiteral("Plain");
    workspaces.setAll({work, undated});

    const auto made = sheet({tab({"Projects"})}, QStringLiteral("Work"));
    EXPECT_EQ(made->width(), SaveWorkspaceController::sheetWidth);
    // Names are matched without outer blanks or case, and the note gives the stored spelling: "
    // work " finds “Work”. A blank name only disables the button, whose title stays "Save".
    const struct {
        const char* typed;
        bool enabled;
        const char* title;
        QString note;   // empty: hidden
    } cases[] = {
        {"Work", true, "Replace", "Replaces the workspace “Work” saved " + Format::date(when) + "."},
        {"  work ", true, "Replace", "Replaces the workspace “Work” saved " + Format::date(when) + "."},
        {"plain", true, "Replace", QStringLiteral("Replaces the workspace “Plain”.")},
        {"Home", true, "Save", {}},
        {"   ", false, "Save", {}},
        {"", false, "Save", {}},
    };
    for (const auto& row : cases) {
        // All rows use the same sheet in turn, so "Home" after "plain" also checks that the title
        // goes back to "Save" and the note is hidden again.
        made->nameField()->setText(QString::fromUtf8(row.typed));
        EXPECT_EQ(made->saveButton()->isEnabled(), row.enabled) << row.typed;
        EXPECT_EQ(made->saveButton()->text(), QString::fromUtf8(row.title)) << row.typed;
        // The sheet is never shown here, so isVisible() would be false for every child; isHidden()
        // tells whether the note itself was hidden.
        EXPECT_EQ(made->note()->isHidden(), row.note.isEmpty()) << row.typed;
        if (!row.note.isEmpty()) {
            EXPECT_EQ(made->note()->text(), row.note) << row.typed;
        }
    }
    // The proposal as the sheet opened with it.
    const auto again = sheet({tab({"Projects"})}, QStringLiteral("Work"));
    EXPECT_EQ(again->nameField()->text(), QStringLiteral("Work"));
    EXPECT_EQ(again->saveButton()->text(), QStringLiteral("Replace"));
    EXPECT_FALSE(again->note()->isHidden());
}

TEST_F(SaveWorkspaceSheet, AtMostSixTabsAreListedThenHowManyMore)
{
    const struct {
        int tabs;
        int rows;
        const char* more;   // none: no such line
    } cases[] = {{9, 6, "and 3 more"}, {7, 6, "and 1 more"}, {6, 6, nullptr}, {1, 1, nullptr}};
    for (const auto& row : cases) {
        std::vector<Tab> tabs;
        // Each tab has one pane named after its index, so the expected rows are simply 0, 1, 2 and
        // so on. Nine tabs list 0 to 5 and leave 9 - 6 = 3 for the last line.
        for (int i = 0; i < row.tabs; ++i)
            tabs.push_back(tab({QByteArray::number(i).constData()}));
        const auto made = sheet(std::move(tabs), QStringLiteral("X"));
        QStringList expected;
        for (int i = 0; i < row.rows; ++i)
            expected.push_back(QString::number(i));
        EXPECT_EQ(cellNames(*made->tabList()), expected) << row.tabs;
        const QLabel* more = made->tabList()->findChild<QLabel*>(QStringLiteral("more"));
        // With six tabs or fewer the label must not exist at all; a hidden one would fail here.
        EXPECT_EQ(more != nullptr, row.more != nullptr) << row.tabs;
        if (more && row.more) {
            EXPECT_EQ(more->text(), QString::fromUtf8(row.more));
        }
    }
}

TEST_F(SaveWorkspaceSheet, TwoPanesShareTheirRowEvenly)
{
    const auto made = sheet({tab({"Projects", "A much longer folder name than the first"}), tab({"Home"})}, "X");
    // Shown so that the layout gives the cells the widths compared below.
    made->show();
    const QList<QWidget*> cells = made->tabList()->findChildren<QWidget*>(QStringLiteral("pane"));
    // Two panes of the first tab and one of the second, in that order; the indexes below rely on
    // it.
    ASSERT_EQ(cells.size(), 3);
    // However long their names; the layout may leave one odd pixel to either.
    EXPECT_LE(std::abs(cells[0]->width() - cells[1]->width()), 1);
    EXPECT_EQ(cells[0]->toolTip(), QStringLiteral("~/Projects"));
    // The lone pane is not stretched over the space that two panes take together.
    EXPECT_LT(cells[2]->width(), cells[0]->width() + cells[1]->width());
    const QList<ElidedLabel*> names = made->tabList()->findChildren<ElidedLabel*>(QStringLiteral("name"));
    ASSERT_EQ(names.size(), 3);
    EXPECT_EQ(names[2]->shownText(), QStringLiteral("Home")) << "a lone pane shows its whole name";
}

TEST_F(SaveWorkspaceSheet, SavingUsesTheStoredSpellingAndBlanksOnlyBeep)
{
    Workspace work;
    work.name = QStringLiteral("Work");
    workspaces.setAll({work});
    const auto made = sheet({tab({"Projects"})}, QStringLiteral("Projects"));
    made->show();
    made->nameField()->setText(QStringLiteral("   "));
    // Called directly, past the disabled button, so save() itself has to refuse a blank name.
    made->save();
    EXPECT_TRUE(made->isVisible()) << "a blank name keeps the sheet";
    EXPECT_TRUE(saved.isEmpty());

    // The callback gets the stored "Work", not the typed text with its blanks and small letter.
    made->nameField()->setText(QStringLiteral(" work "));
    made->save();
    EXPECT_FALSE(made->isVisible());
    EXPECT_EQ(saved, QStringList {"Work"});

    const auto cancelled = sheet({tab({"Projects"})}, QStringLiteral("New"));
    cancelled->show();
    QTest::keyClick(cancelled->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(cancelled->isVisible());
    // The one entry comes from the save above; cancelling added none.
    EXPECT_EQ(saved, QStringList {"Work"}) << "Escape saves nothing";
}

TEST_F(SaveWorkspaceSheet, ReturnSavesTheTypedName)
{
    const auto made = sheet({tab({"Projects"})}, QStringLiteral("Projects"));
    made->show();
    QApplication::setActiveWindow(made.get());
    ASSERT_EQ(made->nameField()->selectedText(), QStringLiteral("Projects")) << "the proposal is selected";
    // Typing replaces the selected proposal; without the selection "Projects" would remain in the
    // name. The angle brackets must arrive as plain characters, not be taken as formatting.
    QTest::keyClicks(made->nameField(), QStringLiteral("<b>Team</b>"));
    QTest::keyClick(made->nameField(), Qt::Key_Return);
    EXPECT_EQ(saved, QStringList {"<b>Team</b>"});
}

} // namespace
} // namespace vf
