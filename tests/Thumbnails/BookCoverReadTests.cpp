/*
 * Builds small EPUBs and comic archives with command-line tools and checks which picture
 * `BookFormat::cover` finds in them. Sources go into a `.d` folder of the fixture's temporary
 * tree, which `book` zips under the name without `.d`. Where listing and reading matter, a
 * `CountedArchive` stands between the cover reader and the worker's archive, counting calls and
 * letting a test act right after a read. The last test goes through `FileThumbnails`, whose
 * answers arrive by callback and have to be waited for.
 */
#include "Archives/ArchiveReader.h"
#include "Containers/ContainerStore.h"
#include "Platform/URL.h"
#include "PreviewWeb/BookCover.h"
#include "Previews/PreviewError.h"
#include "Previews/PreviewPicture.h"
#include "Thumbnails/FileThumbnails.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QImage>

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Registered while statics are initialised, so it is in place before the tests run. GoogleTest
// takes ownership and deletes the environment.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

// Names `OEBPS/content.opf` as the package, so an EPUB using it must put its package there, and
// hrefs in that package start from `OEBPS/`.
constexpr char container[] = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

// Both arguments are pasted in unescaped and must be well-formed XML. The spine stays empty, so a
// cover can be named only by the metadata or the manifest.
std::string package(const std::string& metadata, const std::string& manifest)
{
    return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata>)" + metadata
        + "</metadata><manifest>" + manifest + "</manifest><spine/></package>";
}

// Books made by zip from files of the test; pictures are told apart by their sizes.
class BookCoverReads : public ::testing::Test {
protected:
    // `relative` needs a slash: without one `rfind` gives `npos` and the whole name would be taken
    // for the folder.
    void picture(const std::string& relative, int width, int height)
    {
        tree.folder(relative.substr(0, relative.rfind('/')));
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // The suffix of the path selects the image format. A failed assertion leaves only this
        // helper; the calling test carries on.
        ASSERT_TRUE(image.save(QString::fromStdString(tree.path(relative))));
    }

    // A book zipped from the folder `name`.d, the mimetype first and stored as readers expect.
    std::string book(const std::string& name)
    {
        const std::string folder = name + ".d";
        const std::string mimetype = tree.path(folder + "/mimetype");
        // The mimetype goes in alone and uncompressed (`-0`), then a second zip adds the rest to
        // the same archive without it. The first step is left out when there is no mimetype, since
        // its failure would stop the `&&` chain. Changing into the folder keeps member names
        // relative to the book's root.
        const std::string script = "cd '" + tree.path(folder) + "' && "
            + (::access(mimetype.c_str(), F_OK) == 0 ? "zip -q -X0 '../" + name + "' mimetype && " : std::string())
            + "zip -q -X -r '../" + name + "' . -x mimetype";
        EXPECT_TRUE(test::shell(script)) << script;
        return tree.path(name);
    }

