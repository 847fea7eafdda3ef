/*
 * Checks which notice a folder gets and what its button does. The fixture fills fake container and
 * server stores and an archive lookup, and its over() passes them with a folder path to
 * FolderNotice::over, which returns the notice of the first owner that knows the folder, or
 * nothing. An extra predicate on the server id turns a server's usual notice into one about a lost
 * connection. The Trash test needs no fixture: it gives lists of Trash contents and the shown
 * folder to FolderNotice::otherTrashes.
 */
#include "Window/FolderNotice.h"

#include "TestSupport/FakeCopyStores.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Action = FolderNotice::Action;

URL dir(const char* path)
{
    return URL::fileURL(path, true);
}

// Every owner claims /c/box/…: the engine folder, a container and an archive; servers have
// their copies under /s, one top folder per server id.
class FolderNoticeOwners : public ::testing::Test {
protected:
    void SetUp() override
    {
        // /c/box is registered as an engine folder and as a container, and the archive lookup
        // below claims it too. Asking the owners in another order would therefore give a different
        // notice and fail the test.
        containers.engines["/c/box"] = QStringLiteral("Podman");
        containers.containers["/c/box"] = test::namedSource(QStringLiteral("web"), QStringLiteral("Podman"));
        containers.containers["/c/web"] = test::namedSource(QStringLiteral("web"), QStringLiteral("Podman"));
        // The servers are const members, so they are built before SetUp runs. Their ids are the
        // folder names under /s in the cases below.
        servers.save(sftp);
        servers.save(s3);
        archives = [](const URL& url) -> std::optional<ArchiveCache::Containing> {
            for (const char* top : {"/c/box", "/a/1234/contents"}) {
                // A folder at or below either top gives the same pair: the archive's own URL and
                // the top of its copy. For example, /a/1234/contents/2024/june gives
                // /home/me/photos.zip and /a/1234/contents.
                if (test::isWithin(url, dir(top)))
                    return ArchiveCache::Containing {URL::fileURL("/home/me/photos.zip"), dir(top)};
            }
            return std::nullopt;
        };
    }

    // Leaves out the lost-connection predicate, so folders of a server get the ordinary notice
    // with Disconnect.
    std::optional<FolderNotice> over(const char* path) const
    {
        return FolderNotice::over(dir(path), containers, *servers.store, archives);
    }

    test::FakeContainerCopies containers;
    test::FakeServerCopies servers {"/s"};
    FolderNotice::ArchiveLookup archives;
    const RemoteServer sftp {QStringLiteral("6A1B0000-0000-4000-8000-000000000001"), RemoteServer::Kind::sftp,
                             QStringLiteral("build box")};
    const RemoteServer s3 {QStringLiteral("7C2D0000-0000-4000-8000-000000000002"), RemoteServer::Kind::s3,
                           QStringLiteral("media")};
};

