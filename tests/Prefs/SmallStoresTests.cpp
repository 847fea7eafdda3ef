#include "Platform/Account.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Prefs/Privacy.h"
#include "Prefs/SavedSearches.h"
#include "Prefs/ServerConnectionSettings.h"
#include "TestSupport/TempTree.h"
#include "PrefsFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vf;
using vf::test::TempTree;

namespace {

using test::qs;

using StoreTest = test::PrefsFixture;

SavedSearch search(const char* name, const char* query, std::optional<QString> scope = std::nullopt)
{
    return {QString::fromUtf8(name), QString::fromUtf8(query), std::move(scope)};
}

} // namespace

using SavedSearchesTest = StoreTest;

TEST_F(SavedSearchesTest, SavesOnceAndPostsOnEveryWrite)
{
    SavedSearches store(prefs);
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_TRUE(store.save(search("photos", "kind:image")));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].name, QStringLiteral("VellFilesSavedSearchesChanged"));
    EXPECT_EQ(posted[0].object.data(), nullptr);

    posted.clear();
    EXPECT_FALSE(store.save(search("photos", "kind:image")));
    EXPECT_TRUE(posted.isEmpty());

    // Another scope, or none, makes another search.
    EXPECT_TRUE(store.save(search("photos", "kind:image", QStringLiteral("/home/ann"))));
    EXPECT_TRUE(store.save(search("photos", "kind:image", QString())));
    EXPECT_EQ(store.all().size(), 3);
    EXPECT_EQ(SavedSearches(prefs).all(), store.all()) << "every store over the preferences sees one list";

    posted.clear();
    store.remove(search("absent", "x"));
    EXPECT_EQ(posted.size(), 1) << "a remove that finds nothing still writes and posts";
    store.remove(search("photos", "kind:image"));
    EXPECT_EQ(store.all(), (QList<SavedSearch>{search("photos", "kind:image", QStringLiteral("/home/ann")),
                                               search("photos", "kind:image", QString())}));
}

TEST_F(SavedSearchesTest, StoresCompactJSONWithAScopeOnlyWhenThereIsOne)
{
    SavedSearches store(prefs);
    store.setAll({search("a", "q"), search("b", "r", QStringLiteral("/srv"))});
    EXPECT_EQ(defaults().data(QStringLiteral("savedSearches")),
              QByteArray(R"([{"name":"a","query":"q"},{"name":"b","query":"r","scopePath":"/srv"}])"));
    EXPECT_EQ(store.all()[0].scopePath, std::nullopt);
}

TEST_F(SavedSearchesTest, OneBadElementCostsOnlyItself)
{
    const QByteArray stored = R"([{"name":"a","query":"q"},{"name":"no query"},5,
        {"name":"c","query":"r","scopePath":"/x"},{"name":"d","query":"s","scopePath":null},
        {"name":"e","query":"t","scopePath":7},{"name":"f","query":"u","future":true}])";
    defaults().setData(QStringLiteral("savedSearches"), stored);
    SavedSearches store(prefs);
    const QList<SavedSearch> expected{search("a", "q"), search("c", "r", QStringLiteral("/x")), search("d", "s"),
                                      search("f", "u")};
    EXPECT_EQ(store.all(), expected);
    EXPECT_EQ(defaults().data(QStringLiteral("savedSearches")), stored) << "reading rewrites nothing";

    EXPECT_TRUE(store.save(search("g", "v")));
    EXPECT_EQ(store.all(), expected + QList<SavedSearch>{search("g", "v")});
}

TEST_F(SavedSearchesTest, UnreadableStoredValuesReadAsEmpty)
{
    SavedSearches store(prefs);
    const QVariant values[] = {QStringLiteral("[]"), QByteArray("not json"), QByteArray(R"({"name":"a","query":"q"})"),
                               QVariantList{}};
    for (const QVariant& value : values) {
        defaults().set(QStringLiteral("savedSearches"), value);
        EXPECT_TRUE(store.all().isEmpty()) << value.toString().toStdString();
    }
}

using ServerConnectionSettingsTest = StoreTest;

