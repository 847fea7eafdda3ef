/*
 * Resolves links against a temporary document folder and checks which of them become pictures and
 * which fall back to their alternative text. The fixture wraps the real opening function in one
 * that counts calls and records the identity of each file reached, so a test can tell a file that
 * was never opened from one that was opened and then rejected. Further tests cover the path check
 * that comes before opening, the two ways of opening, and the limits on images, bytes and pixels.
 */
#include "Markdown/MarkdownImages.h"

#include "Markdown/MarkdownAttributes.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/TempTree.h"

#include <QTextImageFormat>
#include <QUrl>

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using Identity = std::pair<dev_t, ino_t>;

// Device and inode name a file whatever path led to it. A file reached through a symbolic link or
// a climbing path therefore compares equal to the same file reached directly.
Identity identityOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return {status.st_dev, status.st_ino};
}

// A document folder with pictures, and beside it what its links must never reach.
class MarkdownImagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        tree.file("docs/sub/p.png", test::bytes(test::encodedPicture(640, 320)));
        tree.file("docs/tall.png", test::bytes(test::encodedPicture(200, 400)));
        tree.file("docs/small.png", test::bytes(test::encodedPicture(100, 50)));
        tree.file("docs/frames256.gif", test::bytes(test::gifFrames(256)));
        tree.file("docs/frames257.gif", test::bytes(test::gifFrames(257)));
        tree.folder("docs/folder.png");
        // Opening a pipe for reading normally blocks until a writer appears, and no writer exists
        // here. An open that waited would hang the test.
        tree.fifo("docs/pipe.png");
        secret = tree.file("secret.png", test::bytes(test::encodedPicture(10, 10)));
        outer = tree.file("outer/p.png", test::bytes(test::encodedPicture(10, 10)));
        tree.symlink("docs/link.png", "../secret.png");
        tree.symlink("docs/linked", "../outer");
        // The base has to count as a folder: resolving against a URL without a trailing slash
        // would replace "docs" instead of going below it.
        base = URL::fileURL(tree.path("docs"), true);
    }

    // The link as the inline reader hands it over: made absolute against the folder.
    URL linked(const QString& link) const
    {
        return URL::fromQUrl(base.toQUrl().resolved(QUrl(link)));
    }

    // Counts every open and remembers what each one reached.
    MarkdownImages images()
    {
        // The function captures the fixture, so the returned object must not outlive the test. It
        // is called only for links that get as far as an open.
        return MarkdownImages(base, [this](int folder, const std::string& relative) {
            ++opens;
            FileDescriptor file = openImageBeneath(folder, relative);
            struct stat status {};
            // Only successful opens are recorded, while the counter above also includes the
            // refused ones.
            if (file && ::fstat(file.get(), &status) == 0)
                reached.insert({status.st_dev, status.st_ino});
            return file;
        });
    }

    test::TempTree tree;
    std::string secret;
    std::string outer;
    URL base;
    int opens = 0;
    std::set<Identity> reached;
};

struct ImageCase {
    const char* link;
    QSize shown;   // empty: the alternative text
};

TEST_F(MarkdownImagesTest, ShowsOnlyPicturesInsideTheFolderTree)
{
    // Large pictures shrink in proportion: 640 by 320 halves to 320 by 160, and 200 by 400 takes
    // the factor 0.6 to become 120 by 240. The 100 by 50 picture is not enlarged. The two
    // animations sit on either side of the frame limit, with 256 accepted and 257 refused.
    const ImageCase cases[] = {
        {"sub/p.png", {320, 160}},
        {"tall.png", {120, 240}},
        {"small.png", {100, 50}},
        {"../secret.png", {}},
        {"link.png", {}},
        {"linked/p.png", {}},
        {"sub/..%2F..%2Fsecret.png", {}},
        {"sub/%2E%2E/%2E%2E/secret.png", {}},
        {"a%00b.png", {}},
        {"pipe.png", {}},
        {"folder.png", {}},
        {"frames256.gif", {1, 1}},
        {"frames257.gif", {}},
        {"https://example.com/y.png", {}},
    };
    std::vector<URL> urls;
    for (const ImageCase& row : cases)
        urls.push_back(linked(QString::fromUtf8(row.link)));
    // An absolute path to an existing picture outside the folder. It lies past the end of the
    // table, so the loop gives it an empty expected size.
    urls.push_back(URL::fileURL(secret));
    for (std::size_t index = 0; index < urls.size(); ++index) {
        const QSize expected = index < std::size(cases) ? cases[index].shown : QSize();
        SCOPED_TRACE(urls[index].displayPath().toStdString());
        // A new object for each link keeps the limit of twelve images out of the way, as there are
        // fifteen links here.
        MarkdownImages pictures = images();
        const MarkdownImages::Run run = pictures.image(urls[index], u"alt"_qs, {});
        if (expected.isEmpty()) {
            EXPECT_EQ(run.text, u"alt"_qs);
            EXPECT_TRUE(run.picture.isNull());
            EXPECT_FALSE(run.format.isImageFormat());
            continue;
        }
        // One object replacement character stands in the text for the picture, whose displayed
        // size is in the format.
        ASSERT_EQ(run.text, QString(QChar::ObjectReplacementCharacter));
        ASSERT_TRUE(run.format.isImageFormat());
        const QTextImageFormat format = run.format.toImageFormat();
        EXPECT_EQ(QSize(int(format.width()), int(format.height())), expected);
        EXPECT_FALSE(format.name().isEmpty());
        EXPECT_FALSE(run.picture.isNull());
    }
    // The alternative text alone would not prove this, because a file could be opened first and
    // rejected afterwards.
    EXPECT_FALSE(reached.contains(identityOf(secret)));
    EXPECT_FALSE(reached.contains(identityOf(outer)));
}

