// Covers of books for the thumbnails: 100 EPUB books and 100 comic archives (cbz) made here, each
// cover read through the archive service and its confined worker and decoded in the program at
// 256 px, beside `bsdtar -xOf` of the same cover member piped into ImageMagick's
// `convert - -thumbnail 256x256 png:-`, book by book, in interleaved rounds. Prints the medians,
// the ratio with its min–max and whether the goal is met.
// Usage: BookCoverBench [rounds=5]   (needs zip, bsdtar and ImageMagick's /usr/bin/convert)

#include "Platform/MessageService.h"
#include "Platform/URL.h"
#include "PreviewWeb/BookCover.h"

#include "PeerRatios.h"
#include "TestSupport/RunQuietly.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vf::bench::millisecondsOf;
using vf::test::runQuietly;

namespace {

// makeBooks makes one EPUB and one comic for each index, so 100 here means 200 books in a pass.
// The label given to the report in main spells out that 200 as text and has to change with this
// number.
constexpr int booksOfEachKind = 100;
// Both sides get the same bound. The pages are 1200 x 1600, so a cover fitted into 256 x 256 comes
// out 192 x 256.
constexpr int side = 256;
// The distribution's ImageMagick itself, not a wrapper that may come first on the PATH.
constexpr char convert[] = "/usr/bin/convert";

// An archive and the name of its cover inside it. Only the peer run uses the member; our side gets
// the path alone and has to find the cover itself, which is part of what is timed.
struct Book {
    std::string path;
    std::string member;
};

// A page as a scanner or a publisher gives it: 1200 x 1600, busy enough to weigh a few hundred KB.
QByteArray page(int seed)
{
    // The picture depends only on the seed, so each run of the bench decodes the same pages.
    QImage image(1200, 1600, QImage::Format_RGB32);
    // The modulo keeps the hue within 0 to 359: seed 10 gives 370, which wraps to 10.
    image.fill(QColor::fromHsv(seed * 37 % 360, 120, 230));
    QPainter painter(&image);
    QRandomGenerator random(quint32(seed) + 1);
    // Rectangles are 20 to 219 px wide and 4 to 63 px high. Those that start near the right or
    // bottom edge are clipped by the painter.
    for (int i = 0; i < 400; ++i) {
        painter.fillRect(int(random.bounded(1200)), int(random.bounded(1600)), 20 + int(random.bounded(200)),
                         4 + int(random.bounded(60)), QColor::fromRgb(random.generate()));
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Makes the parent folders first, so callers can name a file in a folder that does not exist yet.
// A file that cannot be opened or a short write gives false.
bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lays the book out as loose files for makeBooks to zip; the chain of && stops at the first file
// that fails. The package names the cover both by the EPUB 2 meta element, which points at a
// manifest id, and by the EPUB 3 cover-image property. Its href is relative to the package's
// folder, so media/cover.jpg becomes the member EPUB/media/cover.jpg that makeBooks records for
// the peer.
bool makeEPUB(const QString& folder, const QByteArray& cover, int index)
{
    const QByteArray title = "Book " + QByteArray::number(index);
    return write(folder + "/mimetype", "application/epub+zip")
        && write(folder + "/META-INF/container.xml",
                 R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="EPUB/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)")
        && write(folder + "/EPUB/content.opf",
                 R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">b)"
                     + QByteArray::number(index) + "</dc:identifier><dc:title>" + title
                     + R"(</dc:title><dc:creator>A. Author</dc:creator><dc:language>en</dc:language><meta name="cover" content="cover_jpg"/></metadata><manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/><item id="cover_jpg" href="media/cover.jpg" media-type="image/jpeg" properties="cover-image"/><item id="cover" href="text/cover.xhtml" media-type="application/xhtml+xml"/><item id="ch001" href="text/ch001.xhtml" media-type="application/xhtml+xml"/><item id="ch002" href="text/ch002.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="cover"/><itemref idref="ch001"/><itemref idref="ch002"/></spine></package>)")
        && write(folder + "/EPUB/nav.xhtml",
                 R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc"><ol><li><a href="text/ch001.xhtml">Chapter One</a></li><li><a href="text/ch002.xhtml">Chapter Two</a></li></ol></nav><nav epub:type="landmarks"><ol><li><a epub:type="cover" href="text/cover.xhtml">Cover</a></li></ol></nav></body></html>)")
        && write(folder + "/EPUB/text/cover.xhtml",
                 R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><img src="../media/cover.jpg" alt=""/></body></html>)")
        && write(folder + "/EPUB/text/ch001.xhtml",
                 R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><h1>Chapter One</h1><p>Text.</p></body></html>)")
        && write(folder + "/EPUB/text/ch002.xhtml",
                 R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><h1>Chapter Two</h1><p>Text.</p></body></html>)")
        && write(folder + "/EPUB/media/cover.jpg", cover);
}

// The books, zipped as their makers do: an EPUB's mimetype first and stored.
std::vector<Book> makeBooks(const std::string& root)
{
    std::vector<Book> books;
    for (int i = 0; i < booksOfEachKind; ++i) {
        const std::string number = std::to_string(i);
        const QString epub = QString::fromStdString(root + "/e" + number);
        const QString comic = QString::fromStdString(root + "/c" + number);
        // The seeds keep all covers different: EPUB covers take the even ones and first comic
        // pages the odd ones. Index 3 uses 6 for the EPUB and 7, 8 and 9 for the comic. An empty
        // list is how a failure reaches main.
        if (!makeEPUB(epub, page(2 * i), i) || !write(comic + "/001.jpg", page(2 * i + 1))
            || !write(comic + "/002.jpg", page(2 * i + 2)) || !write(comic + "/003.jpg", page(2 * i + 3)))
            return {};
        // The first zip stores mimetype uncompressed (-0); the second adds the rest to the same
        // archive and leaves mimetype out, so it stays first. The loose folders are removed only
        // after both archives were written, and after the shell has stepped out of them. Paths
        // stand in single quotes, so the root must not contain one.
        const std::string script = "cd '" + epub.toStdString() + "' && zip -q -X0 ../book" + number
            + ".epub mimetype && zip -q -X -r ../book" + number + ".epub . -x mimetype && cd '"
            + comic.toStdString() + "' && zip -q -X -r ../comic" + number + ".cbz . && cd .. && rm -rf '"
            + epub.toStdString() + "' '" + comic.toStdString() + "'";
        if (!runQuietly({"/bin/sh", "-c", script}))
            return {};
        // EPUB and comic alternate, and the member names must match what zip stored, without a
        // leading ./ or folder.
        books.push_back({root + "/book" + number + ".epub", "EPUB/media/cover.jpg"});
        books.push_back({root + "/comic" + number + ".cbz", "001.jpg"});
    }
    return books;
}

// Reads the covers one after another and stops at the first failure, so a pass that returns false
// did not cover the whole list.
bool coversOurs(const std::vector<Book>& books)
{
    for (const Book& book : books) {
        try {
            // A page of 1200 x 1600 at a height of 256 is 1200 * 256 / 1600 = 192 wide, which is
            // side * 3 / 4. A null image has no width and fails here too.
            const QImage cover = vf::BookFormat::cover(vf::URL::fileURL(book.path), side);
            if (cover.width() != side * 3 / 4 || cover.height() != side)
                return false;
        } catch (const std::exception& error) {
            std::printf("%s: %s\n", book.path.c_str(), error.what());
            return false;
        }
    }
    return true;
}

// Starts a shell, bsdtar and convert anew for each book, and that start-up is part of the peer's
// time. The shell reports the status of convert, the last command of the pipe.
bool coversOfPeer(const std::vector<Book>& books)
{
    for (const Book& book : books) {
        const std::string pipeline = "bsdtar -xOf '" + book.path + "' '" + book.member + "' | " + convert
            + " - -thumbnail " + std::to_string(side) + "x" + std::to_string(side) + " png:- >/dev/null";
        if (!runQuietly({"/bin/sh", "-c", pipeline}))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Text that is not a number reads as 0 and is raised to one round, so the medians have a value
    // to work on.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char folderTemplate[] = "/tmp/vf-cover-bench.XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is a local char array and not
    // a literal. The runtime directory is set to this folder before the first cover is asked for,
    // as processes started later inherit it.
    const fs::path folder = ::mkdtemp(folderTemplate);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::vector<Book> books = makeBooks(folder.string() + "/books");
    if (books.empty()) {
        std::printf("could not make the books (zip is needed)\n");
        return 1;
    }
    // Shared by the warm-up and all timed passes; it decides the exit status at the end.
    bool ok = true;
    std::vector<double> ours, theirs;
    // A first pass of each starts the service and warms the page cache for both.
    millisecondsOf([&] { return coversOurs(books); }, ok);
    millisecondsOf([&] { return coversOfPeer(books); }, ok);
    // Both sides run back to back in each round, so a slow spell of the machine tends to touch
    // both, and equal positions in the two lists belong to one round.
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(millisecondsOf([&] { return coversOurs(books); }, ok));
        theirs.push_back(millisecondsOf([&] { return coversOfPeer(books); }, ok));
    }
    std::printf("%zu books (%d EPUB, %d cbz), covers at %d px, %d rounds\n", books.size(), booksOfEachKind,
                booksOfEachKind, side, rounds);
    vf::bench::report("covers of 200 books", ours, theirs, "bsdtar -xOf | convert -thumbnail", 0.8);
    vf::bench::printLoad();

    // The service is stopped while the folder still exists; removing the folder comes after.
    vf::bench::stopService(*vf::MessageService::privateFolder() + "/archive-service");
    fs::remove_all(folder);
    if (!ok)
        std::printf("a cover or a peer run failed\n");
    // The status tells whether the runs worked, not whether the goal was met.
    return ok ? 0 : 1;
}
