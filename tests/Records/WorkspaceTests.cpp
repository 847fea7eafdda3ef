#include "Records/Workspace.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Modes = std::vector<std::vector<qint64>>;
using Shares = std::map<QString, QString>;
using Navigation = std::vector<std::vector<SavedNavigation>>;
using Integers = std::vector<qint64>;

QJsonObject objectOf(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    EXPECT_TRUE(document.isObject()) << json;
    return document.object();
}

SavedDestination folder(const QString& path)
{
    return SavedDestination {QStringLiteral("folder"), path, std::nullopt, std::nullopt};
}

SavedNavigation at(const QString& path)
{
    return SavedNavigation {folder(path), {folder(path + "/back")}, {}};
}

QDateTime moment(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC);
}

// Every field present: two tabs, the first in dual pane.
Workspace full()
{
    Workspace w;
    w.name = "Work";
    w.tabs = {{"/a", "/b"}, {"/c"}};
    w.modes = Modes {{0, 2}, {1}};
    w.saved = moment(978'307'210);
    w.shares = Shares {{"/run/user/1000/gvfs/smb-share:server=nas,share=p", "smb://nas/p"}};
    w.navigation = Navigation {{at("/a"), at("/b")}, {at("/c")}};
    w.activePanes = Integers {1, 0};
    w.selectedTab = 1;
    w.size = QSize(1600, 975);
    return w;
}

TEST(Workspace, TheLeastObjectReadsWithEveryOptionalAbsent)
{
    const QJsonObject object = objectOf(R"({"name":"A","tabs":[["/x"]]})");
    const auto read = Workspace::fromJson(object);
    ASSERT_TRUE(read) << read.error().toStdString();
    EXPECT_EQ(*read, (Workspace {"A", {{"/x"}}}));
    EXPECT_EQ(read->toJson(), object);
}

TEST(Workspace, EachTolerantMemberFailsOnItsOwn)
{
    const QJsonObject good = full().toJson();
    const struct {
        const char* key;
        const char* value;
        void (*absent)(Workspace&);
    } cases[] = {
        {"modes", "[[0,null],[1]]", [](Workspace& w) { w.modes.reset(); }},
        {"modes", "[[0,2.5],[1]]", [](Workspace& w) { w.modes.reset(); }},
        {"modes", "[[0,2],1]", [](Workspace& w) { w.modes.reset(); }},
        {"modes", "null", [](Workspace& w) { w.modes.reset(); }},
        {"saved", "\"2001-01-01\"", [](Workspace& w) { w.saved.reset(); }},
        {"saved", "1e300", [](Workspace& w) { w.saved.reset(); }},
        {"shares", "{\"/m\":5}", [](Workspace& w) { w.shares.reset(); }},
        {"shares", "[\"/m\"]", [](Workspace& w) { w.shares.reset(); }},
        {"navigation", "[[{\"back\":[]}],{}]", [](Workspace& w) { w.navigation.reset(); }},
        {"navigation", "{}", [](Workspace& w) { w.navigation.reset(); }},
        {"activePanes", "[1,\"0\"]", [](Workspace& w) { w.activePanes.reset(); }},
        {"selectedTab", "\"1\"", [](Workspace& w) { w.selectedTab.reset(); }},
        {"selectedTab", "1.5", [](Workspace& w) { w.selectedTab.reset(); }},
        {"size", "[1600]", [](Workspace& w) { w.size.reset(); }},
        {"size", "[1600,975,1]", [](Workspace& w) { w.size.reset(); }},
        {"size", "[1600.5,975]", [](Workspace& w) { w.size.reset(); }},
        {"size", "[0,975]", [](Workspace& w) { w.size.reset(); }},
        {"size", "[1600,-975]", [](Workspace& w) { w.size.reset(); }},
        {"size", "[1600,1e9]", [](Workspace& w) { w.size.reset(); }},
        {"size", "{\"width\":1600,\"height\":975}", [](Workspace& w) { w.size.reset(); }},
    };
    for (const auto& c : cases) {
        QJsonObject object = good;
        object.insert(c.key, QJsonDocument::fromJson(QByteArray("[") + c.value + "]").array().at(0));
        Workspace expected = full();
        c.absent(expected);
        const auto read = Workspace::fromJson(object);
        ASSERT_TRUE(read) << c.key << " " << c.value;
        EXPECT_EQ(*read, expected) << c.key << " " << c.value;
    }
}

