/*
 * Checks how a WorkspacePlan is worked out from a saved workspace, with answers from memory in
 * place of a disk. Facts supplies the two functions the plan asks, one for a folder's presence and
 * one for its server, and logs each question, so the tests can compare both the result and the
 * order of the questions. The helpers pane and waiting build the panes to expect. The static
 * functions place and path are tested by themselves.
 */
#include "Records/WorkspacePlan.h"

#include "Support/DiskOfPath.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Pane = WorkspacePlan::Pane;
using Modes = std::vector<std::vector<qint64>>;
using Shares = std::map<QString, QString>;

const QString share = QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=p");
const QString address = QStringLiteral("smb://nas/p");

// The facts a caller gathered: folders that exist, folders it has no answer for, and folders
// that wait for a remote server. Every lookup is logged.
struct Facts {
    // The tests fill these fields by position: {{}, {"/u", backup}} means nothing present and two
    // folders without an answer.
    QSet<QString> present {};
    QSet<QString> unknown {};
    std::map<QString, QString> servers {};
    QStringList asked {};

    WorkspacePlan plan(const Workspace& workspace)
    {
        return WorkspacePlan(
            workspace,
            [this](const QString& path) -> std::optional<bool> {
                asked.push_back("answer " + path);
                // Tested before present, so having no answer stays distinct from false, which
                // means that the folder is not there.
                if (unknown.contains(path))
                    return std::nullopt;
                return present.contains(path);
            },
            [this](const QString& path) -> std::optional<QString> {
                asked.push_back("server " + path);
                if (const auto found = servers.find(path); found != servers.end())
                    return found->second;
                return std::nullopt;
            });
    }
};

Pane pane(const QString& path, std::optional<qint64> mode = std::nullopt, bool active = false)
{
    return Pane {path, mode, std::nullopt, std::nullopt, active};
}

Pane waiting(Pane pane, std::optional<QString> mountPoint, std::optional<QString> address, std::optional<QString> server)
{
    pane.waiting = WaitingFolder {pane.path, pane.mode, std::move(mountPoint), std::move(address), std::move(server)};
    return pane;
}

TEST(WorkspacePlan, FoldersThatExistOpenAsSaved)
{
    Workspace w {"A", {{"/a", "/b"}, {"/c"}}};
    w.modes = Modes {{1, 2}};
    w.activePanes = std::vector<qint64> {1, 0};
    w.navigation = std::vector<std::vector<SavedNavigation>> {{{}, SavedNavigation {SavedDestination {"recents"}, {}, {}}}};
    w.selectedTab = 1;
    Facts facts {{"/a", "/b", "/c"}};
    WorkspacePlan expected;
    expected.tabs = {{pane("/a", 1), pane("/b", 2, true)}, {pane("/c", std::nullopt, true)}};
    // An empty history that was saved is still a history: this pane gets an empty value, while the
    // pane of the second tab gets none.
    expected.tabs[0][0].navigation = SavedNavigation {};
    expected.tabs[0][1].navigation = w.history(0, 1);
    expected.selectedTab = 1;
    EXPECT_EQ(facts.plan(w), expected);
    EXPECT_EQ(facts.asked, (QStringList {"server /a", "answer /a", "server /b", "answer /b", "server /c", "answer /c"}));
    EXPECT_EQ(WorkspacePlan::withExists(w, [](const QString&) { return true; }), expected);
}

