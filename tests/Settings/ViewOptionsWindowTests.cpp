/*
 * Drives a view options window with keys, clicks and wheel notches, then compares the places that
 * must agree: the controls, the presentation of the followed pane, and the stored settings or
 * preferences. The fixture gives each test its own preferences in a temp tree, two fake panes on
 * different folders sharing them, and a list of posted notification names. Binding an editable
 * pane makes the folder controls edit that folder; without one they show the defaults from the
 * preferences. Closing the window hides it, unbinds the pane and clears the ringed setting, so a
 * reopened window starts with neither.
 */
#include "Settings/ViewOptionsWindowController.h"

#include "Platform/UserDefaults.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Prefs.h"
#include "Settings/SettingsFocus.h"
#include "Settings/ViewOptionsView.h"
#include "Theme/ThemeAppearance.h"
#include "TestSupport/SettingsWrites.h"
#include "TestSupport/TempTree.h"
#include "TestSupport/UserWheel.h"
#include "Views/WheelFocus.h"

#include "FakePresentationPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

using namespace vf;

namespace {

using test::FakePane;

// Texts come in index order, so comparing the result checks the order of the entries as well as
// their wording.
QStringList itemTexts(const QComboBox& picker)
{
    QStringList texts;
    for (int i = 0; i < picker.count(); ++i)
        texts.append(picker.itemText(i));
    return texts;
}

class ViewOptionsWindowTest : public ::testing::Test {
protected:
    ViewOptionsWindowTest()
    {
        // The receiver is the connection's context, so the connection ends when it is destroyed.
        // That happens before the panes, the controller and the preferences go, and nothing they
        // post during teardown can reach the destroyed list.
        QObject::connect(&prefs.notifications(), &NotificationCenter::posted, &receiver,
                         [this](const Notification& n) { posted.append(n.name); });
    }

    ViewOptionsView& view() const { return *controller.view(); }
    QWidget& window() const { return *controller.window(); }
    // Whether the setting's marked row shows its ring.
    bool ringed(SettingID id) const
    {
        // A missing row or ring gives false, and so does a ring in a hidden window, because
        // isVisible() needs every ancestor shown. A false result therefore proves something only
        // while the window is open.
        const auto* row = window().findChild<QWidget*>(SettingsFocus::objectName(id));
        const auto* ring = row ? row->findChild<QWidget*>("VellFiles.SettingRing") : nullptr;
        return ring && ring->isVisible();
    }
    // A key pressed on a control the way the keyboard sends it.
    static void press(QWidget* control, Qt::Key key)
    {
        control->setFocus();
        QTest::keyClick(control, key);
    }

