/*
 * Checks what the page walk makes of stored text runs, hyperlink fields, list formats, names,
 * picture sizes and file data. Most tests describe a small page, have it written into a section
 * and walked, then compare the content that comes out. Run ends, list formats and file names are
 * checked by calling PageWalk's static functions directly. Among the helpers, link, hidden and
 * index build stored input, while styled builds expected output. Most tests loop over a table
 * whose rows write or call afresh, so no row depends on another.
 */
#include "OneNote/PageWalk.h"

#include "PageWalkChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using namespace vf::test;

// The field texts below start with this character. U+FDDF is a Unicode noncharacter, so ordinary
// text has no reason to contain it.
const QString mark = QString(QChar(0xFDDF));

// No length is passed, so the text is read up to its first zero unit.
QString u16(const char16_t* text)
{
    return QString::fromUtf16(text);
}

OneNoteRun styled(const QString& text, bool bold, bool italic, bool underline = false, bool strikethrough = false)
{
    OneNoteRun made = run(text);
    made.bold = bold;
    made.italic = italic;
    made.underline = underline;
    made.strikethrough = strikethrough;
    return made;
}

// Gives each end four bytes, so index({3, 3}) is eight bytes long. A length that is not a multiple
// of four has to be spelled out as raw bytes instead.
QByteArray index(std::initializer_list<std::uint32_t> ends)
{
    StoreBytes bytes;
    for (const std::uint32_t end : ends)
        bytes.u32(end);
    return bytes;
}

// The runs the walk makes of one rich text.
std::vector<OneNoteRun> runsOf(const PageText& text)
{
    // One outline with one element holding one text, so the result sits at index 0 on every level.
    // If the walk yields another kind of content there, std::get throws and the test fails.
    const OneNotePageContent page = walk(PageShape{{}, {PageOutline{{PageElement{{text}}}}}});
    return std::get<OneNoteText>(page.outlines.at(0).at(0).content.at(0)).runs;
}

// Without a url the run is only marked as a link, and its target has to come from a field in the
// text.
PageRun link(const QString& text, std::optional<QString> url = std::nullopt)
{
    PageRun made{text};
    made.hyperlink = true;
    made.url = std::move(url);
    return made;
}

// Hidden text is not expected among the shown runs, but a field inside it still counts for the
// link runs after it.
PageRun hidden(const QString& text)
{
    PageRun made{text};
    made.hidden = true;
    return made;
}

TEST(PageWalkRuns, SplitsTextByItsIndexAndStyles)
{
    struct Runs {
        const char* what;
        PageText text;
        std::vector<OneNoteRun> runs;
    };
    // The index stores the end of every run but the last, which ends with the text. Runs of 3, 0
    // and 7 units give 3, 3, and the empty middle run is left out. An index that does not fit
    // costs the styles but not the text: "abcdef" comes back as one plain run. An end equal to the
    // text's length does fit, so the first run takes all of "abcd" and the second is empty. An end
    // of 1 inside a surrogate pair leaves half a pair on each side, and each half becomes U+FFFD.
    const Runs cases[] = {
        {"index 3, 3 over 10 units",
         {{PageRun{"abc", true}, PageRun{"", false, true}, PageRun{"defghij", false, true, true, true}}},
         {styled("abc", true, false), styled("defghij", false, true, true, true)}},
        {"index not a multiple of four", {{PageRun{"abc", true}, PageRun{"def"}}, {}, {}, QByteArray("\3\0\0", 3)},
         {run("abcdef")}},
        {"one end for three styles", {{PageRun{"ab", true}, PageRun{"cd"}, PageRun{"ef"}}, {}, {}, index({2})},
         {run("abcdef")}},
        {"ends going back", {{PageRun{"ab", true}, PageRun{"cd"}, PageRun{"ef"}}, {}, {}, index({4, 2})},
         {run("abcdef")}},
        {"an end past the text", {{PageRun{"ab", true}, PageRun{"cd"}}, {}, {}, index({7})}, {run("abcd")}},
        {"an end at the text's end", {{PageRun{"ab", true}, PageRun{"cd"}}, {}, {}, index({4})},
         {styled("abcd", true, false)}},
        {"NUL dropped, a NUL run left out", {{PageRun{QString("a") + QChar(0) + "b"}, PageRun{QString(QChar(0))}}},
         {run("ab")}},
        {"a style id naming nothing", {{PageRun{"u", true, false, false, false, true, false, {}, true}}}, {run("u")}},
        {"no styles", {{}, {}, u"whole"}, {run("whole")}},
        {"no text", {{}}, {}},
        {"an unpaired surrogate", {{PageRun{"abc"}}, {}, std::u16string(u"a\xD800") + u"b"}, {run(u16(u"a\uFFFDb"))}},
        {"a pair split by the index", {{PageRun{"a", true}, PageRun{"b"}}, {}, u"\U0001F4CE"},
         {styled(u16(u"\uFFFD"), true, false), run(u16(u"\uFFFD"))}},
    };
    for (const Runs& each : cases)
        EXPECT_EQ(runsOf(each.text), each.runs) << each.what;
}

