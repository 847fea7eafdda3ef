/*
 * Turns a nested page description into the flat object list of one revision. Work goes bottom up:
 * a call first writes what it holds, gets the ids back and lists them in its own property set as
 * compact ids, so the manifest comes last. The calls share the revision's objects with their GUID
 * table, and the section's file data entries, which the pictures and files of successive pages
 * extend. New ids come from one counter, so the order of calls settles the numbering.
 */
#include "TestSupport/OneStoreWriter+Page.h"

#include <bit>
#include <stdexcept>

namespace vf::test {

namespace {

using P = PropertySetBytes;
namespace J = PageJCID;
namespace K = PageProperty;

constexpr std::uint32_t contentRole = 1;

// A false flag leaves the property out. A true one needs no data, as the value is the top bit of
// the property id: bold gives 0x1C04 | 2 << 26 | 0x80000000 = 0x88001C04.
void flag(P& set, std::uint32_t id, bool value)
{
    if (value)
        set.add(P::propertyID(id, P::boolean, true));
}

void bytes(P& set, std::uint32_t id, const QByteArray& data)
{
    set.add(P::propertyID(id, P::lengthAndData), StoreBytes().u32(std::uint32_t(data.size())).raw(data));
}

std::u16string joined(const std::vector<PageRun>& runs)
{
    std::u16string text;
    for (const PageRun& run : runs)
        text += run.text.toStdU16String();
    return text;
}

// The end of every run but the last, as the run index holds them.
QByteArray runIndex(const std::vector<PageRun>& runs)
{
    StoreBytes index;
    std::uint32_t end = 0;
    // Testing i + 1 keeps an empty list out of the loop, where size() - 1 would wrap around. Ends
    // count UTF-16 units, the same units joined() strings together: runs of 7, 4 and 5 units give
    // 7 and 11.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        end += std::uint32_t(runs[i].text.size());
        index.u32(end);
    }
    return index;
}

} // namespace

// Not a pure translation: compact() enters a GUID in the revision's table the first time it meets
// it.
std::vector<std::uint32_t> PageWriter::compacts(const std::vector<ExtendedGUID>& ids)
{
    std::vector<std::uint32_t> out;
    out.reserve(ids.size());
    for (const ExtendedGUID& id : ids)
        out.push_back(m_objects.compact(id));
    return out;
}

// The listed ids need no object yet, as only their compact form is stored. newID() is evaluated
// even when `id` is given, so a chosen id still uses up a number.
ExtendedGUID PageWriter::node(std::uint32_t jcid, const Lists& lists, std::optional<ExtendedGUID> id)
{
    P set;
    for (const auto& [property, ids] : lists)
        set.objectArray(property, compacts(ids));
    return m_objects.add(id.value_or(m_objects.newID()), jcid, set.bytes());
}

// A linear search giving the first match. The reference points into the list that the writing
// calls append to, so use it before writing more objects.
RevisionObject& PageWriter::object(const ExtendedGUID& id)
{
    for (RevisionObject& object : m_objects.objects) {
        if (object.id == id)
            return object;
    }
    throw std::out_of_range("no such page object");
}

ExtendedGUID PageWriter::manifest(const std::vector<ExtendedGUID>& pages)
{
    const ExtendedGUID id = node(J::manifest, {{K::contentChildren, pages}});
    m_objects.root(contentRole, id);
    return id;
}

// Gives the manifest's id, not the page node's. The title hangs under structureChildren, apart
// from the blocks, and elementChildren is written even when there are no blocks.
ExtendedGUID PageWriter::page(const PageShape& shape)
{
    Lists lists;
    if (!shape.title.empty())
        lists.push_back({K::structureChildren, {node(J::title, {{K::elementChildren, {outline(shape.title)}}})}});
    std::vector<ExtendedGUID> blocks;
    for (const PageBlock& block : shape.blocks) {
        if (const auto* outlined = std::get_if<PageOutline>(&block))
            blocks.push_back(outline(outlined->elements));
        else if (const auto* picture = std::get_if<PagePicture>(&block))
            blocks.push_back(this->picture(*picture));
        else
            blocks.push_back(file(std::get<PageFile>(block)));
    }
    lists.push_back({K::elementChildren, blocks});
    return manifest({node(J::page, lists)});
}

ExtendedGUID PageWriter::outline(const std::vector<PageElement>& elements)
{
    std::vector<ExtendedGUID> items;
    for (const PageElement& each : elements)
        items.push_back(element(each));
    return node(J::outline, {{K::elementChildren, items}});
}

// Children are written depth first, so they stand before their parent in the object list.
ExtendedGUID PageWriter::element(const PageElement& element)
{
    std::vector<ExtendedGUID> children;
    for (const PageElement& child : element.children)
        children.push_back(this->element(child));
    // Returning here, before the content loop, means a group's content and list format produce no
    // objects at all.
    if (element.group)
        return node(J::group, {{K::elementChildren, children}});
    std::vector<ExtendedGUID> contents;
    for (const PageContent& each : element.content)
        contents.push_back(content(each));
    Lists lists{{K::contentChildren, contents}, {K::elementChildren, children}};
    if (element.listFormat) {
        P set;
        set.text(K::listFormat, *element.listFormat);
        lists.push_back({K::listNodes, {m_objects.add(m_objects.newID(), J::list, set.bytes())}});
    }
    return node(J::element, lists);
}

