#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Platform/OneShot.h"
#include "Previewing/PreviewArchiveThumbnails.h"
#include "Previewing/PreviewItem.h"
#include "Previews/ArchiveLister.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <map>

namespace vf {
namespace {

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Members of one made-up archive, and reads the test answers by hand.
class PreviewArchiveThumbnailsTest : public ::testing::Test {
protected:
    PreviewArchiveThumbnailsTest()
    {
        tree.file("book.cbz", "not read here");
        source = std::make_shared<FileReadSource>(URL::fileURL(tree.path("book.cbz")));
    }

    // Every read still held ends, so no task outlives the test.
    void TearDown() override
    {
        thumbnails.cancelAll();
        EXPECT_TRUE(test::waitUntil([&] {
            for (Held& read : reads_)
                read.answer->answer(QByteArray());
            return thumbnails.runningCount() == 0;
        }));
    }

    std::shared_ptr<PreviewItem> member(const QString& name, std::int64_t size, bool folder = false)
    {
        auto node = std::make_unique<ArchiveNode>(name, folder, size);
        const ArchiveNode* raw = node.get();
        root->children.push_back(std::move(node));
        return std::make_shared<PreviewItem>(PreviewItem::Member {root, raw, {QStringLiteral("pages"), name}}, nullptr);
    }

    struct Held {
        QStringList path;
        std::shared_ptr<OneShot<QByteArray>> answer = std::make_shared<OneShot<QByteArray>>();
    };
    static QCoro::Task<QByteArray> held(std::shared_ptr<OneShot<QByteArray>> shot)
    {
        auto nothing = [] {};
        co_return co_await OneShot<QByteArray>::wait(shot, nothing);
    }
    PreviewArchiveThumbnails::Read reads()
    {
        return [this](PreviewArchiveThumbnails::Source, QStringList path, CancelToken) {
            reads_.push_back(Held {path});
            return held(reads_.back().answer);
        };
    }

    test::TempTree tree;
    std::shared_ptr<ArchiveNode> root = std::make_shared<ArchiveNode>(QString(), true);
    std::shared_ptr<const FileReadSource> source;
    std::deque<Held> reads_;
    PreviewArchiveThumbnails thumbnails {[this] { return source; }, reads()};
    int owners[8] {};
};

// What may be asked for: a picture member of at most 8,388,608 bytes, whatever the case of its
// extension, of an archive that can be read now.
TEST_F(PreviewArchiveThumbnailsTest, OnlyPictureMembersWithinTheLimitAreAccepted)
{
    const struct {
        const char* name;
        std::int64_t size;
        bool folder;
        bool accepted;
    } cases[] = {
        {"p.png", 8'388'608, false, true},  {"p.png", 8'388'609, false, false}, {"P.JPG", 10, false, true},
        {"p.png", -1, false, false},        {"p.txt", 10, false, false},        {"dir.png", 0, true, false},
        {"p.webp", 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        const auto item = member(QString::fromLatin1(c.name), c.size, c.folder);
        EXPECT_EQ(thumbnails.canRequest(*item), c.accepted);
        // A refused one ends at once, without a read.
        int finished = 0;
        const std::size_t before = reads_.size();
        thumbnails.request(&owners[0], *item, 256, [&] { ++finished; }, [](const QImage&) {});
        if (!c.accepted) {
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(reads_.size(), before);
        }
        thumbnails.cancelAll();
    }
    const auto file = std::make_shared<PreviewItem>(*FileEntry::fromURL(URL::fileURL(tree.path("book.cbz"))), nullptr);
    EXPECT_FALSE(thumbnails.canRequest(*file)) << "a file on disk is no member";
    source = nullptr;
    EXPECT_FALSE(thumbnails.canRequest(*member(QStringLiteral("q.png"), 10)));
}

// Two reads run at a time; a third waits for one to end. A decoded page is delivered, cached under
// its path and pixel size, and asked again from the cache at once.
TEST_F(PreviewArchiveThumbnailsTest, TwoReadsAtATimeAndTheCacheAnswersAgain)
{
    std::map<int, QSize> delivered;
    std::map<int, int> finished;
    std::vector<std::shared_ptr<PreviewItem>> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(member(QStringLiteral("%1.png").arg(i), 100));
        thumbnails.request(&owners[i], *pages.back(), 64, [&finished, i] { ++finished[i]; },
                           [&delivered, i](const QImage& image) { delivered[i] = image.size(); });
    }
    ASSERT_EQ(reads_.size(), 2u);
    EXPECT_EQ(thumbnails.waitingCount(), 1u);
    reads_[0].answer->answer(png(400, 200));
    ASSERT_TRUE(test::waitUntil([&] { return finished[0] == 1; }));
    EXPECT_EQ(delivered[0], QSize(64, 32));
    ASSERT_TRUE(test::waitUntil([&] { return reads_.size() == 3; })) << "the third starts when a slot frees";
    EXPECT_EQ(reads_[2].path, (QStringList {"pages", "2.png"}));

    // A failed read leaves no trace: it ends without an image and is read again when asked.
    reads_[1].answer->answer(QByteArray("not a picture"));
    ASSERT_TRUE(test::waitUntil([&] { return finished[1] == 1; }));
    EXPECT_FALSE(delivered.contains(1));

    QSize again;
    thumbnails.request(&owners[5], *pages[0], 64, nullptr, [&](const QImage& image) { again = image.size(); });
    EXPECT_EQ(again, QSize(64, 32)) << "from the cache, at once";
    EXPECT_NE(PreviewArchiveThumbnails::key({"pages", "0.png"}, 256), PreviewArchiveThumbnails::key({"pages", "0.png"}, 512));
    thumbnails.request(&owners[6], *pages[1], 64, nullptr, [](const QImage&) {});
    EXPECT_EQ(reads_.size(), 4u);
}

// A replaced or withdrawn request never calls back, and its running read keeps its slot until it
// ends. Another archive's source empties the cache.
TEST_F(PreviewArchiveThumbnailsTest, ReplacedRequestsStayQuietAndANewArchiveEmptiesTheCache)
{
    int calls = 0;
    const auto a = member(QStringLiteral("a.png"), 100);
    const auto b = member(QStringLiteral("b.png"), 100);
    const auto c = member(QStringLiteral("c.png"), 100);
    thumbnails.request(&owners[0], *a, 64, [&] { ++calls; }, [&](const QImage&) { ++calls; });
    thumbnails.request(&owners[1], *b, 64, [&] { ++calls; }, [&](const QImage&) { ++calls; });
    thumbnails.cancel(&owners[0]);
    int third = 0;
    thumbnails.request(&owners[2], *c, 64, [&] { ++third; }, nullptr);
    EXPECT_EQ(reads_.size(), 2u) << "the withdrawn read still holds its slot";
    reads_[0].answer->answer(png(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return reads_.size() == 3; }));
    reads_[1].answer->answer(png(10, 10));
    reads_[2].answer->answer(png(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return third == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; })) << "b alone delivers and finishes";
    EXPECT_EQ(thumbnails.cache().count(), 2u);

