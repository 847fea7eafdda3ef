#include "Records/ServerConnection.h"
#include "Records/ServerMountSession.h"

#include "Platform/OneShot.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <vector>

using namespace vf;

namespace {

struct AddressCase {
    const char* typed;
    const char* url;     // the accepted address, or empty
    const char* problem; // the refusal, or empty
};

TEST(ServerConnectionTest, TypedAddressesAreCheckedAndCompleted)
{
    const std::vector<AddressCase> cases {
        {"", "", "Type a server address, like smb://server/share."},
        {"  \n ", "", "Type a server address, like smb://server/share."},
        {"  fileserver/Share ", "smb://fileserver/Share", ""},
        {"fileserver/media", "smb://fileserver/media", ""},
        {"SMB://host/x", "smb://host/x", ""},
        {"cifs://nas:445/data", "cifs://nas:445/data", ""},
        {"https://dav.example.org/files", "https://dav.example.org/files", ""},
        {"ftp://host", "", "VellFiles connects to SMB, AFP, NFS and WebDAV (https://) servers, not “ftp://”."},
        {"FTP://host", "", "VellFiles connects to SMB, AFP, NFS and WebDAV (https://) servers, not “ftp://”."},
        {"smb://", "", "The address needs a server name, like smb://server/share."},
        {"smb:///share", "", "The address needs a server name, like smb://server/share."},
        {"smb://ho\tst/x", "", "That address has characters a server address can’t."},
        {"smb://ho\u200Dst/x", "", "That address has characters a server address can’t."},
        {"smb://host name/x", "", "That isn’t a server address. Try smb://server/share."},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto result = ServerConnection::url(QString::fromUtf8(c.typed));
        if (*c.url) {
            ASSERT_TRUE(result.has_value()) << result.error().message.toStdString();
            EXPECT_EQ(result->toString(), QString::fromUtf8(c.url));
        } else {
            ASSERT_FALSE(result.has_value()) << result->toString().toStdString();
            EXPECT_EQ(result.error().message, QString::fromUtf8(c.problem));
        }
    }
}

TEST(ServerConnectionTest, ShownAddressKeepsTheUserAndDropsThePassword)
{
    EXPECT_EQ(ServerConnection::displayString(QUrl("smb://u:p@h/s")), "smb://u@h/s");
    EXPECT_EQ(ServerConnection::displayString(QUrl("https://h:8443/dav")), "https://h:8443/dav");
}

TEST(ServerConnectionTest, SameShareHasOneKeyWhateverUserSchemeSpellingOrSlashes)
{
    const auto key = ServerConnection::key(QUrl("smb://HOST/Share"));
    ASSERT_TRUE(key);
    EXPECT_EQ(ServerConnection::key(QUrl("cifs://host/share/")), key);
    EXPECT_EQ(ServerConnection::key(QUrl("smb://admin@host/share")), key);
    // gvfs names WebDAV shares dav:// and davs://.
    EXPECT_EQ(ServerConnection::key(QUrl("http://h:8080/files")), ServerConnection::key(QUrl("dav://h:9/Files/")));
    EXPECT_EQ(ServerConnection::key(QUrl("https://h/x")), ServerConnection::key(QUrl("davs://h/x")));
    EXPECT_NE(ServerConnection::key(QUrl("smb://host/other")), key);
    EXPECT_NE(ServerConnection::key(QUrl("afp://host/share")), key);
    EXPECT_FALSE(ServerConnection::key(QUrl("smb:///share")));
}

TEST(ServerConnectionTest, MountErrorsAreWordedAndCancellationIsSilent)
{
    const QString unreachable = "The server couldn’t be reached. Check the address and your network.";
    const std::vector<std::pair<int, QString>> cases {
        {G_IO_ERROR_CANCELLED, {}},
        {G_IO_ERROR_FAILED_HANDLED, {}},
        {G_IO_ERROR_PERMISSION_DENIED, "The server didn’t accept the name or password."},
        {G_IO_ERROR_NOT_FOUND, "The server doesn’t have that shared folder."},
        {G_IO_ERROR_ALREADY_MOUNTED, "Something else is already mounted there."},
        {G_IO_ERROR_HOST_NOT_FOUND, unreachable},
        {G_IO_ERROR_CONNECTION_REFUSED, unreachable},
        {G_IO_ERROR_TIMED_OUT, unreachable},
        {G_IO_ERROR_HOST_UNREACHABLE, unreachable},
        {G_IO_ERROR_NETWORK_UNREACHABLE, unreachable},
        {G_IO_ERROR_NOT_SUPPORTED, "The server wants a way of signing in that the system doesn’t offer."},
        {G_IO_ERROR_FAILED, "The server couldn’t be connected to (Broken pipe)."},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(code);
        const auto problem = ServerConnection::problem(code, "Broken pipe");
        if (message.isEmpty())
            EXPECT_FALSE(problem);
        else
            EXPECT_EQ(problem, ServerConnection::Problem {message});
    }
}

// A mounter that answers when told to, so attempts can overlap.
struct HeldMounter {
    struct Call {
        QUrl url;
        std::shared_ptr<ServerConnection::Request> request;
        std::shared_ptr<OneShot<std::optional<ServerConnection::Outcome>>> answer;
        void release() { answer->answer(ServerConnection::Outcome(URL::fileURL("/run/share-" + url.host().toStdString(), true))); }
    };
    std::vector<std::shared_ptr<Call>> calls;