ExtendedGUID PageWriter::content(const PageContent& content)
{
    // The last branch is left for PageFile. A new alternative of PageContent needs its own branch,
    // or file() has to accept it for this to compile.
    return std::visit(
        [&](const auto& item) {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, PageText>)
                return text(item);
            else if constexpr (std::is_same_v<Item, PagePicture>)
                return picture(item);
            else if constexpr (std::is_same_v<Item, PageTable>)
                return table(item);
            else
                return file(item);
        },
        content);
}

ExtendedGUID PageWriter::text(const PageText& text)
{
    std::vector<ExtendedGUID> styles;
    for (const PageRun& run : text.runs) {
        // The id is drawn but never added, so the style list keeps one entry per run while this
        // entry points at nothing.
        if (run.unstyled) {
            styles.push_back(m_objects.newID());
            continue;
        }
        P style;
        flag(style, K::bold, run.bold);
        flag(style, K::italic, run.italic);
        flag(style, K::underline, run.underline);
        flag(style, K::strikethrough, run.strikethrough);
        flag(style, K::hyperlink, run.hyperlink);
        flag(style, K::hidden, run.hidden);
        if (run.url)
            style.text(K::url, *run.url);
        styles.push_back(m_objects.add(m_objects.newID(), J::style, style.bytes()));
    }
    P set;
    // `ansi` wins when both replacements are set; `units` is then ignored.
    if (text.ansi)
        bytes(set, K::ansiText, *text.ansi);
    else
        set.units(K::unicodeText, text.units.value_or(joined(text.runs)));
    const QByteArray index = text.index.value_or(runIndex(text.runs));
    // An index given by the test is written even when empty. A computed one is empty for fewer
    // than two runs, and then the property is left out.
    if (text.index || !index.isEmpty())
        bytes(set, K::runIndex, index);
    set.objectArray(K::runFormatting, compacts(styles));
    return m_objects.add(m_objects.newID(), J::richText, set.bytes());
}

ExtendedGUID PageWriter::container(const PageData& data, std::uint32_t jcid)
{
    // The GUID is numbered by the entries so far, over all pages that share the list: the first is
    // 0x700000, the next 0x700001. With missingEntry on an empty list, the reference names
    // 0x700000 while the entry lies under 0x7F0000, and the next container gets 0x700001.
    const StoredGUID guid = madeGUID(0x700000 + m_files.size());
    if (!data.missingEntry)
        m_files.push_back(FileDataEntry{guid, data.bytes, data.header, data.length});
    else // an entry under a GUID nothing names keeps the numbering of later entries
        m_files.push_back(FileDataEntry{madeGUID(0x7F0000 + m_files.size()), data.bytes});
    return m_objects.addFileData(m_objects.newID(), data.containerJCID.value_or(jcid),
                                 data.reference.value_or(fileDataReference(guid)));
}

ExtendedGUID PageWriter::picture(const PagePicture& picture)
{
    P set;
    // The float's bits are stored unchanged, not rounded to an integer: a width of 2 is written as
    // 0x40000000.
    if (picture.width)
        set.integer(K::pictureWidth, std::bit_cast<std::uint32_t>(*picture.width));
    if (picture.height)
        set.integer(K::pictureHeight, std::bit_cast<std::uint32_t>(*picture.height));
    if (picture.altText)
        set.text(K::altText, *picture.altText);
    if (picture.name)
        set.text(K::imageName, *picture.name);
    if (picture.data)
        set.objectArray(K::pictureContainer, {m_objects.compact(container(*picture.data, J::pictureContainer))});
    return m_objects.add(m_objects.newID(), J::picture, set.bytes());
}

ExtendedGUID PageWriter::file(const PageFile& file)
{
    P set;
    if (file.name)
        set.text(K::embeddedName, *file.name);
    if (file.sourcePath)
        set.text(K::sourcePath, *file.sourcePath);
    if (file.data)
        set.objectArray(K::embeddedContainer, {m_objects.compact(container(*file.data, J::fileContainer))});
    return m_objects.add(m_objects.newID(), J::file, set.bytes());
}

// Rows may differ in length, as nothing pads them. A 2 × 2 table of plain one-run texts makes 19
// objects: a style, a rich text, an element and a cell for each of four cells, two rows and the
// table.
ExtendedGUID PageWriter::table(const PageTable& table)
{
    std::vector<ExtendedGUID> rows;
    for (const PageRow& row : table.rows) {
        std::vector<ExtendedGUID> cells;
        for (const PageCell& cell : row) {
            std::vector<ExtendedGUID> elements;
            for (const PageElement& each : cell)
                elements.push_back(element(each));
            cells.push_back(node(J::cell, {{K::elementChildren, elements}}));
        }
        rows.push_back(node(J::row, {{K::elementChildren, cells}}));
    }
    return node(J::table, {{K::elementChildren, rows}});
}

// `title` goes to the page's metadata, while the title node on the page comes from `page.title`,
// so the two can differ. Use the returned reference before appending another page.
SectionPage& addPage(SectionShape& section, std::uint64_t index, const QString& title, const PageShape& page,
                     std::optional<std::int32_t> level)
{
    SectionPage& added = section.pages.emplace_back(SectionPage::titled(index, title, level));
    PageWriter(added.content, section.files).page(page);
    return added;
}

} // namespace vf::test