TEST(WorkspacePlan, Cases)
{
    const QString volumes = DiskOfPath::removableRoots().empty() ? QString() : QString::fromStdString(DiskOfPath::removableRoots().front());
    if (volumes.isEmpty())
        GTEST_SKIP() << "no user name, so no removable-media folder";
    const QString backup = volumes + "Backup";

    // No tab is left, so none is selected either, though the workspace had selected tab 0.
    WorkspacePlan allMissing;
    allMissing.missing = {"/gone"};
    WorkspacePlan droppedFirst;
    droppedFirst.tabs = {{pane("/b")}};
    // The selected tab moves from 1 to 0 because the tab before it is gone.
    droppedFirst.selectedTab = 0;
    droppedFirst.missing = {"/gone"};
    WorkspacePlan droppedSelected;
    // When the selected tab itself goes, nothing is selected; the neighbour does not take over.
    droppedSelected.tabs = {{pane("/b")}};
    droppedSelected.missing = {"/gone"};
    WorkspacePlan offline;
    offline.tabs = {{waiting(pane(backup + "/x"), std::nullopt, std::nullopt, std::nullopt)}};
    offline.offline = {backup + "/x"};
    WorkspacePlan onShare;
    onShare.tabs = {{waiting(pane(share + "/a"), share, address, std::nullopt), waiting(pane(share + "/b"), share, address, std::nullopt)}};
    // Two panes on one share give one entry, so a caller sees it once.
    onShare.shares = {{share, address}};
    WorkspacePlan shareThere;
    shareThere.missing = {share + "/a", share + "/b"};
    WorkspacePlan serverWins;
    serverWins.tabs = {{waiting(pane("/srv/a"), std::nullopt, std::nullopt, "Office")}};
    WorkspacePlan unknown;
    // There is no answer for /u. The folder on Backup is not there, but there is no answer for its
    // disk. Both open as saved, since neither doubt makes a folder missing.
    unknown.tabs = {{pane("/u"), pane(backup + "/y")}};
    WorkspacePlan relative;
    relative.tabs = {{pane("/b")}};
    // The empty paths lose their panes without being reported; only the relative one is named as
    // missing.
    relative.missing = {"rel/a"};
    WorkspacePlan threePanes;
    // The third pane is dropped and not reported as missing, even though its folder is there.
    threePanes.tabs = {{pane("/a"), pane("/b")}};

    const struct {
        const char* name;
        std::vector<QStringList> tabs;
        std::optional<qint64> selectedTab;
        Facts facts;
        WorkspacePlan expected;
    } cases[] = {
        {"only folder gone", {{"/gone"}}, 0, {}, allMissing},
        {"a tab before the selected one dropped", {{"/gone"}, {"/b"}}, 1, {{"/b"}}, droppedFirst},
        {"the selected tab dropped", {{"/b"}, {"/gone"}}, 1, {{"/b"}}, droppedSelected},
        {"gone from a mounted disk", {{backup + "/x"}}, std::nullopt, {{backup}}, [&] {
             WorkspacePlan p;
             p.missing = {backup + "/x"};
             return p;
         }()},
        {"the disk is away", {{backup + "/x"}}, std::nullopt, {}, offline},
        {"the share is not mounted", {{share + "/a", share + "/b"}}, std::nullopt, {}, onShare},
        {"the share is mounted but the folders are gone", {{share + "/a", share + "/b"}}, std::nullopt, {{share}}, shareThere},
        {"a server claims the folder", {{"/srv/a"}}, std::nullopt, {{}, {}, {{"/srv/a", "Office"}}}, serverWins},
        {"no answer for a folder or its place", {{"/u", backup + "/y"}}, std::nullopt, {{}, {"/u", backup}}, unknown},
        {"relative and empty paths", {{"rel/a", ""}, {"", "/b"}}, std::nullopt, {{"/b"}}, relative},
        {"three panes", {{"/a", "/b", "/c"}}, std::nullopt, {{"/a", "/b", "/c"}}, threePanes},
    };
    // A copy, because plan writes to the log in Facts and the cases are const.
    for (auto c : cases) {
        Workspace w {"A", c.tabs};
        w.selectedTab = c.selectedTab;
        // No pane lies on the second share, so it must not appear in the plan's shares.
        w.shares = Shares {{share, address}, {share + "-other", "smb://nas/q"}};
        EXPECT_EQ(c.facts.plan(w), c.expected) << c.name;
    }
}

TEST(WorkspacePlan, AsksForThePlaceOnlyOfFoldersThatAreNotThere)
{
    Workspace w {"A", {{share + "/a", "/b"}, {"/srv/c", "rel"}}};
    w.shares = Shares {{share, address}};
    Facts facts {{"/b"}, {}, {{"/srv/c", "Office"}}};
    facts.plan(w);
    // The folder /b is there, so no question about its place follows. The folder with a server is
    // not looked up once the server is known, and the relative path is not asked about at all.
    EXPECT_EQ(facts.asked, (QStringList {"server " + share + "/a", "answer " + share + "/a", "answer " + share, "server /b",
                                         "answer /b", "server /srv/c"}));
}

TEST(WorkspacePlan, ThePlaceOfAFolder)
{
    Workspace w {"A", {}};
    w.shares = Shares {{"/net/a", "smb://a"}, {"/net/a/b", "smb://b"}};
    EXPECT_EQ(WorkspacePlan::place("/net/a/b/c", w), "/net/a/b");
    // A match has to end at a path separator, so /net/a/b does not hold /net/a/bc and the shorter
    // share is taken. Where both hold a path, as in the line above, the longer one wins.
    EXPECT_EQ(WorkspacePlan::place("/net/a/bc", w), "/net/a");
    EXPECT_EQ(WorkspacePlan::place("/home/ann", w), std::nullopt);
    for (const std::string& root : DiskOfPath::removableRoots()) {
        const QString volumes = QString::fromStdString(root);
        EXPECT_EQ(WorkspacePlan::place(volumes + "Stick/photos/2024", w), volumes + "Stick");
        EXPECT_EQ(WorkspacePlan::place(volumes + "Stick", w), volumes + "Stick");
        EXPECT_EQ(WorkspacePlan::place(volumes, w), std::nullopt);
    }
}

TEST(WorkspacePlan, MovesAPathToAnotherMountPoint)
{
    // Whole path components are matched, so /media/Shared stays as it is. A slash at the end of
    // the new mount point is not doubled, and moving the mount point itself to "/" gives "/", not
    // an empty path.
    const struct {
        const char* path;
        const char* from;
        const char* to;
        const char* expected;
    } cases[] = {
        {"/media/Share/a", "/media/Share", "/media/Share-1", "/media/Share-1/a"},
        {"/media/Share", "/media/Share", "/media/Share-1", "/media/Share-1"},
        {"/media/Share/a", "/media/Share", "/media/Share-1/", "/media/Share-1/a"},
        {"/media/Share/a/b", "/media/Share", "/run/user/1000/gvfs/x", "/run/user/1000/gvfs/x/a/b"},
        {"/media/Shared", "/media/Share", "/media/Share-1", "/media/Shared"},
        {"/other/a", "/media/Share", "/media/Share-1", "/other/a"},
        {"/media/Share", "/media/Share", "/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspacePlan::path(c.path, c.from, c.to), c.expected) << c.path << " " << c.to;
}

} // namespace
} // namespace vf
