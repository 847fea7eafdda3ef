/*
 * Drives the connect sheet through its own fields, buttons and keys, and checks what it asks of
 * the mounting and connecting layers beneath it. Those layers are replaced by small coroutines
 * that either log the request and wait for cancellation, ask for a login, or fail with a chosen
 * message. Settings and saved servers live in a temporary tree, and a test fills them in before it
 * builds the sheet, because the sheet takes its kind and lists from them. Attempts run as
 * coroutines on the event loop, so their results are polled with waitUntil, while checks made
 * right after a click cover what the sheet does at once.
 */
#include "Prefs/Prefs.h"
#include "Remote/RemoteError.h"
#include "Prefs/ServerConnectionSettings.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScreenshotFolder.h"
#include "TestSupport/TempTree.h"
#include "Support/OwnThread.h"
#include "WindowSheets/ConnectToServerController.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/SharePasswordDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vf {
namespace {

using test::waitUntil;

// A mounter that records the addresses it is asked for and never answers until cancelled.
struct RecordingMounter {
    // Shared with the lambda that mounter() returns, so the test reads the same list the lambda
    // writes to, even if the mounter outlives a copy of this struct.
    std::shared_ptr<std::vector<QUrl>> asked = std::make_shared<std::vector<QUrl>>();
    ServerMounter mounter() const
    {
        // The lambda is no coroutine itself: it logs the address and hands over to a static one.
        // Captures live in the closure and not in a coroutine's frame, whereas wait() takes the
        // request by value and so keeps it alive for as long as it is suspended.
        return ServerMounter {[asked = asked](QUrl url, std::shared_ptr<ServerConnection::Request> request) {
            asked->push_back(url);
            return wait(std::move(request));
        }};
    }
    static QCoro::Task<std::optional<ServerConnection::Outcome>> wait(std::shared_ptr<ServerConnection::Request> request)
    {
        // Held jointly by this frame and the cancel callback, so either may go first.
        auto shot = std::make_shared<OneShot<std::optional<ServerConnection::Outcome>>>();
        // Kept in a named local so that it lives across the co_await below; a discarded result
        // would be destroyed before the wait began. The nullopt says that the attempt ended
        // without a mount and without an error.
        const auto registration = request->token().onCancel([shot] { shot->answer(std::nullopt); });
        co_return co_await OneShot<std::optional<ServerConnection::Outcome>>::wait(shot);
    }
};

// A connector that records the records it is asked to connect and waits until cancelled.
struct RecordingConnector {
    std::shared_ptr<std::vector<RemoteServer>> asked = std::make_shared<std::vector<RemoteServer>>();
    RemoteConnector connector() const
    {
        // The whole record is copied into the log before the wait starts, so a test can look at
        // id, name, host and port while the attempt is still running. The password argument is
        // ignored.
        return {[asked = asked](RemoteServer server, std::optional<QString>, CancelToken token) {
            asked->push_back(server);
            return hold(std::move(token));
        }};
    }
    // Never returns a backend: the bool only wakes the coroutine, which then ends by throwing
    // Cancelled. That sets it apart from the mounter above, which reports a cancelled attempt by
    // returning nullopt.
    static QCoro::Task<std::shared_ptr<RemoteBackend>> hold(CancelToken token)
    {
        auto shot = std::make_shared<OneShot<bool>>();
        const auto registration = token.onCancel([shot] { shot->answer(true); });
        co_await OneShot<bool>::wait(shot);
        throw Cancelled();
    }
};

// A share that wants a login: it asks until the password is "right", then mounts at `mountPoint`;
// giving up ends the attempt with nothing.
struct LoginMounter {
    // Every login given, refused ones included, in the order they came. An entry is added before
    // its password is judged, so "wrong" followed by "right" leaves two; giving up adds none.
    std::shared_ptr<std::vector<ServerConnection::Login>> answers = std::make_shared<std::vector<ServerConnection::Login>>();
    URL mountPoint;
    ServerMounter mounter() const
    {
        return ServerMounter {[answers = answers, at = mountPoint](QUrl, std::shared_ptr<ServerConnection::Request> request) {
            return login(std::move(request), answers, at);
        }};
    }
    static QCoro::Task<std::optional<ServerConnection::Outcome>> login(
        std::shared_ptr<ServerConnection::Request> request,
        std::shared_ptr<std::vector<ServerConnection::Login>> answers, URL at)
    {
        // The first question goes out with again = false and each later one with true, which is
        // how the dialog can tell a first request from a refused password.
        for (bool again = false;; again = true) {
            ServerConnection::LoginQuestion question;
            question.message = QStringLiteral("Password required for share media on nas");
            question.needsUser = true;
            question.again = again;
            // Copies the request and the question, so the callable depends on nothing in this
            // frame.
            auto asking = [request, question] { return request->ask(question); };
            // ask() returns the login itself and not a task, so it cannot be awaited directly. It
            // is passed as a callable to OwnThread::run, and the coroutine is suspended until the
            // answer is there.
            std::optional<ServerConnection::Login> login = co_await OwnThread::run(std::move(asking));
            if (!login)
                co_return std::nullopt;
            answers->push_back(*login);
            if (login->password == QLatin1String("right"))
                co_return ServerConnection::Outcome(at);
        }
    }
};

// Members are initialized in the order they are declared, and most initializers read one above
// them: the suite path needs the tree, prefs needs the suite, the mount session needs the
// recording mounter and the remote layer needs the connector. Moving one up past what it reads
// would use it before it is built.
class ConnectSheetTest : public ::testing::Test {
protected:
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    ServerConnectionSettings settings {prefs};
    RecordingMounter mounting;
    ServerMountSession mounts {mounting.mounter()};
    RecordingConnector connecting;
    test::RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"), connecting.connector()};