TEST_F(ServerConnectionSettingsTest, KindReadsShareForAnythingUnknown)
{
    using Kind = ServerConnectionSettings::Kind;
    ServerConnectionSettings settings(prefs);
    EXPECT_EQ(settings.kind(), Kind::share);
    const struct {
        QVariant stored;
        Kind kind;
    } cases[] = {
        {5, Kind::share}, {-1, Kind::share}, {0, Kind::share}, {1, Kind::sftp},
        {2, Kind::s3},    {QStringLiteral("2"), Kind::s3},      {2.7, Kind::s3}, {QByteArray("1"), Kind::share},
    };
    for (const auto& c : cases) {
        defaults().set(QStringLiteral("connectKind"), c.stored);
        EXPECT_EQ(settings.kind(), c.kind) << c.stored.toString().toStdString();
    }
    settings.setKind(Kind::sftp);
    EXPECT_EQ(defaults().object(QStringLiteral("connectKind")), QVariant(qint64(1)));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ServerConnectionSettingsTest, RecentsKeepTenNewestFirstWithoutDuplicates)
{
    ServerConnectionSettings settings(prefs);
    for (int i = 1; i <= 11; ++i)
        settings.remember(URL::fromString(QStringLiteral("smb://server%1/share").arg(i)));
    QStringList recents = settings.recents();
    ASSERT_EQ(recents.size(), 10);
    EXPECT_EQ(recents.front(), QStringLiteral("smb://server11/share"));
    EXPECT_EQ(recents.back(), QStringLiteral("smb://server2/share"));

    settings.remember(URL::fromString(QStringLiteral("smb://server5/SHARE")));
    recents = settings.recents();
    EXPECT_EQ(recents.size(), 10);
    EXPECT_EQ(recents.front(), QStringLiteral("smb://server5/SHARE"));
    EXPECT_EQ(recents.filter(QStringLiteral("server5/"), Qt::CaseInsensitive).size(), 1);
    EXPECT_EQ(recents.back(), QStringLiteral("smb://server2/share"));

    settings.remember(URL::fromString(QStringLiteral("smb://ann:secret@nas.local:445/media")));
    EXPECT_EQ(settings.recents().front(), QStringLiteral("smb://ann@nas.local:445/media"));
    EXPECT_FALSE(defaults().stringArray(QStringLiteral("recentServers"))->join(QString()).contains(QStringLiteral("secret")));

    settings.clearRecents();
    EXPECT_TRUE(settings.recents().isEmpty());
    EXPECT_FALSE(defaults().contains(QStringLiteral("recentServers")));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(ServerConnectionSettingsTest, RecentsSkipEmptyAndUnreadableEntries)
{
    defaults().set(QStringLiteral("recentServers"),
                   QVariantList{QStringLiteral("smb://a/x"), QString(), 42, QStringLiteral("smb://b/y")});
    ServerConnectionSettings settings(prefs);
    EXPECT_EQ(settings.recents(), (QStringList{QStringLiteral("smb://a/x"), QStringLiteral("smb://b/y")}));
    defaults().setString(QStringLiteral("recentServers"), QStringLiteral("smb://a/x"));
    EXPECT_TRUE(settings.recents().isEmpty());
}

namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// 2001-01-01 00:00:00 UTC.
const TimePoint reference = TimePoint(978307200s);

class FrecencyTest : public ::testing::Test {
protected:
    Frecency make() { return Frecency(defaults, [this] { return now; }); }

    QJsonObject stored() const
    {
        return QJsonDocument::fromJson(defaults.data(QStringLiteral("frecency.v1")).value_or(QByteArray())).object();
    }
    void store(const QJsonObject& object)
    {
        defaults.setData(QStringLiteral("frecency.v1"), QJsonDocument(object).toJson());
    }
    static QJsonObject visit(double count, double last)
    {
        return QJsonObject{{QStringLiteral("count"), count}, {QStringLiteral("last"), last}};
    }
    static QStringList paths(const std::vector<URL>& urls)
    {
        QStringList out;
        for (const URL& url : urls)
            out.append(QString::fromStdString(url.path()));
        return out;
    }

    TempTree tree;
    UserDefaults defaults{QString::fromStdString(tree.path("ranking"))};
    TimePoint now = reference + 1000s + 500ms;
};

} // namespace