TEST_F(MarkdownImagesTest, ARemainderThatCouldClimbOutIsRefusedBeforeAnythingOpens)
{
    const MarkdownImages pictures(base);
    // Encoded slashes and dots survive the resolution and decode to climbing components.
    EXPECT_EQ(linked(u"sub/..%2F..%2Fsecret.png"_qs).path(), tree.path("docs/sub/../../secret.png"));
    EXPECT_EQ(pictures.relativePath(linked(u"sub/p.png"_qs)), "sub/p.png");
    // The remainder must be made of plain names. Parent steps, a single dot and an empty component
    // are refused, as is the folder itself, which leaves no remainder. "docsx" begins with the
    // same letters as "docs" but is a sibling, so comparing bare string prefixes would not be
    // enough.
    for (const char* path : {"docs/sub/../../secret.png", "docs/./p.png", "docs/sub//p.png", "docs", "docsx/p.png", "secret.png"})
        EXPECT_EQ(pictures.relativePath(URL::fileURL(tree.path(path))), std::nullopt) << path;
    // The zero byte is added as a string of length one, since a C string literal would end there
    // and the test would see only "docs/a".
    EXPECT_EQ(pictures.relativePath(URL::fileURL(tree.path("docs/a") + std::string(1, '\0') + "b.png")), std::nullopt);
    EXPECT_EQ(pictures.relativePath(URL::fromString(u"https://example.com/docs/p.png"_qs)), std::nullopt);
}