    // Set the kind, the recent shares and the saved servers before calling this, since tests read
    // the filled fields straight from the new sheet. Passing a record opens the sheet to edit it.
    // The hosts are captured by value because the sheet may ask for them after this function has
    // returned.
    std::unique_ptr<ConnectToServerController> sheet(std::optional<RemoteServer> editing = std::nullopt,
                                                     QStringList hosts = {})
    {
        auto made = std::make_unique<ConnectToServerController>(
            editing, settings, mounts, remote.services.connections(),
            [hosts] { return given(hosts); });
        return made;
    }
    static QCoro::Task<QStringList> given(QStringList hosts) { co_return hosts; }
    static void type(ConnectToServerController& controller, const QString& address)
    {
        // Changes only the text in the edit field; it adds no item, so the counts of list entries
        // checked elsewhere are not disturbed.
        controller.address()->setEditText(address);
    }
    static QString shownMessage(const ConnectToServerController& controller)
    {
        // Tests isHidden() and not isVisible(): many tests never show the sheet, and a child of a
        // window that is not shown counts as invisible even when its own message is switched on.
        return controller.message()->isHidden() ? QString() : controller.message()->text();
    }
};

TEST_F(ConnectSheetTest, ShareAddressesAreCheckedBeforeAnyMount)
{
    struct Case {
        const char* typed;
        const char* mounted;  // what the mounter is asked for, or empty
        const char* message;  // the sentence shown, or empty
    };
    const std::vector<Case> cases {
        {"", "", "Type a server address, like smb://server/share."},
        {"fileserver/media", "smb://fileserver/media", ""},
        {"ftp://host", "", "VellFiles connects to SMB, AFP, NFS and WebDAV (https://) servers, not “ftp://”."},
    };
    // The kind is stored once and every sheet built in the loop picks it up.
    settings.setKind(ServerConnectionSettings::Kind::share);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The log belongs to the fixture and not to the sheet, so an address from the previous
        // case would otherwise be counted here.
        mounting.asked->clear();
        auto controller = sheet();
        type(*controller, QString::fromUtf8(c.typed));
        controller->connectClicked();
        EXPECT_EQ(shownMessage(*controller), QString::fromUtf8(c.message));
        // Looks at the first character, so an empty string means that no mount is expected.
        if (*c.mounted) {
            ASSERT_TRUE(waitUntil([&] { return mounting.asked->size() == 1; }));
            EXPECT_EQ(mounting.asked->front().toString(), QString::fromUtf8(c.mounted));
            EXPECT_TRUE(controller->isBusy());
        } else {
            // A mount may start only after the click has returned, so an empty log right after it
            // would prove nothing. Queued work gets its turn first.
            ASSERT_TRUE(test::drainQueued(2));
            EXPECT_TRUE(mounting.asked->empty());
        }
    }
}