TEST_F(FolderNoticeOwners, TheFirstOwnerThatKnowsTheFolderDecides)
{
    struct Case {
        const char* folder;
        std::optional<FolderNotice> expected;
    };
    // The engine answers for its own folder but not for what lies below it: /c/box gets the
    // engine's notice, while /c/box/etc falls through to the container "web". The last three rows
    // have no owner. A trailing x makes another folder name, and 6a1b does not match 6A1B, so a
    // server id has to match whole and in the same case.
    const Case cases[] = {
        // The engine folder wins over every other owner that claims it too.
        {"/c/box",
         FolderNotice {QStringLiteral("shippingbox"),
                       QStringLiteral("Containers on Podman. Each opens as a read-only copy of its files."),
                       QStringLiteral("Reload"), Action {Action::Reload {}}}},
        // Below it the container copy answers before the server and the archive.
        {"/c/box/etc",
         FolderNotice {QStringLiteral("shippingbox"),
                       QStringLiteral("Files in “web” on Podman: a read-only copy, read from the container as you browse."),
                       QStringLiteral("Reload"), Action {Action::Reload {}}}},
        {"/s/6A1B0000-0000-4000-8000-000000000001/home",
         FolderNotice {QStringLiteral("server.rack"),
                       QStringLiteral("On “build box” (SFTP), read from the server as you browse. Changes are made on the server."),
                       QStringLiteral("Disconnect"), Action {Action::Disconnect {sftp}}}},
        {"/s/7C2D0000-0000-4000-8000-000000000002",
         FolderNotice {QStringLiteral("externaldrive.connected.to.line.below"),
                       QStringLiteral("On “media” (bucket), read from the server as you browse. Changes are made on the server."),
                       QStringLiteral("Disconnect"), Action {Action::Disconnect {s3}}}},
        // The top of an archive copy and a folder deep inside it name the same archive.
        {"/a/1234/contents",
         FolderNotice {QStringLiteral("archivebox"),
                       QStringLiteral("Inside “photos.zip”, a read-only copy. Copy things out to keep them."),
                       QStringLiteral("Extract All"), Action {Action::Extract {URL::fileURL("/home/me/photos.zip")}}}},
        {"/a/1234/contents/2024/june",
         FolderNotice {QStringLiteral("archivebox"),
                       QStringLiteral("Inside “photos.zip”, a read-only copy. Copy things out to keep them."),
                       QStringLiteral("Extract All"), Action {Action::Extract {URL::fileURL("/home/me/photos.zip")}}}},
        {"/home/me", std::nullopt},
        {"/s/6A1B0000-0000-4000-8000-000000000001x", std::nullopt},
        {"/s/6a1b0000-0000-4000-8000-000000000001", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(over(c.folder), c.expected) << c.folder;
}

// A server whose connection ended by itself says so over every folder of it, with Reconnect; the
// others keep their own notice.
TEST_F(FolderNoticeOwners, ALostServerSaysSoWithReconnect)
{
    // Reports the loss for the sftp server alone, which lets the s3 server show that the predicate
    // is applied per server id.
    const auto lost = [&](const QString& id) { return id == sftp.id; };
    const FolderNotice expected {QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("The connection to “build box” was lost."), QStringLiteral("Reconnect"),
                                 Action {Action::Reconnect {sftp}}};
    // The top folder of the copy and a folder below it must give the same notice, as the loss
    // concerns the whole server.
    for (const char* folder : {"/s/6A1B0000-0000-4000-8000-000000000001", "/s/6A1B0000-0000-4000-8000-000000000001/home"})
        EXPECT_EQ(FolderNotice::over(dir(folder), containers, *servers.store, archives, lost), expected) << folder;
    const std::optional<FolderNotice> other =
        FolderNotice::over(dir("/s/7C2D0000-0000-4000-8000-000000000002"), containers, *servers.store, archives, lost);
    // Stops the test when there is no notice, because the next line dereferences it.
    ASSERT_TRUE(other);
    EXPECT_EQ(other->button, "Disconnect");
    // Both actions carry the same server, so it is the case alone that makes them unequal.
    EXPECT_NE(Action {Action::Reconnect {sftp}}, Action {Action::Disconnect {sftp}});
}

TEST_F(FolderNoticeOwners, ActionsCompareByCaseAndWholePayload)
{
    // The copy keeps the id and changes the name. A comparison by id alone would call the two
    // Disconnect actions equal.
    RemoteServer renamed = sftp;
    renamed.name = QStringLiteral("other");
    EXPECT_NE(Action {Action::Disconnect {sftp}}, Action {Action::Disconnect {renamed}});
    EXPECT_NE(Action {Action::Show {dir("/a")}}, Action {Action::Extract {dir("/a")}});
    EXPECT_NE(Action {Action::Reload {}}, Action {Action::TryAgain {}});
    EXPECT_EQ(Action {Action::Show {dir("/a")}}, Action {Action::Show {dir("/a")}});
}

TEST(FolderNoticeTrashes, OtherDisksTrashPointsAtTheFirstNonEmptyOne)
{
    const URL home = dir("/home/me/.local/share/Trash/files");
    const URL usb = dir("/media/me/USB/.Trash-1000/files");
    const URL backup = dir("/media/me/Backup/.Trash-1000/files");
    const Trash::Contents homeFull {home, QStringLiteral("Home"), 3};
    const Trash::Contents usbEmpty {usb, QStringLiteral("USB"), 0};
    const Trash::Contents usbFull {usb, QStringLiteral("USB"), 2};
    const Trash::Contents usbOne {usb, QStringLiteral("USB"), 1};
    const Trash::Contents backupFull {backup, QStringLiteral("Backup"), 1234};

    // One list of Trashes with the folder on show. An empty text means that no notice is expected,
    // and the button and the showing URL are then not looked at.
    struct Case {
        std::vector<Trash::Contents> trashes;
        URL shown;
        std::optional<QString> text;
        QString button;
        URL showing;
    };
    // A Trash is dropped when it is the shown one or has no items, and what remains picks the
    // sentence. Both odd spellings in the first rows come down to
    // /home/me/.local/share/Trash/files, so nothing remains there. With home shown, an empty USB
    // and a full Backup, one disk remains and gets the single-disk sentence, with 1234 ungrouped.
    // With /elsewhere shown nothing matches, so the three disks are listed in the order given.
    const Case cases[] = {
        // The shown Trash never counts, whichever spelling of its path the pane has.
        {{homeFull}, dir("/home/me/.local/share/Trash/./files"), std::nullopt, {}, {}},
        {{homeFull}, dir("/home/me/.local/share/x/../Trash/files/"), std::nullopt, {}, {}},
        {{homeFull, usbEmpty}, home, std::nullopt, {}, {}},
        {{homeFull, usbFull}, home, QStringLiteral("“USB” has 2 more items in its own Trash."), QStringLiteral("Show “USB”"), usb},
        {{homeFull, usbOne}, home, QStringLiteral("“USB” has 1 more item in its own Trash."), QStringLiteral("Show “USB”"), usb},
        {{homeFull, usbEmpty, backupFull}, home,
         QStringLiteral("“Backup” has 1234 more items in its own Trash."), QStringLiteral("Show “Backup”"), backup},
        // Two or more: the list sentence with grouped counts, the first kept disk on the button.
        {{backupFull, homeFull, usbFull}, usb,
         QStringLiteral("Other disks have items in their own Trash: “Backup” (1,234) and “Home” (3)."),
         QStringLiteral("Show “Backup”"), backup},
        {{usbFull, homeFull, backupFull}, dir("/elsewhere"),
         QStringLiteral("Other disks have items in their own Trash: “USB” (2), “Home” (3), and “Backup” (1,234)."),
         QStringLiteral("Show “USB”"), usb},
    };
    // The expected list sentences use US English conventions, such as the comma in "1,234", so the
    // default locale is fixed before a notice is built instead of being taken from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        const std::optional<FolderNotice> notice = FolderNotice::otherTrashes(c.trashes, c.shown);
        // Checks that both sides agree on whether there is a notice. After this, a present notice
        // guarantees a present expected text, so both can be dereferenced below.
        ASSERT_EQ(notice.has_value(), c.text.has_value()) << c.shown.rawPath();
        if (!notice)
            continue;
        EXPECT_EQ(notice->text.toStdString(), c.text->toStdString());
        EXPECT_EQ(notice->symbol, QStringLiteral("externaldrive"));
        EXPECT_EQ(notice->button, c.button);
        // The button must lead to the disk it names, which is the first one kept: Backup in the
        // list that starts with it, USB in the last row.
        EXPECT_EQ(notice->action, Action {Action::Show {c.showing}});
    }
}

} // namespace
} // namespace vf