    // A click on a toggle's box, where a user clicks it.
    static void click(QAbstractButton* toggle)
    {
        // Without a position QTest clicks the widget's centre, which on a check box stretched
        // wider than its text can miss the part that reacts.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    }

    // Members are built in this order and destroyed in reverse, and the initializers below read
    // the members above them: the suite needs the tree, the preferences the suite, the settings
    // the preferences, the controller and panes the settings. Moving one above what it reads would
    // use an object not yet constructed.
    WheelFocus wheelRule;
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    FolderViewSettings settings {prefs};
    ThemeAppearance theme;
    ViewOptionsWindowController controller {settings, theme};
    URL folderA = URL::fileURL(tree.folder("alpha"), true);
    URL folderB = URL::fileURL(tree.folder("beta"), true);
    // Both panes share one store of preferences and folder settings, so a change meant for one
    // folder that leaked into the defaults or into the other folder would be visible through the
    // second pane.
    FakePane paneA {prefs, settings, folderA};
    FakePane paneB {prefs, settings, folderB};
    QObject receiver;
    QStringList posted;
};

TEST_F(ViewOptionsWindowTest, AKeptToolWindowWithTheFolderIconsAndListSections)
{
    EXPECT_EQ(window().windowTitle(), "View Options");
    EXPECT_EQ(window().windowType(), Qt::Tool);
    EXPECT_EQ(window().size(), QSize(410, 650));
    EXPECT_EQ(itemTexts(*view().viewPicker()), (QStringList {"Icons", "List", "Columns", "Gallery", "Disk Usage"}))
        << "the pickers' order, not the stored values'";
    EXPECT_EQ(itemTexts(*view().sortPicker()),
              (QStringList {"Name", "Date Modified", "Date Created", "Date Added", "Size", "Kind", "Tags", "Dimensions",
                            "Width", "Height", "Duration", "Extension"}));
    EXPECT_EQ(itemTexts(*view().folderInfoPicker()), (QStringList {"Item count", "Total size"}));
    QStringList columns;
    // The toggles are looked up by column, so this checks each column's wording in the order of
    // allCases(), not where the toggles sit in the window. That order differs from the sort
    // picker's: here Tags and Extension come before Dimensions.
    for (const ListColumn column : ListColumn::allCases())
        columns.append(view().columnToggle(column)->text());
    EXPECT_EQ(columns, (QStringList {"Date Modified", "Date Created", "Date Added", "Size", "Kind", "Tags", "Extension",
                                     "Dimensions", "Width", "Height", "Duration"}));
    QStringList labels;
    for (const QLabel* label : view().findChildren<QLabel*>())
        labels.append(label->text());
    // Looks for these texts among all the labels, so further labels in the window don't fail the
    // test.
    for (const char* text : {"Folder", "Icons", "List columns", "Other options apply to all windows."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(SettingsFocus::objectName(SettingID::listColumns), "VellFiles.Setting.listColumns");
    auto* header = window().findChild<QLabel*>("VellFiles.Setting.listColumns");
    ASSERT_NE(header, nullptr) << "the section header is the list columns' anchor";
    EXPECT_EQ(header->text(), "List columns");

    controller.folderOptions().bind(paneA);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    // The address is kept to show that closing and showing again reuse the same window object
    // instead of building a new one.
    QWidget* shown = &window();
    window().close();
    EXPECT_FALSE(window().isVisible());
    EXPECT_EQ(controller.window(), shown) << "closing only hides the window";
    EXPECT_EQ(controller.folderOptions().pane(), nullptr) << "and lets go of the pane";
    EXPECT_EQ(paneA.options, nullptr);
    controller.showWindow();
    EXPECT_EQ(controller.window(), shown);
    EXPECT_TRUE(window().isVisible());
}

TEST_F(ViewOptionsWindowTest, ThePickersChangeOnlyTheFollowedFolder)
{
    controller.folderOptions().bind(paneA);
    controller.showWindow();
    EXPECT_EQ(view().folderName()->text(), "alpha");
    EXPECT_EQ(view().viewPicker()->currentText(), "List");

    // Up from List is Icons in the picker's order.
    press(view().viewPicker(), Qt::Key_Up);
    EXPECT_EQ(paneA.shown.mode, BrowserViewMode::grid);
    ASSERT_TRUE(settings.stored(folderA));
    EXPECT_EQ(settings.stored(folderA)->mode, BrowserViewMode::grid);
    EXPECT_EQ(view().viewPicker()->currentText(), "Icons");

    // Name is the first entry, so one step down selects Date Modified, the second.
    press(view().sortPicker(), Qt::Key_Down);
    EXPECT_EQ(SortKey::Value(paneA.shown.sort.key), SortKey::modified);
    click(view().ascendingToggle());
    EXPECT_FALSE(paneA.shown.sort.ascending);
    view().iconSizeSlider()->setFocus();
    // End sends a slider to its maximum, so the expected 256 is also the upper limit of the icon
    // size.
    QTest::keyClick(view().iconSizeSlider(), Qt::Key_End);
    EXPECT_EQ(paneA.shown.iconSize, 256);
    EXPECT_EQ(controller.folderOptions().presentation().iconSize, 256);

    // Two separate checks: the pane shows what the defaults give, and no entry was written for its
    // folder. An entry equal to the defaults would pass the first and fail the second.
    EXPECT_EQ(paneB.shown, settings.defaultPresentation()) << "another folder keeps the defaults";
    EXPECT_FALSE(settings.stored(folderB));
    EXPECT_EQ(prefs.viewMode(), qint64(BrowserViewMode::list));

    // Reset removes the folder's entry instead of writing the defaults into it. With no entry the
    // folder falls back to the default view, which the edits above left at List.
    click(view().resetButton());
    EXPECT_FALSE(settings.stored(folderA));
    EXPECT_EQ(view().viewPicker()->currentText(), "List") << "the folder shows the defaults again";
}

// A notch each way over each pop-up and the slider, none of them focused: the folder keeps its
// presentation and nothing is stored.
TEST_F(ViewOptionsWindowTest, AWheelPassingOverAControlChangesNothing)
{
    test::SettingsWrites writes;
    controller.folderOptions().bind(paneA);
    controller.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
    const struct {
        const char* name;
        QWidget* control;
        // A function, so the value is read afresh after each notch instead of being fixed when the
        // table is built.
        std::function<int()> value;
    } cases[] = {
        {"view", view().viewPicker(), [this] { return view().viewPicker()->currentIndex(); }},
        {"sort", view().sortPicker(), [this] { return view().sortPicker()->currentIndex(); }},
        {"icon size", view().iconSizeSlider(), [this] { return view().iconSizeSlider()->value(); }},
        {"folder info", view().folderInfoPicker(), [this] { return view().folderInfoPicker()->currentIndex(); }},
    };
    for (const auto& c : cases) {
        // A hidden or disabled control would ignore the wheel anyway, and the case would pass
        // without testing anything.
        ASSERT_TRUE(c.control->isVisible() && c.control->isEnabled()) << c.name;
        // Showing the window can give a control the keyboard focus, and the case under test is a
        // control without it.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        const int before = c.value();
        // Both directions are needed because a control at its end can move one way only: the sort
        // picker starts at its first entry. The notches also don't cancel out. If the view picker
        // reacted from index 1, it would end one step away, and the comparison of the presentation
        // after the loop would catch that too.
        for (const int notches : {-1, 1, 1}) {
            test::wheelAt(*c.control, c.control->rect().center(), notches);
            QApplication::processEvents();
            EXPECT_EQ(c.value(), before) << c.name;
            EXPECT_FALSE(c.control->hasFocus()) << c.name;
        }
    }
    EXPECT_EQ(paneA.shown, settings.defaultPresentation());
    EXPECT_FALSE(settings.stored(folderA));
    EXPECT_TRUE(writes.all().empty());
    EXPECT_TRUE(posted.isEmpty()) << posted.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ViewOptionsWindowTest, WithoutAnEditableFolderTheFolderSectionAndSliderAreOffAndShowTheDefaults)
{
    // The defaults (Columns, Size, 120) differ in each value from the entry saved for the folder
    // (Gallery, Kind, 200), so the form can't pass by showing the folder's entry while the folder
    // isn't editable.
    prefs.setViewMode(qint64(BrowserViewMode::columns));
    prefs.setSortColumn(QStringLiteral("size"));
    prefs.setGridIconSize(120);
    settings.save(FolderPresentation {BrowserViewMode::gallery, {SortKey::kind, false}, 200}, folderA);
    struct Case {
        const char* name;
        std::function<void()> follow;
    };
    // The cases run in order and build on each other's flags. The third sets the pane to loaded
    // again, so that being search results is the one thing left that makes it uneditable. Each
    // flag is set before the bind that should notice it.
    const Case cases[] {
        {"no pane", [&] { controller.folderOptions().unbind(); }},
        {"a folder still loading",
         [&] {
             paneA.loaded = false;
             controller.folderOptions().bind(paneA);
         }},
        {"search results",
         [&] {
             paneA.loaded = true;
             paneA.results = true;
             controller.folderOptions().bind(paneA);
         }},
    };
    for (const Case& c : cases) {
        c.follow();
        EXPECT_FALSE(view().folderSection()->isEnabled()) << c.name;
        EXPECT_FALSE(view().iconSizeSlider()->isEnabled()) << c.name;
        EXPECT_EQ(view().folderName()->text(), "") << c.name;
        EXPECT_EQ(view().viewPicker()->currentText(), "Columns") << c.name;
        EXPECT_EQ(view().sortPicker()->currentText(), "Size") << c.name;
        EXPECT_EQ(view().iconSizeSlider()->value(), 120) << c.name;
        // The element type is spelled out because the list mixes check boxes with a combo box,
        // from which no common pointer type can be deduced.
        for (QWidget* shared : std::initializer_list<QWidget*> {view().itemInfoToggle(), view().folderInfoPicker(),
                                view().iconPreviewsToggle(), view().alternatingRowsToggle(),
                                view().nameExtensionsToggle(), view().columnToggle(ListColumn::duration)})
            EXPECT_TRUE(shared->isEnabled()) << c.name << " " << shared->metaObject()->className();
    }
    // The pane is still marked as loaded by the last case, so clearing this flag makes the folder
    // editable. The saved entry then replaces the defaults in the form.
    paneA.results = false;
    controller.folderOptions().bind(paneA);
    EXPECT_TRUE(view().folderSection()->isEnabled());
    EXPECT_TRUE(view().iconSizeSlider()->isEnabled());
    EXPECT_EQ(view().viewPicker()->currentText(), "Gallery") << "the folder's own entry";
}

// A change of the default icon size made elsewhere is shown at once.
TEST_F(ViewOptionsWindowTest, TheDefaultIconSizeChangedElsewhereMovesTheSlider)
{
    // No pane is bound, so the slider shows the default. Starting from a value other than 150 is
    // what makes the later check meaningful.
    ASSERT_EQ(view().iconSizeSlider()->value(), 72);
    prefs.setGridIconSize(150);
    EXPECT_EQ(controller.folderOptions().presentation().iconSize, 150);
    EXPECT_EQ(view().iconSizeSlider()->value(), 150);
}

TEST_F(ViewOptionsWindowTest, TurningItemInfoOffDisablesFolderInfoAndKeepsItsChoice)
{
    prefs.setIconViewOptions({true, FolderIconInfo::size});
    // Built after the preference is set, so this form has to read the stored choice when it is
    // created and not through a change notification.
    ViewOptionsWindowController fresh(settings, theme);
    ViewOptionsView& shown = *fresh.view();
    fresh.showWindow();
    EXPECT_EQ(shown.folderInfoPicker()->currentText(), "Total size");
    // Drops what setting the preference above posted, so the count further down covers the click
    // alone. Two controllers follow these preferences at that point, and a form that wrote the
    // value back on hearing of the change could push the count past one.
    posted.clear();
    click(shown.itemInfoToggle());
    EXPECT_FALSE(shown.itemInfoToggle()->isChecked());
    EXPECT_FALSE(shown.folderInfoPicker()->isEnabled());
    EXPECT_EQ(shown.folderInfoPicker()->currentText(), "Total size");
    EXPECT_EQ(prefs.iconViewOptions(), (IconViewOptions {false, FolderIconInfo::size}));
    EXPECT_EQ(posted.count(QString::fromLatin1(NotificationName::viewOptionsChanged)), 1);

    // A change made elsewhere comes back into the form.
    prefs.setIconViewOptions({true, FolderIconInfo::itemCount});
    EXPECT_TRUE(shown.itemInfoToggle()->isChecked());
    EXPECT_TRUE(shown.folderInfoPicker()->isEnabled());
    EXPECT_EQ(shown.folderInfoPicker()->currentText(), "Item count");
}

TEST_F(ViewOptionsWindowTest, TheSharedTogglesWriteTheirPreferenceAndFollowItsChanges)
{
    struct Case {
        const char* name;
        QCheckBox* toggle;
        std::function<bool()> stored;
        std::function<void(bool)> setElsewhere;
    };
    // Each case pairs a toggle with a way to read its preference and a way to change it without
    // the form. The column case is inverted: the preference holds the hidden columns, so a checked
    // toggle means that the name is absent from the set.
    const Case cases[] {
        {"previews", view().iconPreviewsToggle(), [&] { return prefs.showIconPreviews(); },
         [&](bool on) { prefs.setShowIconPreviews(on); }},
        {"alternating rows", view().alternatingRowsToggle(), [&] { return prefs.alternatingRows(); },
         [&](bool on) { prefs.setAlternatingRows(on); }},
        {"name extensions", view().nameExtensionsToggle(), [&] { return prefs.showListNameExtensions(); },
         [&](bool on) { prefs.setShowListNameExtensions(on); }},
        {"the duration column", view().columnToggle(ListColumn::duration),
         [&] { return !prefs.hiddenListColumns().contains(QStringLiteral("duration")); },
         [&](bool on) {
             QSet<QString> hidden = prefs.hiddenListColumns();
             if (on)
                 hidden.remove(QStringLiteral("duration"));
             else
                 hidden.insert(QStringLiteral("duration"));
             prefs.setHiddenListColumns(hidden);
         }},
    };
    controller.showWindow();
    for (const Case& c : cases) {
        // Works from either starting state. With a toggle that starts on, the click must store
        // off, and setting the preference to on from outside must check the toggle again. The
        // preference thus ends as it began.
        const bool before = c.toggle->isChecked();
        EXPECT_EQ(before, c.stored()) << c.name;
        click(c.toggle);
        EXPECT_EQ(c.stored(), !before) << c.name;
        c.setElsewhere(before);
        EXPECT_EQ(c.toggle->isChecked(), before) << c.name << " follows the preference";
    }
    // The expected set is the one read before the click plus the one new name, so a write that
    // lost or added other hidden columns would fail.
    QSet<QString> hidden = prefs.hiddenListColumns();
    ASSERT_FALSE(hidden.contains(QStringLiteral("size")));
    click(view().columnToggle(ListColumn::size));
    hidden.insert(QStringLiteral("size"));
    EXPECT_EQ(prefs.hiddenListColumns(), hidden) << "the whole set is written";
}

TEST_F(ViewOptionsWindowTest, RevealFollowsThePaneForItsOwnSettingsAndAFolderSettingNeedsALoadedFolder)
{
    const QString otherSuite = QString::fromStdString(tree.path("other"));
    Prefs other {std::make_shared<UserDefaults>(otherSuite), otherSuite};
    FolderViewSettings otherSettings {other};
    // Shows the same folder as the first pane, so what sets it apart is its own preferences.
    FakePane stranger {other, otherSettings, folderA};
    paneA.loaded = false;
    struct Case {
        const char* name;
        SettingID id;
        FolderPresentationPane* pane;
        bool reveals;
    };
    // The refused requests come first: each expects a hidden window, no request and no bound pane,
    // which could no longer hold once a request had been accepted. Item info succeeds while the
    // folder is loading because it is a shared option and not one of the folder.
    const Case cases[] {
        {"a folder setting while loading", SettingID::folderSort, &paneA, false},
        {"a general setting", SettingID::hiddenFiles, &paneA, false},
        {"a pane of other preferences", SettingID::itemInfo, &stranger, false},
        {"item info while loading", SettingID::itemInfo, &paneA, true},
    };
    for (const Case& c : cases) {
        controller.reveal(c.id, *c.pane, true);
        EXPECT_EQ(window().isVisible(), c.reveals) << c.name;
        EXPECT_EQ(controller.settingsFocus().request().has_value(), c.reveals) << c.name;
        EXPECT_EQ(controller.folderOptions().pane(), c.reveals ? c.pane : nullptr) << c.name;
    }
    // The clearing token appears some time after reveal() returns, so the test runs the event loop
    // until it is there before looking for the ring.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.settingsFocus().clearingToken().has_value(); }))
        << "scrolled to the toggle";
    EXPECT_TRUE(ringed(SettingID::itemInfo));
    EXPECT_EQ(window().findChild<QWidget*>("VellFiles.Setting.itemInfo"), view().itemInfoToggle());

    // The same setting and pane that were refused in the first case; the loaded folder is the
    // difference.
    paneA.loaded = true;
    controller.reveal(SettingID::folderSort, paneA, true);
    EXPECT_TRUE(ringed(SettingID::folderSort));
    EXPECT_FALSE(ringed(SettingID::itemInfo)) << "one ring at a time";

    window().close();
    EXPECT_FALSE(controller.settingsFocus().request()) << "closing clears the request";
    EXPECT_FALSE(ringed(SettingID::folderSort));
    EXPECT_EQ(paneA.options, nullptr);
    // Reopens without reveal(). The ring check right after closing would hold for any hidden
    // window, so only this one shows that the ring itself is gone.
    controller.folderOptions().bind(paneA);
    controller.showWindow();
    EXPECT_FALSE(ringed(SettingID::folderSort)) << "no ring when opened again";
}

} // namespace