TEST_F(ConnectSheetTest, ConnectTwiceStartsOneAttemptAndEscapeStopsItBeforeItCloses)
{
    settings.setKind(ServerConnectionSettings::Kind::share);
    auto controller = sheet();
    controller->show();
    type(*controller, "nas/share");
    controller->connectClicked();
    controller->connectClicked();
    ASSERT_TRUE(waitUntil([&] { return !mounting.asked->empty(); }));
    // Waiting for the first request is not enough to rule out a second; this gives a second one
    // the chance to arrive before the size is checked.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(mounting.asked->size(), 1u);
    EXPECT_FALSE(controller->connectButton()->isEnabled());

    QTest::keyClick(controller.get(), Qt::Key_Escape);
    // Checked without waiting, so Escape has to end the attempt within the key event, both in the
    // sheet and in the mount session.
    EXPECT_FALSE(controller->isBusy());
    EXPECT_FALSE(mounts.isConnecting());
    EXPECT_TRUE(controller->isVisible()) << "the first Escape only stops the attempt";
    EXPECT_TRUE(controller->connectButton()->isEnabled());
    // The same key now closes the sheet, because no attempt is left to stop.
    QTest::keyClick(controller.get(), Qt::Key_Escape);
    EXPECT_FALSE(controller->isVisible());
}

// While an attempt runs the footer shows a spinning arc beside its labelled buttons: nothing
// that looks like a button without a title.
TEST_F(ConnectSheetTest, WhileConnectingTheFooterShowsASpinnerAndOnlyLabelledButtons)
{
    // The share goes through the recording mounter and SFTP through the recording connector. Both
    // wait until cancelled, so the busy state holds still while the footer is examined.
    for (const auto kind : {ServerConnectionSettings::Kind::share, ServerConnectionSettings::Kind::sftp}) {
        SCOPED_TRACE(int(kind));
        settings.setKind(kind);
        auto controller = sheet();
        controller->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.get()));
        EXPECT_FALSE(controller->busyIndicator()->isVisible());
        type(*controller, "nas/share");
        // A real click on the button, not a call to connectClicked(), so the button's own wiring
        // is covered too.
        QTest::mouseClick(controller->connectButton(), Qt::LeftButton, {},
                          controller->connectButton()->rect().center());
        ASSERT_TRUE(waitUntil([&] { return controller->isBusy(); }));
        EXPECT_TRUE(controller->busyIndicator()->isVisible());
        EXPECT_TRUE(controller->busyIndicator()->isAnimating());
        EXPECT_LE(controller->busyIndicator()->width(), 16);
        // Walks all descendants, not just the footer's, so a stray bar or blank button anywhere in
        // the visible sheet fails the test.
        for (QWidget* shown : controller->findChildren<QWidget*>()) {
            if (!shown->isVisible())
                continue;
            EXPECT_EQ(qobject_cast<QProgressBar*>(shown), nullptr) << "a busy bar reads as a blank button";
            if (auto* button = qobject_cast<QAbstractButton*>(shown)) {
                // An icon alone is enough to pass. The x position is printed because a button with
                // neither text nor icon has nothing else to be recognized by.
                EXPECT_FALSE(button->text().isEmpty() && button->icon().isNull()) << button->geometry().x();
            }
        }
        controller->grab().save(test::screenshotFolder() + QStringLiteral("/vf-connect-busy-%1.png").arg(int(kind)));
        // No widget has the focus when the window is not active, and a key cannot be sent to a
        // null widget, so the sheet itself is the fallback.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : controller.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !controller->isBusy(); }));
        EXPECT_FALSE(controller->busyIndicator()->isVisible());
        EXPECT_FALSE(controller->busyIndicator()->isAnimating());
    }
}

