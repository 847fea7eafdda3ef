#include "Archives/ArchiveReader.h"
#include "Containers/ContainerStore.h"
#include "Previews/BookCover.h"
#include "Thumbnails/FileThumbnails.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

constexpr char container[] = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

std::string package(const std::string& metadata, const std::string& manifest)
{
    return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata>)" + metadata
        + "</metadata><manifest>" + manifest + "</manifest></package>";
}

// Books made by zip from files of the test; pictures are told apart by their sizes.
class BookCoverReads : public ::testing::Test {
protected:
    void picture(const std::string& relative, int width, int height)
    {
        tree.folder(relative.substr(0, relative.rfind('/')));
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(QString::fromStdString(tree.path(relative))));
    }

    // A book zipped from the folder `name`.d, the mimetype first and stored as readers expect.
    std::string book(const std::string& name)
    {
        const std::string folder = name + ".d";
        const std::string mimetype = tree.path(folder + "/mimetype");
        const std::string script = "cd '" + tree.path(folder) + "' && "
            + (::access(mimetype.c_str(), F_OK) == 0 ? "zip -q -X0 '../" + name + "' mimetype && " : std::string())
            + "zip -q -X -r '../" + name + "' . -x mimetype";
        EXPECT_TRUE(test::shell(script)) << script;
        return tree.path(name);
    }

    std::optional<QSize> coverSize(const std::string& path)
    {
        const std::optional<QByteArray> bytes = BookCover::read(path);
        if (!bytes)
            return std::nullopt;
        return QImage::fromData(*bytes).size();
    }

    test::TempTree tree;
};

TEST_F(BookCoverReads, ComeFromTheBooksOwnArchives)
{
    // An EPUB 3 marks its cover item; the reference is percent-encoded and relative to the package.
    tree.file("new.epub.d/mimetype", "application/epub+zip");
    tree.file("new.epub.d/META-INF/container.xml", container);
    tree.file("new.epub.d/OEBPS/content.opf",
              package("", R"(<item id="t" href="text.xhtml" media-type="application/xhtml+xml"/>
                         <item id="c" href="images/cover%20art.png" media-type="image/png" properties="cover-image"/>)"));
    picture("new.epub.d/OEBPS/images/cover art.png", 30, 40);
    picture("new.epub.d/OEBPS/images/other.png", 5, 5);
    // An EPUB 2 names it in its metadata, here outside the package's folder.
    tree.file("old.epub.d/mimetype", "application/epub+zip");
    tree.file("old.epub.d/META-INF/container.xml", container);
    tree.file("old.epub.d/OEBPS/content.opf",
              package(R"(<meta name="cover" content="front"/>)",
                      R"(<item id="front" href="../Images/front.png" media-type="image/png"/>)"));
    picture("old.epub.d/Images/front.png", 31, 41);
    // Named items that are no picture, or that point outside the book, are no cover.
    tree.file("bare.epub.d/mimetype", "application/epub+zip");
    tree.file("bare.epub.d/META-INF/container.xml", container);
    tree.file("bare.epub.d/OEBPS/content.opf",
              package(R"(<meta name="cover" content="page"/>)",
                      R"(<item id="page" href="cover.xhtml" media-type="application/xhtml+xml"/>
                         <item id="x" href="../../../x.png" media-type="image/png" properties="cover-image"/>)"));
    picture("bare.epub.d/OEBPS/a.png", 5, 5);
    // A comic's first page in reading order: 2 before 10; hidden files and forks are no pages.
    picture("comic.cbz.d/pages/page10.png", 10, 10);
    picture("comic.cbz.d/pages/page2.png", 20, 22);
    picture("comic.cbz.d/pages/.page1.png", 3, 3);
    picture("comic.cbz.d/__MACOSX/pages/page1.png", 4, 4);
    tree.file("comic.cbz.d/pages/notes.txt", "1");
    tree.file("words.cbz.d/a.txt", "no pictures");
    tree.file("broken.cbz", "not an archive at all");

    const std::pair<const char*, std::optional<QSize>> cases[] = {
        {"new.epub", QSize(30, 40)}, {"old.epub", QSize(31, 41)}, {"bare.epub", std::nullopt},
        {"comic.cbz", QSize(20, 22)}, {"words.cbz", std::nullopt}, {"broken.cbz", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const std::string path = std::string(name) == "broken.cbz" ? tree.path(name) : book(name);
        EXPECT_EQ(coverSize(path), expected);
    }
}

TEST_F(BookCoverReads, ABookWithoutAGeneratedPictureShowsItsCoverInTheThumbnails)
{
    tree.file("b.epub.d/mimetype", "application/epub+zip");
    tree.file("b.epub.d/META-INF/container.xml", container);
    tree.file("b.epub.d/OEBPS/content.opf",
              package("", R"(<item id="c" href="c.png" media-type="image/png" properties="cover-image"/>)"));
    picture("b.epub.d/OEBPS/c.png", 300, 400);
    tree.file("none.cbz.d/a.txt", "x");
    ContainerStore containers;
    FileThumbnails thumbnails({1 << 30, 100, false}, 4, CopyProviders(), containers,
                              FileThumbnails::standardGenerator(), FileThumbnails::coverReader(&BookCover::read));

    const std::optional<FileEntry> epub = FileEntry::fromURL(URL::fileURL(book("b.epub")));
    ASSERT_TRUE(epub);
    std::optional<QImage> shown;
    bool finished = false;
    thumbnails.request(*epub, 64, 1, [&] { finished = true; }, [&](const QImage& image) { shown = image; });
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30s));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), QSize(48, 64)) << "the cover, read at the bucket's size";
    EXPECT_EQ(shown->pixelColor(5, 5), QColor(Qt::blue));

    const std::optional<FileEntry> comic = FileEntry::fromURL(URL::fileURL(book("none.cbz")));
    ASSERT_TRUE(comic);
    finished = false;
    const auto ticket = thumbnails.request(*comic, 64, 1, [&] { finished = true; }, [](const QImage&) {
        ADD_FAILURE() << "a comic without pictures keeps its icon";
    });
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30s));
    EXPECT_TRUE(thumbnails.hasFailed(ticket->key));
}

} // namespace
} // namespace vf
