/*
 * Opens EPUB books made on the spot and checks the chapters, titles, cover, assets and metadata
 * that EPUBBook reports, as well as the packages it must refuse. Books come either from pandoc or
 * from a HandMade description, which the fixture writes into a folder and zips. They are mostly
 * opened through a CountingArchive, so a test can also tell which members were read and how often.
 * One test goes through the default archive instead. The shell commands zip, bsdtar and pandoc
 * have to be available.
 */
#include "PreviewWeb/EPUBBook.h"

#include "Archives/ArchiveReadError.h"
#include "Files/FileReadSource.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/URL.h"
#include "Previews/PreviewError.h"

#include "CountingArchive.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vf {

// Lets googletest print a chapter readably when a comparison fails. It is found through the
// namespace of its argument, so it has to stand in vf itself and not in the unnamed namespace
// below.
void PrintTo(const EPUBBook::Chapter& chapter, std::ostream* out)
{
    *out << chapter.path.join(u'/').toStdString() << " \"" << chapter.title.toStdString() << '"';
}

namespace {

// The variable exists only so that its initializer runs before main and registers the environment
// in time. Googletest takes ownership of the object, so it is not deleted here.
const auto* const runtime = ::testing::AddGlobalTestEnvironment(new test::ArchiveRuntimeEnvironment);

using Chapters = std::vector<EPUBBook::Chapter>;

// Builds an expected chapter from a path written with slashes: "a/b.xhtml" becomes {"a",
// "b.xhtml"}.
EPUBBook::Chapter chapter(const char* path, const char* title)
{
    return {QString::fromUtf8(path).split(u'/'), QString::fromUtf8(title)};
}

QStringList titles(const EPUBBook& book)
{
    QStringList result;
    for (const EPUBBook::Chapter& chapter : book.chapters)
        result.append(chapter.title);
    return result;
}

// Points to OEBPS/content.opf, where write() puts the package; the two must agree.
constexpr char standardContainer[] = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";

// A page with words in its body, so it cannot pass for a cover page. Its own title "t" is not
// expected as a chapter title anywhere: where the contents name no title, the tests expect
// "Section" and a number.
constexpr char textPage[] =
    R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body><p>Words.</p></body></html>)";

// A hand-made book: the package's pieces, and files by their path in the archive.
struct HandMade {
    // The tests fill these fields by position, as {manifest, spine, metadata}, so their order
    // matters. The manifest and metadata are inner content only, and package() adds the elements
    // around them.
    std::string manifest{};
    // The whole element, tags included. A test can thus give it attributes such as toc, or leave
    // it empty for a package without a spine.
    std::string spine{};
    std::string metadata{};
    std::string guide{};
    std::string container = standardContainer;
    // Written after the standard files, so an entry with the same path replaces one of them, the
    // package included.
    std::map<std::string, std::string> files{};

    // Joins the pieces without checking or escaping them, so a test can put malformed or forbidden
    // markup into the package.
    std::string package() const
    {
        return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" )"
               R"(xmlns:dc="http://purl.org/dc/elements/1.1/"><metadata>)"
            + metadata + "</metadata><manifest>" + manifest + "</manifest>" + spine + guide + "</package>";
    }
};

// Joins piece(0) to piece(count - 1); a count of zero gives an empty string.
std::string repeated(int count, const std::function<std::string(int)>& piece)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece(i);
    return text;
}

// Manifest items i0, i1 and so on, with distinct ids but all naming the same page, so a large
// manifest needs only one file in the archive.
std::string items(int count)
{
    return repeated(count, [](int i) {
        return R"(<item id="i)" + std::to_string(i) + R"(" href="t.xhtml" media-type="application/xhtml+xml"/>)";
    });
}

// A spine of `linear` references that all name the item i`id`. With the default this is i0, which
// items() provides for any count from one up.
std::string spine(int linear, int id = 0)
{
    return "<spine>" + repeated(linear, [id](int) { return R"(<itemref idref="i)" + std::to_string(id) + R"("/>)"; })
        + "</spine>";
}