    static QCoro::Task<std::optional<ServerConnection::Outcome>> hold(std::shared_ptr<Call> call)
    {
        auto answer = call->answer;
        const auto registration = call->request->token().onCancel([answer] { answer->answer(std::nullopt); });
        co_return co_await OneShot<std::optional<ServerConnection::Outcome>>::wait(answer);
    }

    ServerMounter mounter()
    {
        return ServerMounter {[this](QUrl url, std::shared_ptr<ServerConnection::Request> request) {
            auto call = std::make_shared<Call>(Call {url, request, std::make_shared<OneShot<std::optional<ServerConnection::Outcome>>>()});
            calls.push_back(call);
            return hold(call);
        }};
    }
};

TEST(ServerMountSessionTest, ANewAttemptCancelsTheRunningOneAndOnlyItAnswers)
{
    HeldMounter held;
    ServerMountSession session(held.mounter());
    std::vector<std::optional<ServerConnection::Outcome>> answers;
    session.connect(QUrl("smb://first/s"), [&](auto outcome) { answers.push_back(outcome); });
    session.connect(QUrl("smb://second/s"), [&](auto outcome) { answers.push_back(outcome); });
    ASSERT_TRUE(test::waitUntil([&] { return held.calls.size() == 2; }));
    EXPECT_TRUE(held.calls[0]->request->isCancelled());
    EXPECT_TRUE(session.isConnecting());
    held.calls[1]->release();
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
    // The cancelled attempt's answer was queued here before the second's.
    ASSERT_TRUE(test::drainQueued(2));
    ASSERT_EQ(answers.size(), 1U);
    ASSERT_TRUE(answers[0] && answers[0]->has_value());
    EXPECT_EQ((*answers[0])->path(), "/run/share-second");
    EXPECT_FALSE(session.isConnecting());
}

TEST(ServerMountSessionTest, CancelStopsTheMountAndItsLateAnswerReachesNobody)
{
    HeldMounter held;
    ServerMountSession session(held.mounter());
    int answers = 0;
    session.connect(QUrl("smb://host/s"), [&](auto) { ++answers; });
    ASSERT_TRUE(test::waitUntil([&] { return held.calls.size() == 1; }));
    session.cancel();
    EXPECT_FALSE(session.isConnecting());
    EXPECT_TRUE(held.calls[0]->request->isCancelled());
    held.calls[0]->release();
    // The late answer resumes the attempt through this thread's queue.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(answers, 0);
}

TEST(ServerConnectionTest, ARequestCancelledBeforeTheMountNeverMounts)
{
    auto request = std::make_shared<ServerConnection::Request>();
    request->cancel();
    EXPECT_FALSE(test::runTask(ServerConnection::mount(QUrl("smb://127.0.0.1/none"), request)).has_value());
}

} // namespace