TEST_F(ConnectSheetTest, SshConfigurationOffersPlainHostNamesOnce)
{
    struct Case {
        const char* name;
        QByteArray configuration;
        QStringList hosts;
    };
    // Traced for the second case: CRLF ends a line, the keyword matches in either case, and db1 is
    // listed once although it is named twice. The vertical tab must end a line as well; taken as a
    // space it would make "Host" one of the names. "?x" is a pattern and is dropped, which leaves
    // db1, db2, db4 in order of first appearance. In the last case the text is 9 bytes longer than
    // 1 MiB, and nothing is taken from it although its first line names db1.
    const std::vector<Case> cases {
        {"patterns and negations", "Host web-* db1 db2 !old\nHOST=db3\n", {"db1", "db2", "db3"}},
        {"a host on two lines", "Host db1\r\n  User me\r\nhost db2 db1\x0B" "Host ?x db4", {"db1", "db2", "db4"}},
        {"other keywords", "Match host db9\nHostName db8\n", {}},
        {"1 MiB", "Host db1\n" + QByteArray(1'048'576, '#'), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConnectToServerController::hostsIn(c.configuration), c.hosts) << c.name;
}

TEST_F(ConnectSheetTest, AnSftpLoginReusesTheSavedServerWithExactlyThatHost)
{
    RemoteServer saved = test::savedServer("S1", "Database", RemoteServer::Kind::sftp);
    saved.host = QStringLiteral("db1");
    saved.user = QStringLiteral("admin");
    remote.setSaved({saved});
    settings.setKind(ServerConnectionSettings::Kind::sftp);
    struct Case {
        const char* typed;
        bool reused;
    };
    // The host is compared with case: "admin@db1" finds the saved record and keeps its id and the
    // name "Database", while "admin@DB1" gets a record with another id, named after its host.
    for (const Case c : {Case {"admin@db1", true}, Case {"admin@DB1", false}}) {
        SCOPED_TRACE(c.typed);
        connecting.asked->clear();
        auto controller = sheet();
        type(*controller, QString::fromUtf8(c.typed));
        controller->connectClicked();
        ASSERT_TRUE(waitUntil([&] { return connecting.asked->size() == 1; }));
        const RemoteServer& asked = connecting.asked->front();
        EXPECT_EQ(asked.id == saved.id, c.reused);
        EXPECT_EQ(asked.name, c.reused ? QStringLiteral("Database") : asked.host);
        // The connector waits until cancelled, so each round ends its own attempt before the next
        // one clears the log.
        controller->cancel();
        EXPECT_FALSE(controller->isBusy());
    }
}

TEST_F(ConnectSheetTest, TheSftpListHoldsSavedServersThenTheSshHosts)
{
    RemoteServer saved = test::savedServer("S1", "Box", RemoteServer::Kind::sftp);
    // The S3 server is saved as well to show that the list is filtered by kind: only "Box" may
    // appear.
    remote.setSaved({saved, test::savedServer("S2", "Bucket", RemoteServer::Kind::s3)});
    settings.setKind(ServerConnectionSettings::Kind::sftp);
    auto controller = sheet(std::nullopt, {"db1", "db2"});
    // The SSH hosts come from a task, so they can arrive after the sheet is built. The three
    // entries are one saved SFTP server and two hosts.
    ASSERT_TRUE(waitUntil([&] { return controller->address()->count() == 3; }));
    QStringList items;
    for (int index = 0; index < controller->address()->count(); ++index)
        items.push_back(controller->address()->itemText(index));
    EXPECT_EQ(items, (QStringList {saved.address(), "db1", "db2"}));
}

TEST_F(ConnectSheetTest, RecentSharesFillTheFieldUntilCleared)
{
    settings.remember(URL::fromQUrl(QUrl("smb://nas/old")));
    // Remembered last, so it is the one that fills the field. Both addresses are in the list,
    // hence the count of 2 below.
    settings.remember(URL::fromQUrl(QUrl("smb://nas/new")));
    settings.setKind(ServerConnectionSettings::Kind::share);
    auto controller = sheet();
    EXPECT_EQ(controller->address()->currentText(), "smb://nas/new");
    EXPECT_EQ(controller->address()->count(), 2);
    EXPECT_FALSE(controller->clearRecentsButton()->isHidden());
    controller->clearRecents();
    EXPECT_EQ(controller->address()->count(), 0);
    EXPECT_TRUE(controller->clearRecentsButton()->isHidden());
    EXPECT_EQ(controller->address()->currentText(), "smb://nas/new") << "the typed text stays";
    // Takes the kind as an int, and the setting is read back with no connection attempted:
    // choosing a kind is enough to store it.
    controller->kindChanged(int(ServerConnectionSettings::Kind::s3));
    EXPECT_EQ(settings.kind(), ServerConnectionSettings::Kind::s3) << "remembered at once";
}

TEST_F(ConnectSheetTest, S3EndpointsGiveHostAndPort)
{
    using Endpoint = ConnectToServerController::Endpoint;
    struct Case {
        const char* typed;
        const char* host;
        std::optional<std::int64_t> port;
    };
    // The port has three outcomes: a number, nullopt when none was typed, and -1 when something
    // was typed that is no port, as in "nas:" and "nas:abc". The -1 lets the form complain where
    // nullopt lets it go on. An IPv6 address needs brackets to carry a port: "[fd00::5]:9000"
    // gives 9000, but in a bare "fd00::5" the colons all belong to the host.
    const std::vector<Case> cases {
        {"https://nas:9000///", "nas", 9000},   {"HTTP://nas", "nas", std::nullopt},
        {"[fd00::5]:9000", "fd00::5", 9000},    {"[fd00::5]", "fd00::5", std::nullopt},
        {"fd00::5", "fd00::5", std::nullopt},   {"nas:", "nas", -1},
        {"nas:abc", "nas", -1},                 {" \tnas:9000 ", "nas", 9000},
    };
    for (const Case& c : cases) {
        const Endpoint endpoint = ConnectToServerController::endpoint(QString::fromUtf8(c.typed));
        EXPECT_EQ(endpoint.host, QString::fromUtf8(c.host)) << c.typed;
        EXPECT_EQ(endpoint.port, c.port) << c.typed;
    }
}

TEST_F(ConnectSheetTest, TheS3FormMakesItsRecordAndShowsItAgainWhenEdited)
{
    settings.setKind(ServerConnectionSettings::Kind::s3);
    auto controller = sheet();
    controller->s3Field("s3Bucket")->setText("  My-Bucket ");
    controller->s3Field("s3Region")->setText("eu-west-1");
    controller->s3Field("s3Endpoint")->setText("[fd00::5]:9000");
    controller->s3Field("s3KeyID")->setText("AKIAEXAMPLE");
    controller->connectClicked();
    // A key ID without its secret stops the form before anything is sent to the connector.
    EXPECT_EQ(shownMessage(*controller), "Type the secret key that goes with the access key ID.");
    // The port is broken in the same step that supplies the secret, so the next message can only
    // be about the port.
    controller->s3Field("s3Endpoint")->setText("nas:abc");
    controller->s3Field("s3Secret")->setText(" s3cret ");
    controller->connectClicked();
    EXPECT_EQ(shownMessage(*controller), "The port has to be a number from 1 to 65535.");
    controller->s3Field("s3Endpoint")->setText("[fd00::5]:9000");
    controller->connectClicked();
    ASSERT_TRUE(waitUntil([&] { return connecting.asked->size() == 1; }));
    // A copy, because the record is used again below after the attempt has been cancelled, to open
    // the sheet for editing.
    const RemoteServer made = connecting.asked->front();
    // "  My-Bucket " is trimmed and put in lower case, and the result also serves as the server's
    // name.
    EXPECT_EQ(made.bucket, "my-bucket");
    EXPECT_EQ(made.name, "my-bucket");
    EXPECT_EQ(made.host, "fd00::5");
    EXPECT_EQ(made.port, 9000);
    EXPECT_FALSE(controller->s3Field("s3Bucket")->isEnabled());
    EXPECT_TRUE(controller->s3PathStyle()->isEnabled()) << "the check box stays on while connecting";
    controller->cancel();

    auto edited = sheet(made);
    // The record holds the bare host fd00::5 and the port 9000, so the brackets have to be put
    // back; "fd00::5:9000" would read as an address with no port.
    EXPECT_EQ(edited->s3Field("s3Endpoint")->text(), "[fd00::5]:9000");
    // The stored secret is not put in the field; the placeholder says that leaving it empty keeps
    // it.
    EXPECT_EQ(edited->s3Field("s3Secret")->placeholderText(), "Unchanged");
    RemoteServer amazon = made;
    amazon.host = ConnectToServerController::defaultHost("eu-west-1");
    // The endpoint is empty only for the region's default host with no port of its own, so the
    // 9000 carried over from the first record has to go.
    amazon.port.reset();
    EXPECT_EQ(sheet(amazon)->s3Field("s3Endpoint")->text(), "") << "Amazon's own host shows as an empty endpoint";
}

} // namespace
} // namespace vf