// Googletest makes a new fixture for each test, so the folder starts fresh and the counters start
// at zero. Several opens within one test add up in the same counters.
class EPUBBooks : public ::testing::Test {
protected:
    // The folder `name`.d zipped into `name`, the mimetype first and stored, as readers expect.
    std::string zipped(const std::string& name)
    {
        const std::string folder = tree.path(name + ".d");
        tree.file(name + ".d/mimetype", "application/epub+zip");
        // The old archive is removed first because zip would otherwise update it and keep members
        // that the folder no longer has. The first call stores the mimetype uncompressed without
        // extra fields, and the second adds the rest and leaves it out. Single quotes allow names
        // with spaces, which some tests use; a name must not contain a single quote itself.
        const std::string script = "cd '" + folder + "' && rm -f '../" + name + "' && zip -q -X0 '../" + name
            + "' mimetype && zip -q -X -r '../" + name + "' . -x mimetype";
        // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(test::shell(script)) << script;
        return tree.path(name);
    }

    // Writes the standard files and then the book's own, and zips the folder. Files from an
    // earlier call with the same name stay in the folder and would be zipped again, so a test that
    // reuses a name has to remove the folder first if that matters.
    std::string write(const std::string& name, const HandMade& book)
    {
        tree.file(name + ".d/META-INF/container.xml", book.container);
        tree.file(name + ".d/OEBPS/content.opf", book.package());
        tree.file(name + ".d/OEBPS/t.xhtml", textPage);
        for (const auto& [path, content] : book.files)
            tree.file(name + ".d/" + path, content);
        return zipped(name);
    }

    // A book made by pandoc from two chapters, a picture and a cover; `format` "epub3" or "epub2".
    std::string pandoc(const std::string& name, const std::string& format)
    {
        // The two pictures differ in size and so in their bytes, which makes it possible to tell
        // the cover from the picture in the text.
        tree.file("cover.png", test::bytes(test::encodedPicture(30, 40)));
        tree.file("pic.png", test::bytes(test::encodedPicture(5, 5)));
        tree.file("book.md", "# Chapter One\n\nFirst words.\n\n![A picture](pic.png)\n\n# Chapter Two\n\nSecond words.\n");
        // Runs inside the folder because the Markdown text and the cover option name their files
        // by relative paths.
        const std::string script = "cd '" + tree.root() + "' && pandoc -t " + format + " -o '" + name
            + "' book.md --epub-cover-image=cover.png --metadata title='Probe Book' --metadata author='A. Author'"
              " --metadata lang=en";
        EXPECT_TRUE(test::shell(script)) << script;
        return tree.path(name);
    }

    // Unpacks `book` into `name`.d for the test to change, then zips it again.
    std::string changed(const std::string& book, const std::string& name,
                        const std::function<void(const std::string& folder)>& change)
    {
        // The folder carries the suffix that zipped() expects, so the changed files can be zipped
        // again under `name`.
        const std::string folder = tree.folder(name + ".d");
        EXPECT_TRUE(test::shell("bsdtar -xf '" + book + "' -C '" + folder + "'"));
        change(folder);
        return zipped(name);
    }

    static std::shared_ptr<const FileReadSource> source(const std::string& path)
    {
        return std::make_shared<FileReadSource>(URL::fileURL(path));
    }

    // Opens without a listing in hand, so the book has to fetch one through the counting archive.
    EPUBBook open(const std::string& path) { return EPUBBook::open(source(path), std::nullopt, {}, fake.archive); }

    // True only for a PreviewError of the kind unsupported. A book that opens, or another kind of
    // PreviewError, gives false, and exceptions of other types such as Cancelled go through to the
    // test.
    bool isUnsupported(const std::string& path)
    {
        try {
            open(path);
        } catch (const PreviewError& error) {
            return error.kind() == PreviewError::Kind::unsupported;
        }
        return false;
    }