TEST_F(FrecencyTest, FirstVisitStoresCountAndTimeSince2001)
{
    Frecency ranking = make();
    EXPECT_TRUE(ranking.ranked().empty());
    ranking.record(URL::fileURL("/home/ann/x", true));
    EXPECT_EQ(stored(), (QJsonObject{{QStringLiteral("/home/ann/x"), visit(1, 1000.5)}}));
    EXPECT_EQ(Frecency::referenceSeconds(reference), 0);
    const auto ranked = ranking.ranked();
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_EQ(ranked[0], URL::fileURL("/home/ann/x", true));
    EXPECT_TRUE(ranked[0].hasDirectoryPath());
}

TEST_F(FrecencyTest, WeightsHaveStrictBounds)
{
    const std::pair<double, double> cases[] = {{-5, 4},       {0, 4},          {3599.9, 4},   {3600, 2},
                                               {86399.9, 2},  {86400, 0.5},    {604799, 0.5}, {604800, 0.25},
                                               {1e9, 0.25}};
    for (const auto& [age, weight] : cases)
        EXPECT_EQ(Frecency::weight(age), weight) << age;
}

TEST_F(FrecencyTest, RecentVisitsOutrankManyOldOnes)
{
    Frecency ranking = make();
    const TimePoint start = now;
    for (int i = 0; i < 10; ++i)
        ranking.record(URL::fileURL("/ten-days-ago", true));
    now = start + 240h - 2h;
    for (int i = 0; i < 3; ++i)
        ranking.record(URL::fileURL("/two-hours-ago", true));
    now = start + 240h - 1min;
    for (int i = 0; i < 2; ++i)
        ranking.record(URL::fileURL("/a-minute-ago", true));
    now = start + 240h;
    // Scores 8, 6 and 2.5.
    EXPECT_EQ(paths(ranking.ranked()),
              (QStringList{QStringLiteral("/a-minute-ago"), QStringLiteral("/two-hours-ago"), QStringLiteral("/ten-days-ago")}));
    // A clock set back makes every visit recent.
    now = start - 24h;
    EXPECT_EQ(paths(ranking.ranked()).front(), QStringLiteral("/ten-days-ago"));
}

