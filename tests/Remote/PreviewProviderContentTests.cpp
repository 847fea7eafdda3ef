#include "Containers/ContainerFiles.h"
#include "Copies/CopyProviders.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewProviderContent.h"
#include "Previewing/PreviewSession.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFilesFixture.h"
#include "Remote/ServerCopyProvider.h"
#include "Remote/SFTPBackend.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;

QCoro::Task<Listing> nothingListed(URL folder)
{
    co_return Listing {folder, {}};
}

// The panel's fetch of server copies through /usr/bin/ssh and a real sshd on loopback: the
// server's folder is one of the test's, its files sparse so that 32 MiB cost no disk.
class PreviewProviderContentTest : public test::RemoteFilesTest {
protected:
    void SetUp() override
    {
        const QString problem = sshd.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
        try {
            const auto peer = RemoteServer::sftp(QString::fromLatin1(test::LoopbackSshd::host));
            real = runTask(SFTPBackend::connect(*peer, {}, {}, sshd.sshWrapper()), std::chrono::seconds(30));
        } catch (const Error& error) {
            const QString log = sshd.log();
            if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
                GTEST_SKIP() << "this account may not log in to its own sshd: " << log.trimmed().toStdString();
            FAIL() << error.message().toStdString() << "\n" << log.toStdString();
        }
        content.onChange = [this] { ++changes; };
        content.onReady = [this](const FileEntry& entry) { ready.push_back(entry); };
    }
    void TearDown() override
    {
        content.close();
        session.close();
        if (real)
            real->close();
    }

    // A file of `size` bytes on the server, sparse but for its last byte; readable by its owner
    // only, so the listing never fetches it ahead.
    void serve(const std::string& name, std::int64_t size)
    {
        const std::string path = tree.path("served/" + name);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::ftruncate(file, size - 1), 0);
        ASSERT_EQ(::pwrite(file, "z", 1, size - 1), 1);
        ::close(file);
    }
    URL at(const std::string& name) { return RemoteCopies::url(tree.path(name.empty() ? "served" : "served/" + name), top()); }
    // The placeholder the panel shows on its own, as Space on it in a server's copy does.
    FileEntry preview(const std::string& name)
    {
        const URL url = at(name);
        EXPECT_TRUE(copies.isPlaceholder(url)) << name;
        const std::optional<FileEntry> entry = FileEntry::fromURL(url);
        EXPECT_TRUE(entry) << name;
        session.show(*entry, false, ApplicationsFolders::standard());
        content.select(session);
        return *entry;
    }

    test::LoopbackSshd sshd {tree.folder("ssh")};
    const std::string served = tree.folder("served");
    Files files = make();
    ContainerFiles containers;
    CopyProviders copies = copyProviders(*files, containers);
    PreviewSession session {[](URL folder, bool, ApplicationsFolders, CancelToken) { return nothingListed(std::move(folder)); },
                            [this](const URL& url) { return copies.isPlaceholder(url); }};
    PreviewProviderContent content {copies};
    std::vector<FileEntry> ready;
    int changes = 0;
};

// A placeholder of 33,554,432 bytes is fetched at once and handed back as the real file; one
// byte more is left on the server with the sentence asking to open it.
TEST_F(PreviewProviderContentTest, ThirtyTwoMebibytesAreFetchedAndOneByteMoreIsNot)
{
    serve("limit.bin", 33'554'432);
    serve("over.bin", 33'554'433);
    runTask(files->refresh(URL::fileURL(at("").path(), true)));

    preview("over.bin");
    EXPECT_FALSE(content.isLoading());
    EXPECT_EQ(content.error(), QStringLiteral("Open this file to download it. It’s too large for an automatic preview."));
    EXPECT_TRUE(copies.isPlaceholder(at("over.bin")));

    preview("limit.bin");
    EXPECT_EQ(content.error(), std::nullopt) << "a new item clears the sentence";
    EXPECT_TRUE(content.isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return !content.isLoading(); }, std::chrono::seconds(60)));
    EXPECT_EQ(content.error(), std::nullopt);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_TRUE(ready[0].isRegular());
    EXPECT_EQ(ready[0].size(), 33'554'432);
    EXPECT_FALSE(copies.isPlaceholder(at("limit.bin")));
    QFile fetched(QString::fromStdString(ready[0].url().path()));
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fetched.seek(33'554'431));
    EXPECT_EQ(fetched.read(1), "z");
    // The session previews the fetched file in the placeholder's stead.
    session.fetched(ready[0]);
    ASSERT_TRUE(session.root());
    EXPECT_FALSE(copies.isPlaceholder(session.root()->url()));
}