TEST(Workspace, NavigationObjectsNeverFailButDegrade)
{
    QJsonObject object = full().toJson();
    object.insert("navigation", QJsonDocument::fromJson(R"([[5, {"current":{"kind":"folder","path":7}}]])").array());
    const auto read = Workspace::fromJson(object);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->navigation, (Navigation {{{}, {SavedDestination {}, {}, {}}}}));
}

TEST(Workspace, NameAndTabsAreRequired)
{
    for (const char* json : {
             R"({"name":"A"})",
             R"({"tabs":[["/x"]]})",
             R"({"name":"A","tabs":null})",
             R"({"name":5,"tabs":[["/x"]]})",
             R"({"name":"A","tabs":[["/x",3]]})",
             R"({"name":"A","tabs":["/x"]})",
             R"({"name":"A","tabs":{"0":["/x"]}})",
         })
        EXPECT_FALSE(Workspace::fromJson(objectOf(json))) << json;
    EXPECT_FALSE(Workspace::fromJson(QJsonValue(QJsonArray {})));
    EXPECT_FALSE(Workspace::fromJson(QJsonValue()));
    EXPECT_TRUE(Workspace::fromJson(objectOf(R"({"name":"","tabs":[],"extra":1})")));
}

TEST(Workspace, SavedCountsSecondsFrom2001)
{
    Workspace w {"A", {{"/x"}}};
    w.saved = moment(978'307'210);
    EXPECT_EQ(w.toJson().value("saved"), QJsonValue(10));
    EXPECT_EQ(QJsonDocument(w.toJson()).toJson(QJsonDocument::Compact), R"({"name":"A","saved":10,"tabs":[["/x"]]})");
    const auto read = Workspace::fromJson(objectOf(R"({"name":"A","tabs":[["/x"]],"saved":-0.25})"));
    ASSERT_TRUE(read && read->saved);
    EXPECT_EQ(read->saved->toMSecsSinceEpoch(), 978'307'199'750);
}

TEST(Workspace, EveryFieldSurvivesTheRoundTrip)
{
    const QByteArray text = QJsonDocument(full().toJson()).toJson(QJsonDocument::Compact);
    const auto read = Workspace::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, full());
    EXPECT_FALSE(text.contains("null"));
}

TEST(Workspace, APasswordInAShareAddressIsNotWritten)
{
    Workspace w {"A", {{"/m/x"}}};
    w.shares = Shares {{"/m", "smb://ann:secret@nas/share"}, {"/n", "smb://nas/other"}};
    const auto read = Workspace::fromJson(w.toJson());
    ASSERT_TRUE(read && read->shares);
    EXPECT_EQ(*read->shares, (Shares {{"/m", "smb://ann@nas/share"}, {"/n", "smb://nas/other"}}));
}

TEST(Workspace, AccessorsTestEveryIndex)
{
    Workspace w {"A", {{"/a", "/b"}, {"/c"}}};
    EXPECT_FALSE(w.history(0, 0));
    EXPECT_FALSE(w.mode(0, 0));
    EXPECT_FALSE(w.activePane(0));
    w.navigation = Navigation {{at("/a")}};
    w.modes = Modes {{3}, {}};
    w.activePanes = Integers {1};
    EXPECT_EQ(w.history(0, 0), at("/a"));
    EXPECT_FALSE(w.history(0, 1));
    EXPECT_FALSE(w.history(1, 0));
    EXPECT_FALSE(w.history(-1, 0));
    EXPECT_FALSE(w.history(0, -1));
    EXPECT_EQ(w.mode(0, 0), 3);
    EXPECT_FALSE(w.mode(-1, 0));
    EXPECT_FALSE(w.mode(1, 0));
    EXPECT_EQ(w.activePane(0), 1);
    EXPECT_FALSE(w.activePane(1));
    EXPECT_FALSE(w.activePane(-1));
}

TEST(Workspace, DualPaneWhenSomeTabHasTwoPanes)
{
    EXPECT_FALSE((Workspace {"A", {}}).isDualPane());
    EXPECT_FALSE((Workspace {"A", {{"/a"}, {"/b"}}}).isDualPane());
    EXPECT_TRUE((Workspace {"A", {{"/a"}, {"/b", "/c"}}}).isDualPane());
}