namespace vf {
namespace {

TEST_F(ConnectSheetTest, AShareThatWantsALoginAsksForItUntilItIsAcceptedOrGivenUp)
{
    LoginMounter login;
    login.mountPoint = URL::fileURL(tree.folder("mounted"), true);
    // mounter() copies mountPoint into its lambda, so the mount point has to be set before this
    // line. The fixture's own session cannot be used here because its mounter never asks for a
    // login.
    ServerMountSession loginMounts {login.mounter()};
    settings.setKind(ServerConnectionSettings::Kind::share);
    ConnectToServerController controller(std::nullopt, settings, loginMounts, remote.services.connections(),
                                         [] { return given({}); });
    std::optional<URL> connected;
    controller.onConnected = [&](const URL& mountPoint) { connected = mountPoint; };
    controller.show();

    // Giving up on the password sheet stops the attempt and leaves the sheet open.
    type(controller, "nas/media");
    controller.connectClicked();
    // The dialog pointer is null until the question has come through from the mounter, so it is
    // tested before it is used.
    ASSERT_TRUE(waitUntil([&] { return controller.passwordDialog() && controller.passwordDialog()->isVisible(); }));
    EXPECT_EQ(controller.passwordDialog()->message()->text(), "Password required for share media on nas");
    // The text comes from the mounter's question, so any markup in a share name must be shown as
    // it is and not interpreted.
    EXPECT_EQ(controller.passwordDialog()->message()->textFormat(), Qt::PlainText);
    QTest::keyClick(controller.passwordDialog(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !controller.passwordDialog(); }));
    EXPECT_FALSE(controller.isBusy());
    EXPECT_FALSE(loginMounts.isConnecting());
    EXPECT_TRUE(controller.isVisible());
    EXPECT_TRUE(controller.message()->isHidden()) << "giving up is no failure";