    test::TempTree tree;
    test::CountingArchive fake;
};

TEST_F(EPUBBooks, APandocEPUB3OpensWithItsLandmarksCoverAssetsAndMetadata)
{
    const EPUBBook book = open(pandoc("book.epub", "epub3"));
    const Chapters expected{chapter("EPUB/text/cover.xhtml", "Cover"), chapter("EPUB/text/title_page.xhtml", "Title Page"),
                            chapter("EPUB/text/ch001.xhtml", "Chapter One"), chapter("EPUB/text/ch002.xhtml", "Chapter Two")};
    EXPECT_EQ(book.chapters, expected);
    EXPECT_EQ(book.cover, QStringList({"EPUB", "media", "cover.png"}));
    // Assets are full paths joined with slashes. The style sheet and both pictures are among them,
    // the cover included, but none of the pages.
    EXPECT_EQ(book.assets, QSet<QString>({"EPUB/styles/stylesheet1.css", "EPUB/media/cover.png", "EPUB/media/file0.png"}));
    EXPECT_EQ(book.title, "Probe Book");
    EXPECT_EQ(book.authors, "A. Author");
    EXPECT_EQ(book.language, "en");
    EXPECT_EQ(book.publisher, "");
    // The contents title the first page, so no chapter is read while opening.
    EXPECT_EQ(fake.lists(), 1);
    // The complete reading order: the container names the package, and the package names the
    // navigation. Each is read once.
    EXPECT_EQ(fake.members(), QStringList({"META-INF/container.xml", "EPUB/content.opf", "EPUB/nav.xhtml"}));
    // A listing in hand is used as it is.
    const EPUBBook again = EPUBBook::open(book.source, book.records, {}, fake.archive);
    EXPECT_EQ(fake.lists(), 1);
    EXPECT_EQ(again.chapters, book.chapters);
}

TEST_F(EPUBBooks, APandocEPUB2IsTitledByItsNCXAndItsCoverFoundByTheGuideOrByProbingTheFirstPage)
{
    const std::string book = pandoc("book2.epub", "epub2");
    const QStringList expected{"Cover", "Probe Book", "Chapter One", "Chapter Two"};
    const EPUBBook withGuide = open(book);
    EXPECT_EQ(titles(withGuide), expected);
    EXPECT_EQ(withGuide.cover, QStringList({"EPUB", "media", "cover.png"}));
    // The guide already names the cover page, so that page must not be read.
    EXPECT_FALSE(fake.members().contains("EPUB/text/cover.xhtml"));

    // Without the guide only the page itself tells: a body holding one SVG image of the cover.
    const std::string unguided = changed(book, "unguided.epub", [](const std::string& folder) {
        const std::string opf = folder + "/EPUB/content.opf";
        std::ifstream in(opf);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto begin = text.find("<guide>");
        const auto end = text.find("</guide>");
        // A failure here leaves only the lambda; the unchanged book is still zipped, and the
        // checks after it run as well.
        ASSERT_NE(begin, std::string::npos);
        // 8 is the length of the closing tag, which goes together with everything from the opening
        // one.
        text.erase(begin, end + 8 - begin);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the folder is zipped.
        std::ofstream(opf, std::ios::trunc) << text;
    });
    const EPUBBook probed = open(unguided);
    EXPECT_EQ(titles(probed), expected);
    // The counter covers both opens of this test. The check above found no read of this page, so
    // the one counted here belongs to the book without a guide.
    EXPECT_EQ(fake.members().count("EPUB/text/cover.xhtml"), 1);
}

TEST_F(EPUBBooks, OpenThroughTheArchiveWorker)
{
    const std::string path = pandoc("book.epub", "epub3");
    // No archive is passed, so the default one is used for the listing and for all reads, here and
    // in the call to bytes() below.
    const EPUBBook book = EPUBBook::open(source(path));
    EXPECT_EQ(titles(book), QStringList({"Cover", "Title Page", "Chapter One", "Chapter Two"}));
    EXPECT_EQ(book.cover, QStringList({"EPUB", "media", "cover.png"}));
    EXPECT_EQ(EPUBBook::bytes(*book.source, book.records, {"EPUB", "media", "cover.png"}, 1'000'000),
              test::encodedPicture(30, 40));
}