// A placeholder too large to preview that a pane fetched meanwhile is previewed once its fetch
// is announced; an announcement of other files changes nothing.
TEST_F(PreviewProviderContentTest, AFileFetchedElsewhereIsPreviewedWhenAnnounced)
{
    serve("large.bin", 33'554'433);
    serve("small.txt", 5);
    runTask(files->refresh(URL::fileURL(at("").path(), true)));
    preview("large.bin");
    ASSERT_TRUE(content.error());
    std::vector<URL> fetched {at("large.bin")};
    runTask(files->fetch(fetched), std::chrono::seconds(60));
    ASSERT_FALSE(copies.isPlaceholder(at("large.bin")));

    content.filesFetched({at("small.txt")}, session);
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(ready.empty());
    content.filesFetched(fetched, session);
    ASSERT_TRUE(test::waitUntil([&] { return !ready.empty(); }));
    EXPECT_TRUE(ready[0].isRegular());
    EXPECT_EQ(ready[0].size(), 33'554'433);
}

// Another item shown while a fetch runs: the late fetch hands nothing back and says nothing.
TEST_F(PreviewProviderContentTest, AnotherItemDuringTheFetchGetsNoPreviewAndNoMessage)
{
    serve("first.bin", 4'000'000);
    serve("second.txt", 10);
    runTask(files->refresh(URL::fileURL(at("").path(), true)));

    preview("first.bin");
    ASSERT_TRUE(content.isLoading());
    const std::optional<FileEntry> other = FileEntry::fromURL(URL::fileURL(tree.file("local.txt", "here"), false));
    ASSERT_TRUE(other);
    session.show(*other, false, ApplicationsFolders::standard());
    content.select(session);
    EXPECT_FALSE(content.isLoading()) << "a local file needs no fetch";
    // Whatever of the fetch was under way ends; the panel drops what it brings.
    ASSERT_TRUE(test::backgroundSettled());
    ASSERT_TRUE(test::drainQueued(8));
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(content.error(), std::nullopt);
}

// Open and Copy of a placeholder too large to preview fetch it first and hand back the real file;
// Copy hands it exported into a lease under the clipboard staging folder. The completion comes
// once, and not for an action a later one replaced.
TEST_F(PreviewProviderContentTest, OpenAndCopyFetchTheItemFirst)
{
    serve("large.bin", 33'554'433);
    serve("copied.txt", 12);
    runTask(files->refresh(URL::fileURL(at("").path(), true)));
    ASSERT_TRUE(copies.clipboardRoot());
    for (const PreviewAction action : {PreviewAction::open, PreviewAction::copy}) {
        SCOPED_TRACE(int(action));
        const std::string name = action == PreviewAction::open ? "large.bin" : "copied.txt";
        preview(name);
        const std::shared_ptr<const PreviewCommandTarget> target = PreviewCommandTarget::make(session);
        ASSERT_TRUE(target);
        std::vector<std::pair<FileEntry, PreviewProviderContent::LeaseRef>> done;
        int replaced = 0;
        content.perform(action, *target, session, [&](const FileEntry&, const auto&) { ++replaced; });
        content.perform(action, *target, session,
                        [&](const FileEntry& entry, const PreviewProviderContent::LeaseRef& lease) {
                            done.emplace_back(entry, lease);
                        });
        ASSERT_TRUE(test::waitUntil([&] { return !content.isLoading(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(test::backgroundSettled());
        EXPECT_EQ(content.error(), std::nullopt);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(replaced, 0);
        const auto& [fresh, lease] = done[0];
        EXPECT_TRUE(fresh.isRegular());
        EXPECT_FALSE(copies.isPlaceholder(fresh.url()));
        EXPECT_EQ(fresh.url(), at(name));
        if (action == PreviewAction::open) {
            EXPECT_EQ(lease, nullptr);
            continue;
        }
        ASSERT_NE(lease, nullptr);
        const std::string exported = lease->url().path();
        EXPECT_TRUE(exported.starts_with(copies.clipboardRoot()->path())) << exported;
        EXPECT_EQ(lease->url().lastPathComponent(), name);
        QFile copy(QString::fromStdString(exported));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.size(), 12);
        EXPECT_TRUE(copy.readAll().endsWith("z"));
        EXPECT_NO_THROW(lease->verify());
    }
    EXPECT_TRUE(ready.empty()) << "nothing was previewed automatically";
}

// Open while the automatic fetch of the same file runs: the action waits for that fetch and
// completes with the file; the fetch's own result is dropped, so nothing is previewed for it.
TEST_F(PreviewProviderContentTest, OpenDuringTheAutomaticFetchTakesItOver)
{
    serve("small.bin", 3'000'000);
    runTask(files->refresh(URL::fileURL(at("").path(), true)));
    preview("small.bin");
    ASSERT_TRUE(content.isLoading());
    const std::shared_ptr<const PreviewCommandTarget> target = PreviewCommandTarget::make(session);
    ASSERT_TRUE(target);
    std::vector<FileEntry> done;
    content.perform(PreviewAction::open, *target, session,
                    [&](const FileEntry& entry, const PreviewProviderContent::LeaseRef&) { done.push_back(entry); });
    ASSERT_TRUE(test::waitUntil([&] { return !content.isLoading(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::backgroundSettled());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].size(), 3'000'000);
    EXPECT_FALSE(copies.isPlaceholder(at("small.bin")));
    EXPECT_TRUE(ready.empty()) << "the taken-over fetch previews nothing";
    EXPECT_EQ(content.error(), std::nullopt);
}

} // namespace
} // namespace vf