    // A refused password is asked for again; the accepted one mounts.
    controller.connectClicked();
    for (const char* password : {"wrong", "right"}) {
        SCOPED_TRACE(password);
        ASSERT_TRUE(waitUntil([&] { return controller.passwordDialog() && controller.passwordDialog()->isVisible(); }));
        SharePasswordDialog& dialog = *controller.passwordDialog();
        // The heading follows the question's again flag: false on the first turn, true after
        // "wrong" was refused.
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("heading"))->text(),
                  QString::fromLatin1(password) == "wrong" ? "The server asks for a name and password."
                                                          : "The server didn’t accept the name or password. Try again.");
        EXPECT_EQ(dialog.password()->echoMode(), QLineEdit::Password);
        dialog.user()->setText(QStringLiteral("ann"));
        dialog.password()->setText(QString::fromLatin1(password));
        QTest::mouseClick(dialog.connectButton(), Qt::LeftButton);
        // Holds the loop until the mounter has taken this login, so the next turn does not begin
        // while the answer is still on its way. The counts start at zero because the attempt given
        // up above logged nothing.
        ASSERT_TRUE(waitUntil([&] { return login.answers->size() == (QString::fromLatin1(password) == "wrong" ? 1u : 2u); }));
    }
    ASSERT_TRUE(waitUntil([&] { return connected.has_value(); }));
    EXPECT_EQ(*connected, login.mountPoint);
    EXPECT_EQ(login.answers->back().user, "ann");
    EXPECT_FALSE(login.answers->back().guest);
    // "nas/media" was typed without a scheme and is stored in its completed form, once, with
    // neither the user nor the password in it.
    EXPECT_EQ(settings.recents(), QStringList {"smb://nas/media"}) << "no password is remembered";
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Every connection fails with `message`: a share's mount and a server's connection alike.
struct Failing {
    QString message;
    ServerMounter mounter() const
    {
        return ServerMounter {[message = message](QUrl, std::shared_ptr<ServerConnection::Request>) {
            return mountFailure(message);
        }};
    }
    RemoteConnector connector() const
    {
        return {[message = message](RemoteServer, std::optional<QString>, CancelToken) { return refusal(message); }};
    }
    static QCoro::Task<std::optional<ServerConnection::Outcome>> mountFailure(QString message)
    {
        // std::unexpect builds the error side of the outcome. That is a failure with a message to
        // show, unlike the nullopt of a cancelled attempt, after which the sheet stays silent.
        co_return ServerConnection::Outcome(std::unexpect, ServerConnection::Problem {std::move(message)});
    }
    static QCoro::Task<std::shared_ptr<RemoteBackend>> refusal(QString message)
    {
        throw RemoteError::refused(message);
        // Never reached, but a co_return is what makes this function a coroutine. Without it the
        // exception would leave the plain call itself instead of being delivered to whoever awaits
        // the task.
        co_return std::shared_ptr<RemoteBackend>();
    }
};

