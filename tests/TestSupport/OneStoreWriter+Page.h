#pragma once

// Writer-made page content: a test describes a page as title, outlines, elements, runs, tables,
// pictures and files, and gets the objects of its revision (manifest, page node, title, outlines,
// elements, rich text with run index and style objects, number lists, tables, pictures and files)
// and the file data store entries they point into.

#include "TestSupport/OneStoreWriter+Section.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vf::test {

// The object types a page is made of.
namespace PageJCID {
constexpr std::uint32_t manifest = 0x60037, page = 0x6000B, title = 0x6002C, outline = 0x6000C, element = 0x6000D,
                        group = 0x60019, richText = 0x6000E, picture = 0x60011, table = 0x60022, row = 0x60023,
                        cell = 0x60024, file = 0x60035, list = 0x60012, style = 0x12004D,
                        pictureContainer = 0x80039, fileContainer = 0x80036;
}

// The properties the page layer writes.
namespace PageProperty {
constexpr std::uint32_t contentChildren = 0x1C1F, elementChildren = 0x1C20, structureChildren = 0x1D5F,
                        listNodes = 0x1C26, listFormat = 0x1C1A, unicodeText = 0x1C22, ansiText = 0x3498,
                        runIndex = 0x1E12, runFormatting = 0x1E13, bold = 0x1C04, italic = 0x1C05,
                        underline = 0x1C06, strikethrough = 0x1C07, hyperlink = 0x1E14, hidden = 0x1E16,
                        url = 0x1E20, pictureWidth = 0x34CD, pictureHeight = 0x34CE, pictureContainer = 0x1C3F,
                        altText = 0x1E58, imageName = 0x1DD7, embeddedName = 0x1D9C, sourcePath = 0x1D9D,
                        embeddedContainer = 0x1D9B;
}

struct PageRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool hyperlink = false;
    bool hidden = false;
    std::optional<QString> url {}; // 0x1E20
    // The run's style id names no object.
    bool unstyled = false;
};

// A rich text: the runs' texts joined, an index of their ends and one style object per run.
struct PageText {
    std::vector<PageRun> runs;
    // Written under 0x3498 in place of the joined UTF-16 text; the runs still give the index.
    std::optional<QByteArray> ansi {};
    // Written under 0x1C22 in place of the joined text; the runs still give the index.
    std::optional<std::u16string> units {};
    // Written under 0x1E12 in place of the runs' ends (which one run alone leaves out).
    std::optional<QByteArray> index {};

    static PageText plain(const QString& text) { return PageText{{PageRun{text}}}; }
};

// Where a picture's or file's bytes lie: an entry of the file data store, with knobs for broken ones.
struct PageData {
    QByteArray bytes;
    // The container's reference text in place of "<ifndf>{GUID}" of its entry.
    std::optional<std::u16string> reference {};
    // The container's type in place of the one expected.
    std::optional<std::uint32_t> containerJCID {};
    // The entry's header GUID and stored length in place of the true ones.
    std::optional<StoredGUID> header {};
    std::optional<std::uint64_t> length {};
    // The reference names an entry the store does not hold.
    bool missingEntry = false;
};

struct PagePicture {
    // Half-inches, written as the bits of a single-precision number; none leaves the property out.
    std::optional<float> width = 2;
    std::optional<float> height = 1;
    std::optional<QString> altText {};
    std::optional<QString> name {};
    std::optional<PageData> data {};
};

struct PageFile {
    std::optional<QString> name {};       // 0x1D9C
    std::optional<QString> sourcePath {}; // 0x1D9D
    std::optional<PageData> data {};
};

struct PageElement;
using PageCell = std::vector<PageElement>;
using PageRow = std::vector<PageCell>;

struct PageTable {
    std::vector<PageRow> rows;
};

using PageContent = std::variant<PageText, PagePicture, PageTable, PageFile>;

struct PageElement {
    std::vector<PageContent> content {};
    // The number list's 0x1C1A text; none writes no list node.
    std::optional<QString> listFormat {};
    std::vector<PageElement> children {};
    // Written as an outline group of the children instead: no element, no content, no list.
    bool group = false;

    static PageElement text(const QString& text) { return PageElement{{PageText::plain(text)}}; }
};

struct PageOutline {
    std::vector<PageElement> elements;
};

// What a page holds directly: outlines, and pictures and files placed on the page itself.
using PageBlock = std::variant<PageOutline, PagePicture, PageFile>;

struct PageShape {
    // One title node with one outline of these elements; empty writes no title node.
    std::vector<PageElement> title {};
    std::vector<PageBlock> blocks {};
};

// Writes page objects into one revision's objects and the section's file data entries. Each
// writing call gives the id of the object it made, so a test can also wire objects by hand.
class PageWriter {
public:
    PageWriter(RevisionObjects& objects, std::vector<FileDataEntry>& files) : m_objects(objects), m_files(files) {}

    // The manifest under root role 1 over a page node with the shape's title and blocks.
    ExtendedGUID page(const PageShape& shape);
    // A manifest listing these ids as its page node (under 0x1C1F), put under root role 1.
    ExtendedGUID manifest(const std::vector<ExtendedGUID>& pages);

    ExtendedGUID outline(const std::vector<PageElement>& elements);
    ExtendedGUID element(const PageElement& element);
    ExtendedGUID content(const PageContent& content);
    ExtendedGUID text(const PageText& text);
    ExtendedGUID picture(const PagePicture& picture);
    ExtendedGUID file(const PageFile& file);
    ExtendedGUID table(const PageTable& table);

    // An object of `jcid` whose properties list ids, each list under its property id; `id`
    // chosen beforehand lets an object list itself.
    using Lists = std::vector<std::pair<std::uint32_t, std::vector<ExtendedGUID>>>;
    ExtendedGUID node(std::uint32_t jcid, const Lists& lists, std::optional<ExtendedGUID> id = std::nullopt);
    ExtendedGUID newID() { return m_objects.newID(); }

    // The object made with this id (for knobs such as truncatedTo).
    RevisionObject& object(const ExtendedGUID& id);

private:
    ExtendedGUID container(const PageData& data, std::uint32_t jcid);
    std::vector<std::uint32_t> compacts(const std::vector<ExtendedGUID>& ids);

    RevisionObjects& m_objects;
    std::vector<FileDataEntry>& m_files;
};

// Appends page `index` with this title, level and content to the section, its file data entries
// included; gives the page.
SectionPage& addPage(SectionShape& section, std::uint64_t index, const QString& title, const PageShape& page,
                     std::optional<std::int32_t> level = 1);

} // namespace vf::test
