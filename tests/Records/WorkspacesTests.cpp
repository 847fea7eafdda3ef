#include "Records/Workspaces.h"

#include "Platform/Account.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Support/Format.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vf {
namespace {

Workspace named(const QString& name, std::vector<QStringList> tabs = {{QStringLiteral("/tmp")}})
{
    Workspace workspace;
    workspace.name = name;
    workspace.tabs = std::move(tabs);
    return workspace;
}

QStringList namesOf(const std::vector<Workspace>& workspaces)
{
    QStringList names;
    for (const Workspace& workspace : workspaces)
        names.push_back(workspace.name);
    return names;
}

// A store over defaults of the test's own, counting what it posts.
class WorkspacesTest : public ::testing::Test {
protected:
    WorkspacesTest()
    {
        prefs.notifications().observe(QLatin1String(Workspaces::workspacesChanged), &receiver,
                                      [this](const Notification&) { ++posts; });
    }

    QByteArray stored() const { return defaults->data(Workspaces::defaultsKey).value_or(QByteArray()); }
    // The names in the stored array, in its order; "?" for an element without one.
    QStringList storedNames() const
    {
        QStringList names;
        for (const QJsonValue& element : QJsonDocument::fromJson(stored()).array())
            names.push_back(element.toObject().value(QLatin1String("name")).toString(QStringLiteral("?")));
        return names;
    }

    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    Workspaces workspaces {prefs};
    QObject receiver;
    int posts = 0;
};

TEST_F(WorkspacesTest, TheListIsStoredSortedByNameWithNumbersByValueAndCaseIgnored)
{
    const struct {
        QStringList saved;
        QStringList expected;
    } cases[] = {
        {{"Beta", "Alpha 10", "alpha 2"}, {"alpha 2", "Alpha 10", "Beta"}},
        {{"b", "A", "a"}, {"A", "a", "b"}},   // equal names keep their order
        {{"File 100", "file 9", "File 10"}, {"file 9", "File 10", "File 100"}},
    };
    for (const auto& row : cases) {
        workspaces.setAll({});
        posts = 0;
        for (const QString& name : row.saved)
            workspaces.save(named(name));
        EXPECT_EQ(storedNames(), row.expected) << row.saved.join(',').toStdString();
        EXPECT_EQ(namesOf(workspaces.all()), row.expected);
        EXPECT_EQ(posts, row.saved.size()) << "one notification per write";
    }
}

TEST_F(WorkspacesTest, EveryWritePostsAlsoWhenNothingChanged)
{
    workspaces.save(named("Work"));
    posts = 0;
    workspaces.deleteWorkspace(QStringLiteral("Nothing of that name"));
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(storedNames(), QStringList {"Work"});
    workspaces.setAll({});
    EXPECT_EQ(stored(), QByteArray("[]"));
}

TEST_F(WorkspacesTest, NamedFindsTheExactNameFirstThenIgnoresCase)
{
    workspaces.save(named("Work"));
    ASSERT_TRUE(workspaces.named("work"));
    EXPECT_EQ(workspaces.named("work")->name, "Work");
    EXPECT_FALSE(workspaces.named("work ")) << "the name is not trimmed";
    workspaces.save(named("work"));
    EXPECT_EQ(workspaces.named("work")->name, "work");
    EXPECT_EQ(workspaces.named("WORK")->name, "Work") << "the first ignoring case, in stored order";
    // Simple case folding only: "ß" is not "SS" here.
    workspaces.save(named("Straße"));
    EXPECT_FALSE(workspaces.named("STRASSE"));
}

TEST_F(WorkspacesTest, SavingReplacesOnlyTheSameNameExactly)
{
    workspaces.save(named("Work", {{"/a"}}));
    workspaces.save(named("Work", {{"/b"}, {"/c"}}));
    workspaces.save(named("WORK", {{"/d"}}));
    const std::vector<Workspace> all = workspaces.all();
    ASSERT_EQ(namesOf(all), (QStringList {"Work", "WORK"}));
    EXPECT_EQ(all[0].tabs, (std::vector<QStringList> {{"/b"}, {"/c"}}));
}

TEST_F(WorkspacesTest, RenamingTrimsRefusesANameInUseAndAcceptsAChangeOfCase)
{
    using Result = Workspaces::RenameResult;
    const struct {
        const char* from;
        const char* to;
        Result result;
        QStringList stored;
    } cases[] = {
        {"Work", "  Home \n", Result::renamed, {"Home", "Photos"}},
        {"Work", "WORK", Result::renamed, {"Photos", "WORK"}},
        {"Work", "photos", Result::nameInUse, {"Photos", "Work"}},
        {"Work", "   ", Result::notRenamed, {"Photos", "Work"}},
        {"work", "Home", Result::notRenamed, {"Photos", "Work"}},   // the old name is exact
    };
    for (const auto& row : cases) {
        workspaces.setAll({named("Work", {{"/w"}}), named("Photos")});
        EXPECT_EQ(workspaces.rename(row.from, row.to), row.result) << row.from << " → " << row.to;
        EXPECT_EQ(storedNames(), row.stored) << row.from << " → " << row.to;
    }
    workspaces.setAll({named("Work", {{"/w"}}), named("Photos")});
    workspaces.rename("Work", "Home");
    EXPECT_EQ(workspaces.named("Home")->tabs, std::vector<QStringList> {{"/w"}}) << "the rest stays";
}

TEST_F(WorkspacesTest, ABadRecordIsSkippedAndItsBytesAreKeptByTheNextWrite)
{
    const QByteArray bad = R"({"name":"Broken","tabs":[[1, 2]],  "extra":  "x\"]},["})";
    defaults->setData(Workspaces::defaultsKey,
                      R"([{"name":"Work","tabs":[["/w"]]}, )" + bad + R"( ,{"name":"Alpha","tabs":[]}])");
    EXPECT_EQ(namesOf(workspaces.all()), (QStringList {"Work", "Alpha"}));

    workspaces.save(named("Beta"));
    const QByteArray now = stored();
    EXPECT_TRUE(now.contains(bad)) << now.toStdString();
    EXPECT_EQ(storedNames(), (QStringList {"Alpha", "Beta", "Work", "Broken"}));
    EXPECT_EQ(namesOf(workspaces.all()), (QStringList {"Alpha", "Beta", "Work"}));
    workspaces.deleteWorkspace("Work");
    EXPECT_TRUE(stored().contains(bad)) << "kept through every write";
    EXPECT_FALSE(defaults->contains(Workspaces::unreadableKey));
}