QCoro::Task<QStringList> noHosts()
{
    co_return QStringList();
}

// The widgets of the sheet whose text does not fit their rectangle, or that stick out of it.
QStringList clippedTexts(const QWidget& sheet)
{
    QStringList clipped;
    const QRect bounds = sheet.rect();
    for (const QLabel* label : sheet.findChildren<QLabel*>()) {
        // Visibility is asked relative to the sheet, so labels the sheet has hidden, such as an
        // unused message, are not measured.
        if (!label->isVisibleTo(&sheet) || label->text().isEmpty())
            continue;
        // A wrapped label can only run out of height, so the height it needs at its present width
        // is compared; a single line can only run out of width.
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
        // The position is mapped into the sheet's coordinates because a label may sit inside
        // nested containers, where its own geometry is relative to its parent.
        if (!fits || !bounds.contains(QRect(label->mapTo(&sheet, QPoint(0, 0)), label->size())))
            clipped.push_back(label->text());
    }
    for (const QAbstractButton* button : sheet.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&sheet) || button->text().isEmpty())
            continue;
        if (button->sizeHint().width() > button->width()
            || !bounds.contains(QRect(button->mapTo(&sheet, QPoint(0, 0)), button->size())))
            clipped.push_back(button->text());
    }
    return clipped;
}