TEST(PageWalkRuns, LinksTakeTheirOwnTargetOrTheLatestField)
{
    const QString field = mark + "HYPERLINK \"https://f.example/\"";
    struct Links {
        const char* what;
        std::vector<PageRun> runs;
        std::vector<OneNoteRun> shown;
    };
    // The walk carries the latest field's address from run to run. Shown text in a run that is not
    // a link drops it, unless that run holds a field itself; hidden runs and runs left empty do
    // not. A link run's own target wins over the carried one. The field's text is never shown, nor
    // is the space after it: the field followed by " shown" gives "shown". A field with no address
    // replaces the earlier one, so the next link run has no target.
    const Links cases[] = {
        {"a hidden field over two link runs",
         {hidden(field), link("one"), link("two"), PageRun{"three"}},
         {run("one", "https://f.example/"), run("two", "https://f.example/"), run("three")}},
        {"the style's own target first",
         {hidden(field), link("own", "https://own.example/")},
         {run("own", "https://own.example/")}},
        {"a plain run between clears the field", {hidden(field), PageRun{"p"}, link("l")}, {run("p"), run("l")}},
        {"an empty run between keeps it", {hidden(field), PageRun{QString(QChar(0))}, link("l")},
         {run("l", "https://f.example/")}},
        {"a hidden run between keeps it", {hidden(field), hidden("h"), link("l")}, {run("l", "https://f.example/")}},
        {"the field in the link run itself", {link(field + " shown")}, {run("shown", "https://f.example/")}},
        {"a field without an address ends the last", {hidden(field), hidden(mark + "HYPERLINK \\l \"b\""), link("l")},
         {run("l")}},
        {"a plain run holding a field keeps it", {PageRun{field + " p"}, link("l")},
         {run("p"), run("l", "https://f.example/")}},
        {"no field at all", {link("l")}, {run("l")}},
    };
    for (const Links& each : cases)
        EXPECT_EQ(runsOf(PageText{each.runs}), each.shown) << each.what;
}

TEST(PageWalkRuns, ReadsSingleByteTextAsWindows1252)
{
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unassigned; 0x00 is a NUL and goes.
    const QByteArray bytes("A\x80\x81\x8D\x8F\x90\x9D\x9F\0\xE9", 10);
    // The ten digits match the ten bytes in number; the expected text comes from the bytes. It has
    // nine characters, since the NUL goes.
    PageText text{{PageRun{"0123456789"}}, bytes};
    EXPECT_EQ(runsOf(text), std::vector{run(u16(u"A\u20AC\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\u0178\u00E9"))});
    // The run index counts the bytes.
    text.runs = {PageRun{"A", true}, PageRun{"\u20AC234567890"}};
    // The first run ends at 1, so bold covers the byte of "A" and stops before 0x80.
    EXPECT_EQ(runsOf(text).front(), styled("A", true, false));
}

TEST(PageWalkRuns, FindsTheRunEnds)
{
    struct Ends {
        QByteArray index;
        std::size_t count;
        std::size_t runs;
        std::optional<std::vector<std::uint32_t>> ends;
    };
    // A valid index has one end fewer than there are runs, and the result adds the text's length
    // as the last: 3, 3 with three runs over 10 units gives 3, 3, 10. Ends may repeat, start at 0
    // or reach the length, but may not go back or pass it. Zero runs give no result even for empty
    // text.
    const Ends cases[] = {
        {{}, 10, 1, std::vector<std::uint32_t>{10}},
        {index({3, 3}), 10, 3, std::vector<std::uint32_t>{3, 3, 10}},
        {index({0, 10}), 10, 3, std::vector<std::uint32_t>{0, 10, 10}},
        {index({3, 3}), 10, 2, std::nullopt},
        {index({3}), 10, 3, std::nullopt},
        {QByteArray("\3\0\0", 3), 10, 1, std::nullopt},
        {index({5, 4}), 10, 3, std::nullopt},
        {index({11}), 10, 2, std::nullopt},
        {{}, 0, 0, std::nullopt},
    };
    for (const Ends& each : cases)
        EXPECT_EQ(PageWalk::runEnds(each.index, each.count, each.runs), each.ends) << each.index.toHex().constData();
}