TEST_F(FrecencyTest, OneFolderUnderTwoSpellings)
{
    Frecency ranking = make();
    ranking.record(URL::fileURL("/Users/a/x/./y/../z/", true));
    ranking.record(URL::fileURL("/Users/a/x/z"));
    EXPECT_EQ(stored(), (QJsonObject{{QStringLiteral("/Users/a/x/z"), visit(2, 1000.5)}}));
    ranking.forget(URL::fileURL("/Users/a/x/y/../z"));
    EXPECT_TRUE(ranking.ranked().empty());
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(FrecencyTest, CutsFromOverSixHundredToFiveHundred)
{
    for (int seeded : {599, 600}) {
        SCOPED_TRACE(seeded);
        QJsonObject object;
        // Counts 2 and up score at least 8, so the new folder (score 4) is the first to go.
        for (int i = 0; i < seeded; ++i)
            object.insert(QStringLiteral("/f%1").arg(i), visit(i + 2, 1000));
        store(object);
        Frecency ranking = make();
        ranking.record(URL::fileURL("/new", true));
        const QJsonObject after = stored();
        if (seeded == 599) {
            EXPECT_EQ(after.size(), 600);
            EXPECT_TRUE(after.contains(QStringLiteral("/new")));
        } else {
            EXPECT_EQ(after.size(), 500);
            EXPECT_FALSE(after.contains(QStringLiteral("/new")));
            EXPECT_TRUE(after.contains(QStringLiteral("/f599")));
            EXPECT_TRUE(after.contains(QStringLiteral("/f100")));
            EXPECT_FALSE(after.contains(QStringLiteral("/f99")));
            EXPECT_EQ(ranking.ranked().size(), 500u);
        }
    }
}

TEST_F(FrecencyTest, ABadEntryCostsOnlyItself)
{
    store(QJsonObject{{QStringLiteral("/a"), visit(1, 0)},
                      {QStringLiteral("/b"), QJsonObject{{QStringLiteral("count"), 1}}},
                      {QStringLiteral("/c"), 5},
                      {QStringLiteral("/d"), QJsonObject{{QStringLiteral("count"), QStringLiteral("x")}, {QStringLiteral("last"), 1}}},
                      {QString(), visit(50, 1000)}});
    Frecency ranking = make();
    EXPECT_EQ(paths(ranking.ranked()), QStringList{QStringLiteral("/a")}) << "an empty path is never listed";
    ranking.record(URL::fileURL("/e", true));
    const QJsonObject after = stored();
    EXPECT_TRUE(after.contains(QStringLiteral("/a")));
    EXPECT_TRUE(after.contains(QStringLiteral("/e")));
    EXPECT_FALSE(after.contains(QStringLiteral("/b")));
}

TEST_F(FrecencyTest, UnreadableValueIsKeptUntilTheNextVisit)
{
    defaults.setData(QStringLiteral("frecency.v1"), QByteArray("not json"));
    Frecency ranking = make();
    EXPECT_TRUE(ranking.ranked().empty());
    ranking.forget(URL::fileURL("/never", true));
    EXPECT_EQ(defaults.data(QStringLiteral("frecency.v1")), QByteArray("not json"));
    ranking.record(URL::fileURL("/x", true));
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(FrecencyTest, ForgettingAnUnknownFolderWritesNothing)
{
    Frecency ranking = make();
    ranking.forget(URL::fileURL("/never", true));
    EXPECT_FALSE(QFile::exists(UserDefaults::fileForDomain(QString::fromStdString(tree.path("ranking")))));
}

TEST_F(FrecencyTest, APathThatIsNotUTF8IsNotRanked)
{
    Frecency ranking = make();
    ranking.record(URL::fileURL("/home/caf\xE9", true));
    EXPECT_TRUE(ranking.ranked().empty());
    EXPECT_FALSE(defaults.contains(QStringLiteral("frecency.v1")));
}

namespace {

// Points HOME at a temporary folder for one test.
class HomeFolder {
public:
    explicit HomeFolder(const std::string& path) : m_old(qgetenv("HOME")) { qputenv("HOME", QByteArray::fromStdString(path)); }
    ~HomeFolder() { qputenv("HOME", m_old); }

private:
    QByteArray m_old;
};

} // namespace

TEST(Privacy, EveryFolderIsAccessibleOnLinux)
{
    EXPECT_TRUE(Privacy::hasFullDiskAccess());
    Privacy::refresh();
    EXPECT_TRUE(Privacy::hasFullDiskAccess());
    EXPECT_FALSE(Privacy::settingsURL());
    const std::string home = vf::Account::homeFolder();
    EXPECT_FALSE(Privacy::measuringWouldPrompt(URL::fileURL(home + "/Pictures", true), URL::fileURL(home, true)));
    EXPECT_FALSE(Privacy::measuringWouldPrompt(URL::fileURL("/media/ann/disk", true), URL::fileURL(home, true)));
}

TEST(Privacy, RecordsTheRootOfABrowsedFolderOnce)
{
    TempTree tree;
    HomeFolder homeFolder(tree.path("ann"));
    const std::string home = tree.path("ann");
    const QString downloads = QString::fromStdString(home + "/Downloads");

    EXPECT_FALSE(Privacy::isKnownAccessible(Prefs::shared().defaults(), downloads));
    EXPECT_TRUE(Privacy::markAccessible(Prefs::shared().defaults(), URL::fileURL(home + "/Downloads/sub/deeper", true)));
    EXPECT_TRUE(Privacy::isKnownAccessible(Prefs::shared().defaults(), downloads));
    EXPECT_FALSE(Privacy::isKnownAccessible(Prefs::shared().defaults(), downloads + QStringLiteral("/sub")));
    EXPECT_FALSE(Privacy::markAccessible(Prefs::shared().defaults(), URL::fileURL(home + "/Downloads", true)));

    const struct {
        std::string path;
        bool added;
    } cases[] = {
        {home + "/Pictures/x", false},
        {home + "/Desktopper", false},
        {home, false},
        {"/media/ann/disk", false},
        {home + "/Documents/../Downloads/y", false},
        {home + "/Pictures/../Desktop/a", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Privacy::markAccessible(Prefs::shared().defaults(), URL::fileURL(c.path, true)), c.added) << c.path;

    const QStringList roots = Prefs::shared().defaults().stringArray(QLatin1String(Privacy::accessibleKey)).value();
    EXPECT_TRUE(roots.contains(downloads));
    EXPECT_TRUE(roots.contains(QString::fromStdString(home + "/Desktop")));
    EXPECT_FALSE(roots.contains(QString::fromStdString(home + "/Pictures")));
    EXPECT_EQ(roots.filter(QString::fromStdString(home)).size(), 2);
}