class ConnectSheetLayoutTest : public ::testing::Test {
protected:
    // Declared first because the failing layers below copy it when they are built. repeated(4)
    // applies to the middle sentence only, so the opening words and "(end)" occur once, and a
    // message cut at its end would not compare equal.
    const QString longError = QStringLiteral("The connection to the server ended: ")
                              + QStringLiteral("kex_exchange_identification: read: Connection reset by peer, "
                                               "then the server’s own words about why it would not go on. ")
                                    .repeated(4)
                              + QStringLiteral("(end)");
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    ServerConnectionSettings settings {prefs};
    Failing failing {longError};
    ServerMountSession mounts {failing.mounter()};
    test::RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"), failing.connector()};
};

// Each kind with a long error: the sheet grows to show the error and the hint whole, and no text
// is cut, at the usual size of text and at twice that size.
TEST_F(ConnectSheetLayoutTest, EveryTextFitsWithALongErrorAtEitherTextSize)
{
    using Kind = ServerConnectionSettings::Kind;
    // Kept so that the application's font can be put back after the loop, as it applies to the
    // whole process.
    const QFont usual = QApplication::font();
    // Under Xvfb a picture of each goes where VF_SCREENSHOTS says.
    const char* shots = QGuiApplication::platformName() != "offscreen" ? std::getenv("VF_SCREENSHOTS") : nullptr;
    for (const int scale : {100, 200}) {
        QFont font = usual;
        font.setPointSizeF(usual.pointSizeF() * scale / 100);
        // Set before the sheet is built, so its first layout already uses this size.
        QApplication::setFont(font);
        for (const Kind kind : {Kind::share, Kind::sftp, Kind::s3}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " at " << scale << "%");
            settings.setKind(kind);
            ConnectToServerController controller(std::nullopt, settings, mounts, remote.services.connections(),
                                                 [] { return noHosts(); });
            controller.show();
            if (kind == Kind::s3) {
                controller.s3Field("s3Bucket")->setText("photos");
                controller.s3Field("s3Region")->setText("eu-west-1");
                controller.s3Field("s3KeyID")->setText("AKIAEXAMPLE");
                controller.s3Field("s3Secret")->setText("s3cret");
            } else {
                controller.address()->setEditText(kind == Kind::share ? "smb://nas/media" : "ada@files.example.org");
            }
            // Taken after the fields are filled and before the click, so the growth measured below
            // comes from the attempt's outcome.
            const int before = controller.height();
            controller.connectClicked();
            ASSERT_TRUE(waitUntil([&] { return !controller.message()->isHidden(); }, std::chrono::seconds(10)));
            EXPECT_EQ(controller.message()->text(), longError);
            // The sheet may be laid out again only after the message appears, so the check is
            // repeated until nothing is clipped. On failure the texts still cut are listed.
            EXPECT_TRUE(waitUntil([&] { return clippedTexts(controller).isEmpty(); }))
                << clippedTexts(controller).join(u'|').toStdString();
            EXPECT_GT(controller.height(), before) << "the sheet grows for the error";
            EXPECT_GE(controller.width(), 480);
            if (shots) {
                // The kind's number indexes this list, so the names must stay in the order of the
                // enum's values.
                const QString name = QStringLiteral("/connect-sheet-%1-%2.png")
                                         .arg(QStringList {"share", "sftp", "s3"}[int(kind)])
                                         .arg(scale);
                controller.grab().save(QString::fromLocal8Bit(shots) + name);
            }
        }
    }
    QApplication::setFont(usual);
}

} // namespace
} // namespace vf