TEST(PageWalkRuns, MarksListsByTheirFormat)
{
    struct Format {
        std::optional<QString> format;
        std::optional<OneNoteList> list;
    };
    // The second unit decides: U+FFFD there means numbering, any other character is the bullet
    // itself, and a format of one unit is no list. For numbering the third unit picks the style, 1
    // to 4 for the Roman and letter forms; 9 or no third unit gives decimal. The first unit varies
    // without effect, even when it is U+FFFD.
    const Format cases[] = {
        {std::nullopt, std::nullopt},
        {"x", std::nullopt},
        {u16(u"x\u2022"), OneNoteBullet{u16(u"\u2022")}},
        {u16(u"\uFFFDo"), OneNoteBullet{"o"}},
        {u16(u"\u0002\uFFFD\u0001."), OneNoteNumbering::upperRoman},
        {u16(u"\u0002\uFFFD\u0002."), OneNoteNumbering::lowerRoman},
        {u16(u"\u0003\uFFFD\u0003."), OneNoteNumbering::upperLetter},
        {u16(u"\u0002\uFFFD\u0004"), OneNoteNumbering::lowerLetter},
        {u16(u"\u0002\uFFFD\u0009"), OneNoteNumbering::decimal},
        {u16(u"\u0002\uFFFD"), OneNoteNumbering::decimal},
        {u16(u"\u0002\uFFFD\u0000"), OneNoteNumbering::decimal},
    };
    for (const Format& each : cases)
        EXPECT_EQ(PageWalk::list(each.format), each.list) << each.format.value_or("none").toStdString();
}