    // None for a book the thumbnails would show with its icon.
    static std::optional<QSize> coverSize(const std::string& path)
    {
        // A missing cover and an unreadable archive both end here as no size; tests that care
        // about the kind of error call `BookFormat::cover` themselves.
        try {
            return BookFormat::cover(URL::fileURL(path), PreviewPicture::largestSide).size();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Static, so its address can be handed to `FileThumbnails::coverReader`; errors pass through
    // to the caller.
    static QImage cover(const std::string& path, int pixels, const CancelToken& token)
    {
        return BookFormat::cover(URL::fileURL(path), pixels, token);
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
    // The metadata's `front` is matched to the item's id, and `../Images/front.png` seen from
    // `OEBPS/` is `Images/front.png` at the book's root.
    tree.file("old.epub.d/OEBPS/content.opf",
              package(R"(<meta name="cover" content="front"/>)",
                      R"(<item id="front" href="../Images/front.png" media-type="image/png"/>)"));
    picture("old.epub.d/Images/front.png", 31, 41);
    // Named items that are no picture, or that point outside the book, are no cover.
    tree.file("bare.epub.d/mimetype", "application/epub+zip");
    tree.file("bare.epub.d/META-INF/container.xml", container);
    // From `OEBPS/`, `../../../x.png` climbs two levels above the root. `a.png` below is a real
    // picture that nothing names, so expecting no cover also shows that an EPUB does not fall back
    // to just any picture.
    tree.file("bare.epub.d/OEBPS/content.opf",
              package(R"(<meta name="cover" content="page"/>)",
                      R"(<item id="page" href="cover.xhtml" media-type="application/xhtml+xml"/>
                         <item id="x" href="../../../x.png" media-type="image/png" properties="cover-image"/>)"));
    picture("bare.epub.d/OEBPS/a.png", 5, 5);
    // A comic's first page in reading order: 2 before 10; hidden files and forks are no pages.
    picture("comic.cbz.d/pages/page10.png", 10, 10);
    // Sorting names as plain text would put `page10` first and give 10x10; counting the hidden
    // file or the fork as page 1 would give 3x3 or 4x4.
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
        // `broken.cbz` was written directly and has no `.d` folder to zip.
        const std::string path = std::string(name) == "broken.cbz" ? tree.path(name) : book(name);
        EXPECT_EQ(coverSize(path), expected);
    }
}

// The worker's archive, counting what the cover reader asks of it; `afterRead` runs once a
// member has been read.
struct CountedArchive {
    int lists = 0;
    int reads = 0;
    // An empty default lets `archive` call the hook unchecked; an unset `std::function` would
    // throw.
    std::function<void()> afterRead = [] {};

    EPUBBook::Archive archive()
    {
        // Both functions capture `this`, so the counter must stay in place and outlive the archive
        // made from it. The hook is looked up at each read.
        return {[this](const FileReadSource& source, const CancelToken& token) {
                    ++lists;
                    return EPUBBook::Archive::worker().list(source, token);
                },
                [this](const FileReadSource& source, const QStringList& member, const CancelToken& token) {
                    ++reads;
                    // The bytes are already in hand when the hook runs, so whatever it does to the
                    // file falls between reading and decoding.
                    QByteArray bytes = EPUBBook::Archive::worker().read(source, member, token);
                    afterRead();
                    return bytes;
                }};
    }
};

TEST_F(BookCoverReads, ComicsOfEveryPackingShowTheirFirstRealPageFromOneListingAndOneRead)
{
    picture("pages/__MACOSX/._001.png", 3, 3);
    picture("pages/.hidden.png", 4, 4);
    picture("pages/10.png", 10, 10);
    // Page 9 comes before 10 by number, though not by text, so 9x12 is the expected cover.
    picture("pages/9.png", 9, 12);
    const std::pair<const char*, std::string> packings[] = {
        {"comic.cbz", "zip -q -r ../comic.cbz ."},
        {"comic.cb7", "7zz a -bd -bso0 ../comic.cb7 ."},
        // libarchive's tar reader takes a "._" member for the metadata of the next one, which the
        // worker then will not read on its own.
        {"comic.cbt", "tar --exclude=__MACOSX -cf ../comic.cbt ."},
    };
    for (const auto& [name, command] : packings) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(test::shell("cd '" + tree.path("pages") + "' && " + command));
        CountedArchive counted;
        // Caught here so that the counts are still checked and the remaining packings still tried.
        try {
            const QImage image = BookFormat::cover(URL::fileURL(tree.path(name)), 256, {}, counted.archive());
            EXPECT_EQ(image.size(), QSize(9, 12));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_EQ(counted.lists, 1);
        // A single read means the page was picked from the listed names, without opening the
        // skipped pictures.
        EXPECT_EQ(counted.reads, 1);
    }
}

TEST_F(BookCoverReads, BooksWithoutARasterCoverAndOtherArchivesAreUnsupported)
{
    tree.file("svg.epub.d/mimetype", "application/epub+zip");
    tree.file("svg.epub.d/META-INF/container.xml", container);
    // The cover is named in both the EPUB 2 and the EPUB 3 way, which leaves its SVG type as the
    // reason for refusal.
    tree.file("svg.epub.d/OEBPS/content.opf",
              package(R"(<meta name="cover" content="c"/>)",
                      R"(<item id="c" href="c.svg" media-type="image/svg+xml" properties="cover-image"/>)"));
    tree.file("svg.epub.d/OEBPS/c.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    picture("pictures.zip.d/1.png", 5, 5);
    for (const char* name : {"svg.epub", "pictures.zip"}) {
        SCOPED_TRACE(name);
        const std::string path = book(name);
        // Only `PreviewError` is caught; an exception of another type escapes and fails the test.
        try {
            BookFormat::cover(URL::fileURL(path), 256);
            ADD_FAILURE() << "a picture";
        } catch (const PreviewError& error) {
            EXPECT_EQ(error.kind(), PreviewError::Kind::unsupported);
        }
    }
}

TEST_F(BookCoverReads, ABookReplacedBetweenListingAndDecodingIsAnErrorNeverAPicture)
{
    picture("pages/1.png", 20, 20);
    // `b.cbz` is a byte-for-byte copy, so the error has to come from the file having been
    // exchanged, not from different contents.
    ASSERT_TRUE(test::shell("cd '" + tree.path("pages") + "' && zip -q -r ../a.cbz . && cp ../a.cbz ../b.cbz"));
    const std::string path = tree.path("a.cbz");
    CountedArchive counted;
    // The rename puts the copy at the same path in one step. It can succeed only once, as `b.cbz`
    // is gone afterwards.
    counted.afterRead = [&] { ASSERT_EQ(::rename(tree.path("b.cbz").c_str(), path.c_str()), 0); };
    try {
        BookFormat::cover(URL::fileURL(path), 256, {}, counted.archive());
        ADD_FAILURE() << "a picture of the replaced book";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ESTALE);
    }
    EXPECT_EQ(counted.reads, 1);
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
    // Covers are read through the fixture's `cover`, while the generator is the standard one.
    FileThumbnails thumbnails({1 << 30, 100, false}, 4, CopyProviders(), containers,
                              FileThumbnails::standardGenerator(), FileThumbnails::coverReader(&cover));

    const std::optional<FileEntry> epub = FileEntry::fromURL(URL::fileURL(book("b.epub")));
    ASSERT_TRUE(epub);
    std::optional<QImage> shown;
    bool finished = false;
    thumbnails.request(*epub, 64, 1, [&] { finished = true; }, [&](const QImage& image) { shown = image; });
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30s));
    ASSERT_TRUE(shown);
    // 300x400 fitted into 64 pixels is 64 high and 64 * 300 / 400 = 48 wide.
    EXPECT_EQ(shown->size(), QSize(48, 64)) << "the cover, read at the bucket's size";
    EXPECT_EQ(shown->pixelColor(5, 5), QColor(Qt::blue));

    const std::optional<FileEntry> comic = FileEntry::fromURL(URL::fileURL(book("none.cbz")));
    ASSERT_TRUE(comic);
    // Both requests share this flag; left true, the second wait would return at once.
    finished = false;
    const auto ticket = thumbnails.request(*comic, 64, 1, [&] { finished = true; }, [](const QImage&) {
        ADD_FAILURE() << "a comic without pictures keeps its icon";
    });
    ASSERT_TRUE(ticket);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 30s));
    // The finished callback runs for a failure too, so the failure itself is looked up by the
    // ticket's key.
    EXPECT_TRUE(thumbnails.hasFailed(ticket->key));
}

} // namespace
} // namespace vf