TEST_F(WorkspacesTest, AValueThatIsNoListIsKeptAsideBeforeItIsReplaced)
{
    const QVariant values[] = {QVariant(QByteArray("{\"name\":\"Work\"")), QVariant(QStringLiteral("text")),
                               QVariant(QByteArray("{\"name\":\"Work\",\"tabs\":[]}"))};
    for (const QVariant& value : values) {
        defaults->remove(Workspaces::unreadableKey);
        defaults->set(Workspaces::defaultsKey, value);
        EXPECT_TRUE(workspaces.all().empty());
        EXPECT_EQ(defaults->object(Workspaces::defaultsKey), value) << "reading changes nothing";
        workspaces.save(named("Home"));
        EXPECT_EQ(defaults->object(Workspaces::unreadableKey), value);
        EXPECT_EQ(namesOf(workspaces.all()), QStringList {"Home"});
    }
}

TEST_F(WorkspacesTest, AnUnreadableValueIsSetAsideUnderAFreeKeyAndNamed)
{
    EXPECT_EQ(workspaces.setUnreadableAside(), std::nullopt) << "nothing stored";
    workspaces.save(named("Home"));
    const QVariant good = defaults->object(Workspaces::defaultsKey);
    EXPECT_EQ(workspaces.setUnreadableAside(), std::nullopt) << "a list that reads stays";
    EXPECT_EQ(defaults->object(Workspaces::defaultsKey), good);

    const struct {
        QVariant value;
        const char* key;
    } cases[] = {
        {QVariant(QByteArray("[{\"name\":\"Work\",")), "workspaces.unreadable"},
        {QVariant(QStringLiteral("text")), "workspaces.unreadable-2"},
        {QVariant(QByteArray("{\"name\":\"Work\",\"tabs\":[]}")), "workspaces.unreadable-3"},
    };
    for (const auto& c : cases) {
        defaults->set(Workspaces::defaultsKey, c.value);
        const int before = posts;
        EXPECT_EQ(workspaces.setUnreadableAside(), QString::fromLatin1(c.key));
        EXPECT_EQ(posts, before + 1) << "the menus read the list again";
        EXPECT_EQ(defaults->object(QString::fromLatin1(c.key)), c.value);
        EXPECT_FALSE(defaults->contains(Workspaces::defaultsKey));
        EXPECT_EQ(workspaces.setUnreadableAside(), std::nullopt) << "once";
    }
    EXPECT_EQ(defaults->object(Workspaces::unreadableKey), cases[0].value) << "an earlier one is never written over";
    workspaces.save(named("Home"));
    defaults->set(Workspaces::defaultsKey, QVariant(QStringLiteral("again")));
    workspaces.save(named("Work"));
    EXPECT_EQ(defaults->object(QStringLiteral("workspaces.unreadable-4")), QVariant(QStringLiteral("again")));
    EXPECT_EQ(defaults->object(Workspaces::unreadableKey), cases[0].value);
}