TEST(Workspace, TheShareOfAPathIsTheLongestMountPointHoldingIt)
{
    Workspace w {"A", {}};
    EXPECT_FALSE(w.share("/media/A"));
    w.shares = Shares {{"/media/A", "smb://a"}, {"/media/A/B", "smb://b"}, {"/", "smb://root"}};
    const struct {
        const char* path;
        const char* mountPoint;   // none: no share
    } cases[] = {
        {"/media/A/B/c", "/media/A/B"},
        {"/media/A/B", "/media/A/B"},
        {"/media/A/Bc", "/media/A"},
        {"/media/A", "/media/A"},
        {"/media/AB", nullptr},
        {"/media", nullptr},
        {"/", "/"},
        {"/x", nullptr},
    };
    for (const auto& c : cases) {
        const auto share = w.share(c.path);
        if (!c.mountPoint) {
            EXPECT_FALSE(share) << c.path;
            continue;
        }
        ASSERT_TRUE(share) << c.path;
        EXPECT_EQ(share->mountPoint, c.mountPoint);
        EXPECT_EQ(share->address, w.shares->at(c.mountPoint));
    }
}

TEST(Workspace, RemovingTheLeftPaneKeepsTheRightWithItsFacts)
{
    Workspace w {"A", {{"/left", "/right"}}};
    w.modes = Modes {{1, 3}};
    w.navigation = Navigation {{at("/left"), at("/right")}};
    w.activePanes = Integers {1};
    w.selectedTab = 0;
    w.saved = moment(1'700'000'000);
    Workspace expected {"A", {{"/right"}}};
    expected.modes = Modes {{3}};
    expected.navigation = Navigation {{at("/right")}};
    expected.activePanes = Integers {0};
    expected.selectedTab = 0;
    expected.saved = w.saved;
    EXPECT_EQ(w.removing({"/left"}), expected);
    // The active pane removed: the first remaining one becomes active.
    w.activePanes = Integers {0};
    EXPECT_EQ(w.removing({"/left"}).activePanes, Integers {0});
}

TEST(Workspace, RemovingMovesTheSelectedTab)
{
    const Workspace w {"A", {{"/a"}, {"/b", "/c"}, {"/d"}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1};
    const struct {
        QSet<QString> removed;
        std::vector<QStringList> tabs;
        std::optional<qint64> selectedTab;
    } cases[] = {
        {{}, {{"/a"}, {"/b", "/c"}, {"/d"}}, 1},
        {{"/a"}, {{"/b", "/c"}, {"/d"}}, 0},
        {{"/d"}, {{"/a"}, {"/b", "/c"}}, 1},
        {{"/b"}, {{"/a"}, {"/c"}, {"/d"}}, 1},
        {{"/b", "/c"}, {{"/a"}, {"/d"}}, std::nullopt},
        {{"/a", "/b", "/c", "/d"}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const Workspace result = w.removing(c.removed);
        EXPECT_EQ(result.tabs, c.tabs) << c.removed.values().join(',').toStdString();
        EXPECT_EQ(result.selectedTab, c.selectedTab) << c.removed.values().join(',').toStdString();
        EXPECT_FALSE(result.modes || result.navigation || result.activePanes || result.shares);
    }
}

TEST(Workspace, RemovingFillsGapsOfPresentListsOnly)
{
    Workspace w {"A", {{"/a", "/b"}, {"/c", "/d"}}};
    w.modes = Modes {{4}};
    w.navigation = Navigation {{at("/a")}};
    w.activePanes = Integers {};
    Workspace result = w.removing({"/a"});
    EXPECT_EQ(result.modes, (Modes {{-1}, {-1, -1}}));
    EXPECT_EQ(result.navigation, (Navigation {{{}}, {{}, {}}}));
    EXPECT_EQ(result.activePanes, (Integers {0, 0}));
    w.modes.reset();
    EXPECT_FALSE(w.removing({"/a"}).modes);
}

TEST(Workspace, RemovingDropsSharesNoPaneUses)
{
    Workspace w {"A", {{"/s1/x", "/s2"}, {"/s3/y"}}};
    w.shares = Shares {{"/s1", "smb://one"}, {"/s2", "smb://two"}, {"/s3", "smb://three"}, {"/s", "smb://none"}};
    EXPECT_EQ(w.removing({"/s1/x"}).shares, (Shares {{"/s2", "smb://two"}, {"/s3", "smb://three"}}));
    EXPECT_FALSE(w.removing({"/s1/x", "/s2", "/s3/y"}).shares);
    EXPECT_FALSE(w.removing({"/s1/x", "/s2"}).shares->contains("/s"));
}

} // namespace
} // namespace vf