TEST_F(EPUBBooks, RefuseHostilePackages)
{
    // A book that is valid except for the path its container gives, so that the path alone can
    // cause the refusal.
    const auto withContainer = [](const char* fullPath) {
        HandMade book{items(1), spine(1)};
        book.container = std::string(R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)")
            + R"(<rootfile full-path=")" + fullPath + R"(" media-type="application/oebps-package+xml"/></rootfiles></container>)";
        return book;
    };
    // Starts from one valid page, referenced by the default spine, and adds the markup under test
    // to the manifest. A second argument replaces the spine when the reference itself is what is
    // tested.
    const auto withItems = [](const std::string& manifest, const std::string& spine = R"(<spine><itemref idref="a"/></spine>)") {
        return HandMade{R"(<item id="a" href="t.xhtml" media-type="application/xhtml+xml"/>)" + manifest, spine};
    };
    const std::pair<const char*, HandMade> cases[] = {
        {"2,001 manifest items", {items(2'001), spine(1)}},
        {"a full path from the root", withContainer("/OEBPS/content.opf")},
        {"a full path climbing out", withContainer("../content.opf")},
        {"duplicate ids", withItems(R"(<item id="a" href="u.xhtml" media-type="application/xhtml+xml"/>)")},
        {"an item without id", withItems(R"(<item href="u.xhtml" media-type="application/xhtml+xml"/>)")},
        {"an item without media type", withItems(R"(<item id="b" href="u.xhtml"/>)")},
        {"an href with a query", withItems(R"(<item id="b" href="u.xhtml?x=1" media-type="text/css"/>)")},
        {"an href with a scheme", withItems(R"(<item id="b" href="http://example.org/u.css" media-type="text/css"/>)")},
        {"an href from the root", withItems(R"(<item id="b" href="/u.css" media-type="text/css"/>)")},
        {"an itemref to a picture",
         withItems(R"(<item id="s" href="s.svg" media-type="image/svg+xml"/>)", R"(<spine><itemref idref="s"/></spine>)")},
        {"an itemref to no item", withItems("", R"(<spine><itemref idref="zz"/></spine>)")},
        {"1,001 linear itemrefs", {items(1), spine(1'001)}},
        {"no spine", {items(1), ""}},
        {"an item of 45,000 attributes",
         withItems(R"(<item id="b" href="u.css" media-type="text/css")"
                   + repeated(45'000, [](int i) { return " a" + std::to_string(i) + "=\"\""; }) + "/>")},
    };
    for (const auto& [name, book] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isUnsupported(write("b.epub", book)));
        // The next case uses the same name, and a file left in the folder would be zipped into its
        // book.
        std::filesystem::remove_all(tree.path("b.epub.d"));
    }

    // A package that does not parse, and a container without a package's rootfile.
    HandMade broken{items(1), spine(1)};
    // Replaces the generated package with one cut off inside the manifest.
    broken.files["OEBPS/content.opf"] = "<package><manifest>";
    EXPECT_TRUE(isUnsupported(write("broken.epub", broken)));
    HandMade noPackage{items(1), spine(1)};
    // The path is right but the media type is not that of a package, so this rootfile must not be
    // taken for one.
    noPackage.container = R"(<container><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="text/xml"/></rootfiles></container>)";
    EXPECT_TRUE(isUnsupported(write("nopackage.epub", noPackage)));
}

TEST_F(EPUBBooks, OpenAtTheirLimits)
{
    // Two thousand items but one reference: chapters come from the spine, not from the manifest.
    EXPECT_EQ(open(write("manifest.epub", {items(2'000), spine(1)})).chapters.size(), 1u);
    // All references name the same item, and each still makes a chapter of its own. Repetitions
    // are neither merged nor refused.
    const EPUBBook book = open(write("spine.epub", {items(1), spine(1'000)}));
    // Fatal on purpose, because back() below must not be called on an empty list.
    ASSERT_EQ(book.chapters.size(), 1'000u);
    EXPECT_EQ(book.chapters.back().title, "Section 1000");
}

TEST_F(EPUBBooks, FindTheirPackageBesideOtherRootfiles)
{
    HandMade book{R"(<item id="a" href="text/t.xhtml" media-type="application/xhtml+xml"/>)",
                  R"(<spine><itemref idref="a"/></spine>)"};
    book.container = R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>
        <rootfile full-path="OEBPS/other.pdf" media-type="application/pdf"/>
        <rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";
    // The href is relative to the folder of the package: text/t.xhtml seen from OEBPS/content.opf
    // is OEBPS/text/t.xhtml.
    book.files["OEBPS/text/t.xhtml"] = textPage;
    EXPECT_EQ(open(write("b.epub", book)).chapters, Chapters({chapter("OEBPS/text/t.xhtml", "Section 1")}));
}

TEST_F(EPUBBooks, SkipNonLinearItemsWithoutCountingThem)
{
    // The second item is left out, and the third becomes "Section 2", so numbers are given after
    // skipping. linear="yes" means the same as no attribute. None of the three pages is in the
    // archive; the chapters follow from the package alone.
    const HandMade book{R"(<item id="a" href="a.xhtml" media-type="application/xhtml+xml"/>
                           <item id="b" href="b.xhtml" media-type="text/html"/>
                           <item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)",
                        R"(<spine><itemref idref="a"/><itemref idref="b" linear="no"/><itemref idref="c" linear="yes"/></spine>)"};
    EXPECT_EQ(open(write("b.epub", book)).chapters,
              Chapters({chapter("OEBPS/a.xhtml", "Section 1"), chapter("OEBPS/c.xhtml", "Section 2")}));
}

TEST_F(EPUBBooks, ChooseTheirCoverPicture)
{
    const std::string text = R"(<item id="t" href="t.xhtml" media-type="application/xhtml+xml"/>)";
    const std::string svg = R"(<item id="s" href="s.svg" media-type="image/svg+xml"/>)";
    const std::string first = R"(<item id="p1" href="images/one.jpg" media-type="image/jpeg"/>)";
    // The properties are a list separated by spaces in which cover-image needs to be only one of
    // the words, and the upper-case extension must not matter.
    const std::string marked = R"(<item id="p2" href="images/Two.PNG" media-type="image/png" properties="x cover-image"/>)";
    const std::string named = R"(<item id="p3" href="three.gif" media-type="image/gif"/>)";
    // The media type says PNG but the name ends in .svg, and such an item is not accepted as a
    // cover.
    const std::string oddName = R"(<item id="p4" href="four.svg" media-type="image/png"/>)";
    const struct {
        const char* name;
        std::string manifest;
        std::string metadata;
        std::optional<QStringList> cover;
    } cases[] = {
        {"the marked picture over the named one", text + first + named + marked, R"(<meta name="cover" content="p3"/>)",
         QStringList{"OEBPS", "images", "Two.PNG"}},
        {"the named picture", text + first + named, R"(<meta name="cover" content="p3"/>)", QStringList{"OEBPS", "three.gif"}},
        {"a name of no raster picture", text + svg + first, R"(<meta name="cover" content="s"/>)",
         QStringList{"OEBPS", "images", "one.jpg"}},
        {"a name of a page", text + first, R"(<meta name="cover" content="t"/>)", QStringList{"OEBPS", "images", "one.jpg"}},
        {"only the first named entry counts", text + first + named,
         R"(<meta name="cover" content="zz"/><meta name="cover" content="p3"/>)", QStringList{"OEBPS", "images", "one.jpg"}},
        {"SVG pictures only", text + svg + oddName, R"(<meta name="cover" content="s"/>)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pictures are listed in the manifest but not written to the archive, so the cover has
        // to be chosen without reading them.
        HandMade book{c.manifest, R"(<spine><itemref idref="t"/></spine>)", c.metadata};
        EXPECT_EQ(open(write(std::string(c.name) + ".epub", book)).cover, c.cover);
    }
}

TEST_F(EPUBBooks, TakeTheFirstNonEmptyContentsTitleOfEachMember)
{
    HandMade book{R"(<item id="ncx" href="toc/toc.ncx" media-type="application/x-dtbncx+xml"/>
                     <item id="a" href="text/a.xhtml" media-type="application/xhtml+xml"/>
                     <item id="b" href="text/b.xhtml" media-type="application/xhtml+xml"/>
                     <item id="c" href="text/c.xhtml" media-type="application/xhtml+xml"/>)",
                  R"(<spine toc="ncx"><itemref idref="a"/><itemref idref="b"/><itemref idref="c"/></spine>)"};
    // The links are relative to the NCX: ../text/a.xhtml seen from OEBPS/toc is
    // OEBPS/text/a.xhtml. For the first page the blank label is passed over, "First" is taken
    // without its surrounding space, its fragment is ignored, and "Inner" comes too late. "Third"
    // is found although it is nested. The second page has only an entry without a label and a link
    // from the root, which is skipped without failing the book, so it is numbered.
    book.files["OEBPS/toc/toc.ncx"] = R"(<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>
        <navPoint><navLabel><text>  </text></navLabel><content src="../text/a.xhtml"/></navPoint>
        <navPoint><navLabel><text>
            First  </text></navLabel><content src="../text/a.xhtml#part"/>
          <navPoint><navLabel><text>Inner</text></navLabel><content src="../text/a.xhtml#inner"/></navPoint>
          <navPoint><navLabel><text>Third</text></navLabel><content src="../text/c.xhtml"/></navPoint>
        </navPoint>
        <navPoint><navLabel><text>No content</text></navLabel></navPoint>
        <navPoint><content src="../text/b.xhtml"/></navPoint>
        <navPoint><navLabel><text>Outside</text></navLabel><content src="/text/b.xhtml"/></navPoint>
        </navMap></ncx>)";
    EXPECT_EQ(titles(open(write("b.epub", book))), QStringList({"First", "Section 2", "Third"}));
}

TEST_F(EPUBBooks, ProbeOnlyTheFirstPageForTheCover)
{
    // The white space, the div around the picture and the empty alt text must not keep the page
    // from counting as a cover.
    const std::string coverPage = R"(<html xmlns="http://www.w3.org/1999/xhtml"><body>
        <div> <img src="../images/c.png" alt=""/> </div></body></html>)";
    const std::string manifest = R"(<item id="c" href="images/c.png" media-type="image/png"/>
        <item id="p" href="text/p.xhtml" media-type="application/xhtml+xml"/>)";
    const struct {
        const char* name;
        std::string page;
        std::string spine;
        QStringList titles;
    } cases[] = {
        {"first", coverPage, R"(<itemref idref="p"/><itemref idref="t"/>)", {"Cover", "Section 2"}},
        {"second", coverPage, R"(<itemref idref="t"/><itemref idref="p"/>)", {"Section 1", "Section 2"}},
        {"with text", R"(<html><body><p>Words</p><img src="../images/c.png"/></body></html>)",
         R"(<itemref idref="p"/><itemref idref="t"/>)", {"Section 1", "Section 2"}},
        {"two pictures", R"(<html><body><img src="../images/c.png"/><img src="../images/c.png"/></body></html>)",
         R"(<itemref idref="p"/>)", {"Section 1"}},
        {"another picture", R"(<html><body><img src="c.png"/></body></html>)", R"(<itemref idref="p"/>)", {"Section 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandMade book{manifest + R"(<item id="t" href="t.xhtml" media-type="application/xhtml+xml"/>)",
                      "<spine>" + c.spine + "</spine>"};
        book.files["OEBPS/text/p.xhtml"] = c.page;
        book.files["OEBPS/images/c.png"] = test::bytes(test::encodedPicture(4, 4));
        EXPECT_EQ(titles(open(write(std::string(c.name) + ".epub", book))), c.titles);
    }
}

TEST_F(EPUBBooks, JoinTheirMetadataLines)
{
    // The indentation inside this literal is part of the data. The line break and the spaces
    // before "Book" are kept in the title, so indenting the text differently breaks the expected
    // value below.
    const HandMade book{items(1), spine(1),
                        R"(<dc:title> Probe
                             Book </dc:title><dc:creator>A. Author</dc:creator><dc:creator>  </dc:creator>
                           <dc:creator>B. Author</dc:creator><dc:publisher>House</dc:publisher><dc:language>de</dc:language>)"
                            + std::string("<dc:title>") + std::string(1'300, 'x') + "</dc:title>"};
    const EPUBBook opened = open(write("b.epub", book));
    // Each creator is trimmed and the blank one is dropped, so it leaves no empty place between
    // the commas.
    EXPECT_EQ(opened.authors, "A. Author, B. Author");
    EXPECT_EQ(opened.publisher, "House");
    EXPECT_EQ(opened.language, "de");
    // The two titles are joined with a comma first and cut to 1,200 characters afterwards, so the
    // run of 1,300 letters loses its end.
    EXPECT_EQ(opened.title, ("Probe\n                             Book, " + std::string(1'300, 'x')).substr(0, 1'200).c_str());
}

TEST_F(EPUBBooks, OpenWithNumberedSectionsWhenTheNavigationCannotBeRead)
{
    HandMade book{R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
                     <item id="a" href="t.xhtml" media-type="application/xhtml+xml"/>)",
                  R"(<spine><itemref idref="a"/></spine>)"};
    const QString navigation = R"(<html xmlns="http://www.w3.org/1999/xhtml"><body><nav><a href="t.xhtml">Named</a></nav></body></html>)";
    book.files["OEBPS/nav.xhtml"] = navigation.toStdString();
    // Shows that this navigation does name the chapter when it is UTF-8, so the encoding is the
    // only difference in the second half.
    EXPECT_EQ(titles(open(write("utf8.epub", book))), QStringList({"Named"}));
    // Two bytes for each UTF-16 unit, in the byte order of the machine. The mark put in front
    // below, FF FE, is the little-endian one, so the two agree on a little-endian host.
    const QByteArray utf16(reinterpret_cast<const char*>(navigation.utf16()), navigation.size() * 2);
    book.files["OEBPS/nav.xhtml"] = "\xff\xfe" + utf16.toStdString();
    // The navigation cannot be read, yet the book opens: its chapter gets a number in place of a
    // name.
    EXPECT_EQ(titles(open(write("utf16.epub", book))), QStringList({"Section 1"}));
}

TEST_F(EPUBBooks, TakeCoverPagesFromAnyLinkTheNavigationMarksAsCover)
{
    HandMade book{R"(<item id="nav" href="nav/nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
                     <item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>)",
                  R"(<spine><itemref idref="t"/><itemref idref="c"/></spine>)"};
    book.manifest += R"(<item id="t" href="t.xhtml" media-type="application/xhtml+xml"/>)";
    book.files["OEBPS/c.xhtml"] = textPage;
    // The link stands in a plain paragraph, has no text, and carries "cover" as one word of a list
    // with two spaces in it. With the prefix e the page keeps its number, although e is bound to
    // the same namespace as epub below.
    book.files["OEBPS/nav/nav.xhtml"] = R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:e="http://www.idpf.org/2007/ops">
        <body><p><a e:type="x  cover" href="../c.xhtml"></a></p></body></html>)";
    EXPECT_EQ(titles(open(write("prefixed.epub", book))), QStringList({"Section 1", "Section 2"}));
    book.files["OEBPS/nav/nav.xhtml"] = R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops">
        <body><p><a epub:type="x  cover" href="../c.xhtml"></a></p></body></html>)";
    // The cover page is second in the spine here. A mark in the navigation works at any position,
    // unlike the probe of the page itself, which is limited to the first.
    EXPECT_EQ(titles(open(write("b.epub", book))), QStringList({"Section 1", "Cover"}));
}

TEST_F(EPUBBooks, ReadMembersOnlyWithinTheirLimit)
{
    HandMade made{items(1), spine(1)};
    made.files["OEBPS/data.bin"] = std::string(100, 'd');
    const std::string path = write("b.epub", made);
    const EPUBBook book = open(path);
    // Opening has already read some members, so later reads are counted from here.
    const int before = fake.reads();
    // The limit is inclusive: 100 bytes are returned under a limit of 100, and the same member is
    // refused below under 99.
    EXPECT_EQ(EPUBBook::bytes(*book.source, book.records, {"OEBPS", "data.bin"}, 100, {}, fake.archive),
              QByteArray(100, 'd'));
    // A member that does not exist, a folder, and a name that differs only in case.
    const QStringList refused[] = {{"OEBPS", "missing.bin"}, {"OEBPS"}, {"oebps", "data.bin"}};
    for (const QStringList& member : refused)
        EXPECT_THROW(EPUBBook::bytes(*book.source, book.records, member, 100, {}, fake.archive), PreviewError);
    EXPECT_THROW(EPUBBook::bytes(*book.source, book.records, {"OEBPS", "data.bin"}, 99, {}, fake.archive), PreviewError);
    // Refusals never reach the archive.
    EXPECT_EQ(fake.reads(), before + 1);
}

TEST_F(EPUBBooks, ResolveReferencesInsideTheBook)
{
    // The fragment is dropped, %20 is decoded, and the two dots remove the folder "text" from the
    // base.
    EXPECT_EQ(EPUBBook::path("../media/a%20b.png#x", {"EPUB", "text"}), QStringList({"EPUB", "media", "a b.png"}));
    // An empty base stands for the root of the archive.
    EXPECT_EQ(EPUBBook::path("OEBPS/content.opf", {}), QStringList({"OEBPS", "content.opf"}));
    // From a base of one folder, going up twice leaves the book. The others start at the root,
    // carry a scheme or carry a query.
    for (const char* reference : {"/EPUB/a.png", "../../a.png", "http://example.org/a.png", "a.png?x"})
        EXPECT_THROW(EPUBBook::path(reference, {"EPUB"}), PreviewError) << reference;
}

TEST_F(EPUBBooks, PassTheArchivesErrorsOnUnchanged)
{
    const std::string path = write("b.epub", {items(1), spine(1)});
    // A copy in which only reading is replaced: listing still works, so the error arises at the
    // first member read.
    EPUBBook::Archive locked = fake.archive;
    locked.read = [](const FileReadSource&, const QStringList&, const CancelToken&) -> QByteArray {
        throw ArchiveReadError(ArchiveReadError::Code::password);
    };
    try {
        EPUBBook::open(source(path), std::nullopt, {}, locked);
        // Without this the test would pass when the open throws nothing at all.
        ADD_FAILURE() << "opened";
    } catch (const ArchiveReadError& error) {
        // The code must arrive as it was thrown; turning it into a PreviewError would lose the
        // fact that a password is needed.
        EXPECT_EQ(error.code, ArchiveReadError::Code::password);
    }
    EXPECT_THROW(open(tree.file("plain.epub", "no archive at all")), ArchiveReadError);
    CancelSource cancelled;
    cancelled.cancel();
    // The archive is valid and would open, so the token alone is the cause, and the caller gets
    // Cancelled itself and no error about the book.
    EXPECT_THROW(EPUBBook::open(source(path), std::nullopt, cancelled.token(), fake.archive), Cancelled);
}

} // namespace
} // namespace vf