TEST_F(MarkdownImagesTest, TheOpenStaysBelowTheFolderAndFollowsNoLink)
{
    // A descriptor opened with O_PATH serves as the starting point for relative opens and cannot
    // be used to read the folder.
    const FileDescriptor folder(::open(tree.path("docs").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    // The second is the walk for kernels without openat2.
    for (const auto open : {&openImageBeneath, &openImageByComponents}) {
        EXPECT_TRUE(open(folder.get(), "sub/p.png"));
        // A climb at the start, a climb after a valid folder, a link as the last component, a link
        // in the middle, and an absolute path, for which a plain openat would ignore the folder
        // descriptor.
        for (const char* relative : {"../secret.png", "sub/../../secret.png", "link.png", "linked/p.png", "/etc/hostname"})
            EXPECT_FALSE(open(folder.get(), relative)) << relative;
    }
}

TEST_F(MarkdownImagesTest, ThePictureKeepsTheRunsAttributesAndItsDecodedSize)
{
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    const MarkdownImages::Run run = images().image(linked(u"sub/p.png"_qs), u"alt"_qs, bold);
    EXPECT_EQ(run.format.fontWeight(), QFont::Bold);
    // Only the format carries the reduced size of 320 by 160; the image itself keeps all its
    // pixels.
    EXPECT_EQ(run.picture.size(), QSize(640, 320));
}

TEST_F(MarkdownImagesTest, AlternativeTextIsSecondaryUnlessLinked)
{
    QTextCharFormat coloured;
    coloured.setForeground(Qt::red);
    const MarkdownImages::Run plain = images().image(linked(u"https://x/y.png"_qs), u"alt"_qs, coloured);
    EXPECT_EQ(plain.format.property(MarkdownAttributes::colorRole), QVariant(int(MarkdownColorRole::secondary)));
    // The caller's red is removed, leaving the role to decide the colour. When secondaryText is
    // set, as below, it paints the text directly.
    EXPECT_FALSE(plain.format.hasProperty(QTextFormat::ForegroundBrush));
    MarkdownImages painted = images();
    painted.secondaryText = [](QTextCharFormat& format) { format.setForeground(Qt::gray); };
    EXPECT_EQ(painted.image(linked(u"https://x/y.png"_qs), u"alt"_qs, coloured).format.foreground().color(), QColor(Qt::gray));

    QTextCharFormat link = coloured;
    link.setAnchor(true);
    link.setAnchorHref(u"https://x/"_qs);
    // Inside a link the alternative text keeps the link's target and colour and gets no secondary
    // role, so it still looks like a link.
    const MarkdownImages::Run linkedRun = images().image(linked(u"missing.png"_qs), u"alt"_qs, link);
    EXPECT_EQ(linkedRun.text, u"alt"_qs);
    EXPECT_EQ(linkedRun.format.anchorHref(), u"https://x/"_qs);
    EXPECT_EQ(linkedRun.format.foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(linkedRun.format.hasProperty(MarkdownAttributes::colorRole));

    const MarkdownImages::Run empty = images().image(linked(u"https://x/y.png"_qs), QString(), {});
    EXPECT_TRUE(empty.text.isEmpty());
}

TEST_F(MarkdownImagesTest, TheThirteenthImageIsNeverOpened)
{
    MarkdownImages pictures = images();
    // Failed images use up the allowance too. After twelve missing files, even the valid picture
    // below gives its alternative text, and the open count stays at twelve.
    for (int index = 0; index < 12; ++index)
        EXPECT_EQ(pictures.image(linked(u"missing.png"_qs), u"alt"_qs, {}).text, u"alt"_qs);
    EXPECT_EQ(opens, 12);
    EXPECT_EQ(pictures.image(linked(u"sub/p.png"_qs), u"alt"_qs, {}).text, u"alt"_qs);
    EXPECT_EQ(opens, 12);
}

TEST_F(MarkdownImagesTest, AFileOverEightMebibytesIsRefusedBeforeItIsRead)
{
    for (const auto& [size, read] : {std::pair {MarkdownImages::byteLimit, true}, std::pair {MarkdownImages::byteLimit + 1, false}}) {
        const std::string path = tree.file("docs/big.png");
        // Extending the file this way fills it with zeros, which are no picture. Both sizes
        // therefore fail to decode, and only the read offset tells a refusal by size from a
        // failure after reading.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        // A duplicate shares the file offset: it shows how far the image's descriptor was read.
        int duplicate = -1;
        MarkdownImages pictures(base, [&](int folder, const std::string& relative) {
            FileDescriptor file = openImageBeneath(folder, relative);
            duplicate = ::dup(file.get());
            return file;
        });
        EXPECT_FALSE(pictures.localImage(linked(u"big.png"_qs)));
        ASSERT_GE(duplicate, 0);
        EXPECT_EQ(::lseek(duplicate, 0, SEEK_CUR), read ? size : 0) << size;
        ::close(duplicate);
    }
}

TEST_F(MarkdownImagesTest, ThePixelLimitCountsDecodedPixels)
{
    MarkdownImages pictures = images();
    // The limit is inclusive: the picture has 204800 pixels, so that limit accepts it and 204799
    // does not.
    EXPECT_TRUE(pictures.localImage(linked(u"sub/p.png"_qs), 640 * 320));
    EXPECT_FALSE(pictures.localImage(linked(u"sub/p.png"_qs), 640 * 320 - 1));
    EXPECT_FALSE(pictures.localImage(linked(u"sub/p.png"_qs), 0));
}

TEST(MarkdownImagesBytes, AFolderNameThatIsNotUTF8StillShowsItsPictures)
{
    test::TempTree tree;
    // The byte 0xFF never occurs in valid UTF-8. The folder name has to pass through the URL as a
    // percent-encoded byte, because a conversion to text would lose it and name another folder.
    tree.file("d\xff/p.png", test::bytes(test::encodedPicture(30, 20)));
    const URL base = URL::fileURL(tree.path("d\xff"), true);
    MarkdownImages pictures(base);
    const URL url = URL::fromQUrl(base.toQUrl().resolved(QUrl(u"p.png"_qs)));
    ASSERT_EQ(url.path(), tree.path("d\xff/p.png"));
    const std::optional<QImage> picture = pictures.localImage(url);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(30, 20));
}

} // namespace
} // namespace vf
