/*
 * Runs one FolderViewOptions against fake panes over a preference store kept in a temporary
 * folder. The options take hold of a pane through bind, and a choice made on them is stored under
 * that pane's folder, after which the presentation the panes show can be compared. Both fixture
 * panes share the same settings, so a test can change one folder and see that the other stays as
 * it was. Choices take effect only while the bound pane is loaded and shows no search results.
 */
#include "Settings/FolderViewOptions.h"

#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Platform/UserDefaults.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "FakePresentationPane.h"
#include "TestSupport/TempTree.h"

#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace vf;

namespace {

using test::FakePane;

// The member order matters: tree gives the path for suite, prefs opens that suite, settings wraps
// prefs, and options and the panes refer to settings. Moving one above what it uses would build it
// from an unconstructed object.
class FolderViewOptionsTest : public ::testing::Test {
protected:
    FolderViewOptionsTest()
    {
        QObject::connect(&prefs.notifications(), &NotificationCenter::posted, &receiver,
                         [this](const Notification& n) { posted.append(n); });
    }

    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    FolderViewSettings settings {prefs};
    FolderViewOptions options {settings};
    URL folderA = URL::fileURL("/tmp/alpha", true);
    URL folderB = URL::fileURL("/tmp/beta", true);
    FakePane paneA {prefs, settings, folderA};
    FakePane paneB {prefs, settings, folderB};
    QObject receiver;
    QList<Notification> posted;
};

TEST_F(FolderViewOptionsTest, FollowsOnePaneAtATime)
{
    options.bind(paneA);
    EXPECT_EQ(options.folderName(), "alpha");
    EXPECT_TRUE(options.canEditFolder());
    EXPECT_EQ(paneA.options, &options);
    options.bind(paneB);
    EXPECT_EQ(options.folderName(), "beta");
    // Binding B has to release A first, or two panes would point at the same options.
    EXPECT_EQ(paneA.options, nullptr);
    EXPECT_EQ(paneB.options, &options);
    options.unbind();
    EXPECT_EQ(paneB.options, nullptr);
    EXPECT_FALSE(options.canEditFolder());
    EXPECT_EQ(options.folderName(), "");
}

TEST_F(FolderViewOptionsTest, APaneOfOtherPreferencesIsNotFollowed)
{
    const QString otherSuite = QString::fromStdString(tree.path("other"));
    Prefs other {std::make_shared<UserDefaults>(otherSuite), otherSuite};
    FolderViewSettings otherSettings {other};
    // The stranger shows the same folder as paneA, so the different store is the only reason left
    // for bind to refuse it.
    FakePane stranger {other, otherSettings, folderA};
    options.bind(stranger);
    EXPECT_EQ(options.pane(), nullptr);
    EXPECT_EQ(stranger.options, nullptr);
    EXPECT_FALSE(options.canEditFolder());
    EXPECT_EQ(options.presentation(), settings.defaultPresentation());
}

TEST_F(FolderViewOptionsTest, ChoicesChangeOnlyAnEditableFolder)
{
    struct Case {
        const char* name;
        bool loaded;
        bool results;
        bool changes;
    };
    const Case cases[] {
        {"loaded folder", true, false, true},
        {"still loading", false, false, false},
        {"search results", true, true, false},
    };
    for (const Case& c : cases) {
        // All cases share folderA, so the entry stored by the first one has to go, or stored()
        // would still find it in the two cases that must change nothing.
        prefs.defaults().remove(FolderViewSettings::key(folderA));
        paneA.loaded = c.loaded;
        paneA.results = c.results;
        paneA.customized = 0;
        options.bind(paneA);
        EXPECT_EQ(options.canEditFolder(), c.loaded && !c.results) << c.name;
        options.chooseMode(BrowserViewMode::grid);
        options.chooseSort(SortKey::size);
        options.chooseAscending(false);
        // Each of the three choices above counts once in an editable folder, which gives 3;
        // otherwise the count stays 0.
        EXPECT_EQ(paneA.customized, c.changes ? 3 : 0) << c.name;
        EXPECT_EQ(settings.stored(folderA).has_value(), c.changes) << c.name;
        options.useAsDefaults();
        EXPECT_EQ(prefs.viewMode() == qint64(BrowserViewMode::grid), c.changes) << c.name;
        // The loaded case leaves grid as the default mode. Without this reset the next two cases
        // would read grid and look as if they had changed it.
        prefs.setViewMode(0);
    }
}

TEST_F(FolderViewOptionsTest, AChoiceIsPublishedOnceThroughTheNotification)
{
    options.bind(paneA);
    // The spy is made after bind, so only signals caused by the choice and the refresh are
    // counted.
    QSignalSpy changed(&options, &FolderViewOptions::presentationChanged);
    options.chooseMode(BrowserViewMode::columns);
    EXPECT_EQ(options.presentation().mode, BrowserViewMode::columns);
    EXPECT_EQ(changed.count(), 1);
    options.refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(paneB.shown.mode, BrowserViewMode::list);
}

TEST_F(FolderViewOptionsTest, ResetWithoutAnEntryStillAnnouncesTheFolder)
{
    options.bind(paneA);
    // Drops whatever was posted so far, so the single notification expected below can only come
    // from reset.
    posted.clear();
    options.reset();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].name, NotificationName::folderViewSettingsChanged);
    EXPECT_EQ(posted[0].userInfo, (QVariantMap {{"folderKey", FolderViewSettings::key(folderA)}}));
}

TEST_F(FolderViewOptionsTest, UseAsDefaultsSwitchesEveryFolderWithoutItsOwnEntry)
{
    FakePane paneC {prefs, settings, URL::fileURL("/tmp/gamma", true)};
    options.bind(paneB);
    options.chooseSort(SortKey::kind);  // B keeps its own entry
    options.bind(paneA);
    options.chooseMode(BrowserViewMode::gallery);
    options.useAsDefaults();
    EXPECT_EQ(paneC.shown.mode, BrowserViewMode::gallery);
    // B chose only a sort, yet its mode stays list too: an entry of its own shields the whole
    // presentation from new defaults.
    EXPECT_EQ(paneB.shown.mode, BrowserViewMode::list);
    EXPECT_EQ(SortKey::Value(paneB.shown.sort.key), SortKey::kind);
}

} // namespace