TEST(PageWalkRuns, KeepsTheLastComponentOfStoredNames)
{
    struct Name {
        QString stored;
        std::optional<QString> name;
    };
    // Both slash kinds separate components, whatever system the path came from, and a trailing one
    // is ignored. Spaces around a name stay and a line break becomes a space. A last component of
    // dots or blanks gives no name at all; the walk does not fall back to the one before, so "a/
    // \t" does not become "a".
    const Name cases[] = {
        {"C:\\a\\b.docx", "b.docx"},
        {"\\\\server\\share\\f.txt", "f.txt"},
        {"/home/a/notes.txt", "notes.txt"},
        {"dir/", "dir"},
        {" x ", " x "},
        {"a\nb", "a b"},
        {"/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"C:\\a\\..", std::nullopt},
        {"a/ \t", std::nullopt},
    };
    for (const Name& each : cases)
        EXPECT_EQ(PageWalk::fileName(each.stored), each.name) << each.stored.toStdString();
}

// The picture stands directly on the page, outside any outline, and the walk still wraps it in an
// outline and element of its own.
OneNoteImage pictureOf(const PagePicture& picture)
{
    const OneNotePageContent page = walk(PageShape{{}, {picture}});
    return std::get<OneNoteImage>(page.outlines.at(0).at(0).content.at(0));
}

TEST(PageWalkRuns, SizesPicturesInPoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Size {
        std::optional<float> width;
        std::optional<float> height;
        std::optional<QSizeF> size;
    };
    // One stored unit is 36 points, so 2 by 1 becomes 72 by 36. Each side must be above 0 and
    // below 10,000; 9999.5 still passes. One bad or absent side drops the whole size, and NaN
    // needs care because every ordered comparison with it is false.
    const Size cases[] = {
        {2, 1, QSizeF(72, 36)},
        {9999.5f, 0.5f, QSizeF(359982, 18)},
        {0, 1, std::nullopt},
        {-1, 1, std::nullopt},
        {nan, 1, std::nullopt},
        {10'000, 1, std::nullopt},
        {infinity, 1, std::nullopt},
        {1, std::nullopt, std::nullopt},
    };
    for (const Size& each : cases)
        EXPECT_EQ(pictureOf(PagePicture{each.width, each.height}).size, each.size) << each.width.value_or(-7);
}

TEST(PageWalkRuns, KeepsAPicturesTextsAndNames)
{
    PagePicture picture{2, 1, "alt\ntext", "C:\\pics\\p.png"};
    const OneNoteImage image = pictureOf(picture);
    EXPECT_EQ(image.altText, "alt\ntext");
    EXPECT_EQ(image.name, "p.png");
    EXPECT_EQ(image.data, std::nullopt);
    // A name that cannot be used is dropped, but the picture stays. Unlike a name, the alternative
    // text above keeps its line break.
    picture.name = "..";
    EXPECT_EQ(pictureOf(picture).name, std::nullopt);
}

TEST(PageWalkRuns, LocatesFileDataInTheSectionsOwnStore)
{
    const QByteArray bytes("pixels", 6);
    struct Located {
        const char* what;
        PageData data;
        bool found;
        // Whether the attached file, which expects the other container type, finds it.
        std::optional<bool> fileFound = std::nullopt;
    };
    // The picture and the file of a row are stored with the same PageData, so both normally
    // succeed or fail together. The container type is the exception, as each accepts only its own.
    // An empty entry counts as found, while a stated length of 9 over 6 bytes does not.
    const Located cases[] = {
        {"an entry of the store", {bytes}, true},
        {"an empty entry", {QByteArray()}, true},
        {"a file beside the section", {bytes, u"<file>picture.png"}, false},
        {"an invalid reference", {bytes, u"<invfdo>"}, false},
        {"no braced GUID", {bytes, u"<ifndf>{pixels}"}, false},
        {"a container of the other type", {bytes, std::nullopt, PageJCID::fileContainer}, false, true},
        {"another header GUID", {bytes, std::nullopt, std::nullopt, madeGUID(9)}, false},
        {"a length past the entry", {bytes, std::nullopt, std::nullopt, std::nullopt, 9}, false},
        {"an entry the store lacks", {bytes, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}, false},
    };
    for (const Located& each : cases) {
        SectionShape section;
        PageShape shape;
        shape.blocks = {PagePicture{2, 1, std::nullopt, std::nullopt, each.data},
                        PageFile{"C:\\files\\notes.txt", std::nullopt, each.data}};
        addPage(section, 0, "p", shape);
        // The result holds an offset and a count, not the bytes, so the store has to outlive the
        // walk for the read below.
        Walked walked(section);
        const OneNotePageContent page = walked.page();
        const std::optional<OneNoteData> picture = std::get<OneNoteImage>(page.outlines.at(0).at(0).content.at(0)).data;
        const OneNoteFile file = std::get<OneNoteFile>(page.outlines.at(1).at(0).content.at(0));
        EXPECT_EQ(file.name, "notes.txt");
        EXPECT_EQ(picture.has_value(), each.found) << each.what;
        EXPECT_EQ(file.data.has_value(), each.fileFound.value_or(each.found)) << each.what;
        if (picture) {
            EXPECT_EQ(walked.store.read(FileChunk{picture->offset, picture->count}), each.data.bytes) << each.what;
            // The bytes are equal, yet picture and file must each point at their own entry.
            EXPECT_NE(file.data, picture);
        }
    }
}

TEST(PageWalkRuns, NamesAttachedFilesByTheirNameOrSourcePath)
{
    struct Named {
        std::optional<QString> name;
        std::optional<QString> source;
        QString shown;
    };
    // The source path is used when the name is absent or yields nothing usable, as with "..". If
    // both fail, the file is kept with an empty name.
    const Named cases[] = {
        {"C:\\a\\b.docx", "/elsewhere/c.docx", "b.docx"},
        {std::nullopt, "/home/a/notes.txt", "notes.txt"},
        {"..", "/home/a/notes.txt", "notes.txt"},
        {"..", "/", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Named& each : cases) {
        const OneNotePageContent page = walk(PageShape{{}, {PageFile{each.name, each.source}}});
        EXPECT_EQ(std::get<OneNoteFile>(page.outlines.at(0).at(0).content.at(0)), (OneNoteFile{each.shown, std::nullopt}))
            << each.name.value_or("none").toStdString();
    }
}

} // namespace
} // namespace vf