    tree.file("other.cbz", "x");
    source = std::make_shared<FileReadSource>(URL::fileURL(tree.path("other.cbz")));
    thumbnails.request(&owners[3], *b, 64, nullptr, [&](const QImage&) { ++calls; });
    EXPECT_EQ(thumbnails.cache().count(), 0u);
    EXPECT_EQ(reads_.size(), 4u) << "read again from the new archive";
    EXPECT_EQ(thumbnails.source(), source);
}

namespace {

QCoro::Task<PreviewArchiveAccess::Records> locked(std::optional<PreviewArchiveLease::Path> member,
                                                  std::optional<QString> password, QByteArray page)
{
    if (password != QStringLiteral("secret"))
        throw ArchiveReadError(ArchiveReadError::Code::password);
    ArchiveRecord record;
    if (member)
        record.path = QStringList(member->begin(), member->end());
    record.body = std::move(page);
    co_return PreviewArchiveAccess::Records {record};
}

QCoro::Task<std::optional<QString>> answering(int& asked)
{
    ++asked;
    co_return QStringLiteral("secret");
}

} // namespace

// Through the panel's archive access, a page of an archive behind a password is read without ever
// asking: before the password is known it ends without an image; once a prompting read of the
// archive was answered, the kept password decodes it.
TEST_F(PreviewArchiveThumbnailsTest, ThroughTheAccessAPageDecodesOnlyWithTheKeptPassword)
{
    const QByteArray page = png(300, 300);
    auto access = std::make_shared<PreviewArchiveAccess>(
        [page](PreviewArchiveAccess::Source, std::optional<PreviewArchiveLease::Path> member, bool,
               std::optional<QString> password, CancelToken) { return locked(std::move(member), std::move(password), page); });
    int asked = 0;
    access->requestPassword = [&asked](QString) { return answering(asked); };
    PreviewArchiveThumbnails members(access);
    const auto item = member(QStringLiteral("0.png"), page.size());
    EXPECT_FALSE(members.canRequest(*item)) << "no archive is open yet";
    access->reset(source);
    ASSERT_TRUE(members.canRequest(*item));

    int finished = 0;
    std::optional<QSize> delivered;
    const auto ask = [&] {
        members.request(&owners[0], *item, 100, [&] { ++finished; }, [&](const QImage& image) { delivered = image.size(); });
    };
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 1; }));
    EXPECT_FALSE(delivered);
    EXPECT_EQ(asked, 0) << "a thumbnail never asks for the password";
    EXPECT_EQ(access->password(), std::nullopt);

    test::runTask(access->read(std::nullopt, false, true));
    ASSERT_EQ(asked, 1);
    ask();
    ASSERT_TRUE(test::waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(delivered, QSize(100, 100));
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace vf