TEST_F(WorkspacesTest, APathThatIsNotUTF8ComesBackUnchanged)
{
    // How stored paths hold bytes that are not UTF-8: each such byte as a lone surrogate.
    const QString odd = QStringLiteral("/tmp/caf") + QChar(char16_t(0xDCE9)) + QChar(char16_t(0xDCFF));
    Workspace workspace = named("Odd", {{odd, "/tmp"}});
    workspace.shares = std::map<QString, QString> {{odd, QStringLiteral("smb://nas/share")}};
    workspaces.save(workspace);
    const std::optional<Workspace> back = workspaces.named("Odd");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tabs, workspace.tabs);
    EXPECT_EQ(back->shares, workspace.shares);
}

TEST_F(WorkspacesTest, TheTooltipNamesEachTabsFoldersAndWhenItWasSaved)
{
    Workspaces::Names names;
    names.serverAt = [](const QString& path) -> std::optional<QString> {
        if (path == "/copies/1")
            return QStringLiteral("build box");
        return std::nullopt;
    };
    const Workspaces withServers {prefs, names};
    const QDateTime saved = QDateTime::currentDateTimeUtc().addDays(-3);
    const struct {
        std::vector<QStringList> tabs;
        std::optional<QDateTime> saved;
        QString expected;
    } cases[] = {
        {{{"/home/a/Projects", "/home/a/Desktop"}, {"/home/a"}}, saved,
         "Projects  |  Desktop\na\nSaved " + Format::date(saved)},
        {{{"/home/a/Projects", "", "/"}, {""}}, std::nullopt, "Projects  |  /\n"},
        {{{"/copies/1", "/copies/1/docs"}}, std::nullopt, "build box  |  docs"},
    };
    for (const auto& row : cases) {
        Workspace workspace = named("W", row.tabs);
        workspace.saved = row.saved;
        EXPECT_EQ(withServers.help(workspace), row.expected);
    }
}

TEST_F(WorkspacesTest, TheSummaryCountsTabsAndSaysDualPane)
{
    const struct {
        std::vector<QStringList> tabs;
        const char* expected;
    } cases[] = {
        {{{"/a"}, {"/b", "/c"}, {"/d"}}, "3 tabs · Dual Pane"},
        {{{"/a"}}, "1 tab"},
        {std::vector<QStringList>(12, QStringList {"/a"}), "12 tabs"},
        {{}, "0 tabs"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(Workspaces::summary(named("W", row.tabs)), QString::fromUtf8(row.expected));
}

TEST_F(WorkspacesTest, TheFolderListShowsFiveTildePathsThenHowManyMore)
{
    const QString home = QString::fromStdString(Account::homeFolder());
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back(home + "/f" + QString::number(i));
    const struct {
        QStringList paths;
        QString expected;
    } cases[] = {
        {seven, "~/f1\n~/f2\n~/f3\n~/f4\n~/f5\nand 2 more"},
        {{home, "", "/srv/x"}, "~\n/srv/x"},
        {{"/srv/1", "/srv/2", "/srv/3", "/srv/4", "/srv/5", "/srv/6"}, "/srv/1\n/srv/2\n/srv/3\n/srv/4\n/srv/5\nand 1 more"},
        {{}, ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(workspaces.list(row.paths), row.expected);
}

} // namespace
} // namespace vf
