/*
 * Turns the objects of one page revision into page content: title elements, then outlines of
 * nested elements that hold text, pictures, tables and files. The walk starts at the manifest root
 * and goes down through children, which resolves references by way of object, while entering
 * guards the recursion against loops and excess depth. Parsed property sets, damaged ids and
 * finished texts are remembered in members, so an object reached again is not parsed again. An
 * object that cannot be read is dropped and the rest of the page is kept, but an exhausted budget
 * ends the walk with an error.
 */
#include "OneNote/PageWalk.h"

#include "OneNote/FieldText.h"
#include "Support/DisplayText.h"
#include "Support/TextFile.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace vf {

namespace {

using Case = OneStoreError::Case;

constexpr std::uint32_t manifestRole = 1;

namespace Kind {
constexpr std::uint32_t manifest = 0x60037, page = 0x6000B, title = 0x6002C, outline = 0x6000C, element = 0x6000D,
                        group = 0x60019, richText = 0x6000E, picture = 0x60011, table = 0x60022, row = 0x60023,
                        cell = 0x60024, file = 0x60035, list = 0x60012, format = 0x12004D,
                        pictureContainer = 0x80039, fileContainer = 0x80036;
}

// These lists say which kinds are followed at each place in the tree. A reference to any other
// kind is passed over by object, so an outline listed among an element's contents, for example,
// yields nothing.
constexpr std::array manifestKind{Kind::manifest};
constexpr std::array pageKind{Kind::page};
constexpr std::array titleKind{Kind::title};
constexpr std::array outlineKind{Kind::outline};
constexpr std::array blockKinds{Kind::outline, Kind::picture, Kind::file};
constexpr std::array itemKinds{Kind::element, Kind::group};
constexpr std::array contentKinds{Kind::richText, Kind::picture, Kind::table, Kind::file};
constexpr std::array listKind{Kind::list};
constexpr std::array formatKind{Kind::format};
constexpr std::array rowKind{Kind::row};
constexpr std::array cellKind{Kind::cell};

namespace Key {
constexpr std::uint32_t contentChildren = 0x1C1F, elementChildren = 0x1C20, structureChildren = 0x1D5F,
                        listNodes = 0x1C26, listFormat = 0x1C1A, unicodeText = 0x1C22, ansiText = 0x3498,
                        runIndex = 0x1E12, runFormatting = 0x1E13, bold = 0x1C04, italic = 0x1C05,
                        underline = 0x1C06, strikethrough = 0x1C07, hyperlink = 0x1E14, hidden = 0x1E16,
                        url = 0x1E20, pictureWidth = 0x34CD, pictureHeight = 0x34CE, pictureContainer = 0x1C3F,
                        altText = 0x1E58, imageName = 0x1DD7, embeddedName = 0x1D9C, sourcePath = 0x1D9D,
                        embeddedContainer = 0x1D9B;
}

// The header before a file data entry's bytes, and that header with the footer after them.
constexpr std::uint64_t dataHeaderSize = 36;
constexpr std::uint64_t dataFrameSize = 52;
// Half-inches; a picture side at or past this is not believed.
constexpr float sideLimit = 10'000;

[[noreturn]] void fail(Case value)
{
    throw OneStoreError(value);
}

// A missing property and one of another kind both count as false.
bool flag(const PropertySet& set, std::uint32_t id)
{
    const auto found = set.values.find(id);
    return found != set.values.end() && found->second.kind == PropertyValue::Kind::boolean
        && found->second.integer != 0;
}

std::optional<std::uint64_t> integer(const PropertySet& set, std::uint32_t id)
{
    const auto found = set.values.find(id);
    if (found == set.values.end() || found->second.kind != PropertyValue::Kind::integer)
        return std::nullopt;
    return found->second.integer;
}

// The pointer is into the property set and is valid only while that set is. Null stands for both a
// missing property and one that does not hold bytes.
const QByteArray* bytesOf(const PropertySet& set, std::uint32_t id)
{
    const auto found = set.values.find(id);
    if (found == set.values.end() || found->second.kind != PropertyValue::Kind::bytes)
        return nullptr;
    return &found->second.bytes;
}

std::optional<ExtendedGUID> first(const std::vector<ExtendedGUID>& ids)
{
    return ids.empty() ? std::nullopt : std::optional(ids.front());
}

// Windows-1252 by byte, the five bytes it leaves unassigned as U+FFFD.
const std::array<char16_t, 256>& windows1252()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> made {};
        for (unsigned byte = 0; byte < 256; ++byte) {
            const char16_t unit = TextFile::windows1252((unsigned char)byte);
            // A zero from the lookup for a non-zero byte marks an unassigned one. Byte 0 really is
            // U+0000 and keeps that value; runs removes it later.
            made[byte] = unit == 0 && byte != 0 ? char16_t(0xFFFD) : unit;
        }
        return made;
    }();
    return table;
}

// The rich text's UTF-16 units, else its single-byte text widened.
std::vector<char16_t> units(const PropertySet& set)
{
    // Stored Unicode text wins even when it is empty; the single-byte text is a fallback for a
    // missing property, not for an empty one.
    if (std::optional<std::vector<char16_t>> stored = set.units(Key::unicodeText))
        return std::move(*stored);
    std::vector<char16_t> out;
    if (const QByteArray* ansi = bytesOf(set, Key::ansiText)) {
        out.reserve(std::size_t(ansi->size()));
        // A plain char may be signed, so the cast is needed for bytes from 0x80 up; without it
        // they could index before the table.
        for (const char byte : *ansi)
            out.push_back(windows1252()[std::uint8_t(byte)]);
    }
    return out;
}

// Units as text, an unpaired surrogate becoming U+FFFD.
QString decoded(const char16_t* units, std::size_t count)
{
    QString text;
    text.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        const QChar unit(units[i]);
        if (unit.isHighSurrogate() && i + 1 < count && QChar(units[i + 1]).isLowSurrogate()) {
            text.append(unit);
            text.append(QChar(units[++i]));
        } else if (unit.isSurrogate()) {
            text.append(QChar(QChar::ReplacementCharacter));
        } else {
            text.append(unit);
        }
    }
    return text;
}

// Both sides must be believable, or the picture has no size at all; one good side is not reported
// by itself.
std::optional<QSizeF> pictureSize(const PropertySet& set)
{
    const auto side = [&](std::uint32_t id) -> std::optional<double> {
        const std::optional<std::uint64_t> stored = integer(set, id);
        if (!stored)
            return std::nullopt;
        // The property is an integer whose low 32 bits are the bits of a float. 0x40000000 is 2.0,
        // which is two half-inches and gives 72 points after the multiplication by 36.
        const float value = std::bit_cast<float>(std::uint32_t(*stored));
        if (!std::isfinite(value) || !(value > 0) || !(value < sideLimit))
            return std::nullopt;
        return double(value) * 36;
    };
    const std::optional<double> width = side(Key::pictureWidth);
    const std::optional<double> height = side(Key::pictureHeight);
    if (!width || !height)
        return std::nullopt;
    return QSizeF(*width, *height);
}

} // namespace

PageWalk::PageWalk(OneStore& store, const Revision& revision, const std::unordered_map<StoredGUID, FileChunk>& fileData,
                   const OneNoteSectionReader::Limits& limits)
    : m_store(store), m_revision(revision), m_fileData(fileData), m_limits(limits)
{
}

// Every reference followed passes through here, so this is where the visit budget is charged, even
// for an absent id or a kind that is not wanted. An empty result means the caller should skip the
// reference. The properties pointer in a result refers to the cached set in m_properties, not to a
// copy.
std::optional<PageWalk::Object> PageWalk::object(const std::optional<ExtendedGUID>& id, Kinds kinds)
{
    if (++m_visits > m_limits.visitsPerPage)
        fail(Case::tooLarge);
    if (!id)
        return std::nullopt;
    const StoredObject* stored = m_revision.objects.find(*id);
    if (!stored || std::find(kinds.begin(), kinds.end(), stored->jcid) == kinds.end() || m_damaged.contains(*id))
        return std::nullopt;
    auto found = m_properties.find(*id);
    // Properties are parsed on first use. A truncated or malformed set puts the id in m_damaged,
    // so later references skip it without trying again; other errors, such as a budget that has
    // run out, must reach the caller and are thrown on.
    if (found == m_properties.end()) {
        try {
            found = m_properties.emplace(*id, m_store.properties(*stored)).first;
        } catch (const ByteCursor::Truncated&) {
            m_damaged.insert(*id);
            return std::nullopt;
        } catch (const OneStoreError& error) {
            if (error.value != Case::malformed)
                throw;
            m_damaged.insert(*id);
            return std::nullopt;
        }
    }
    return Object{*id, stored->jcid, &found->second};
}

// References that are absent, damaged or of another kind are passed over, so the result is the
// first usable one and not necessarily the first listed.
std::optional<PageWalk::Object> PageWalk::firstChild(const Object& of, std::uint32_t property, Kinds kinds)
{
    for (const ExtendedGUID& id : of.properties->objects(property)) {
        if (std::optional<Object> found = object(id, kinds))
            return found;
    }
    return std::nullopt;
}

// Order is kept, and so are repeats: an id listed twice appears twice.
std::vector<PageWalk::Object> PageWalk::children(const Object& of, std::uint32_t property, Kinds kinds)
{
    std::vector<Object> out;
    for (const ExtendedGUID& id : of.properties->objects(property)) {
        if (std::optional<Object> found = object(id, kinds))
            out.push_back(*found);
    }
    return out;
}

// Runs body with id on m_path, the chain of objects now being walked. An id already on it would
// recurse without end, so the body is not run and the result is empty. The test concerns the
// current chain alone: in A to B to A the second A is refused, but B reached from both A and C is
// walked each time.
template<class Body>
auto PageWalk::entering(const ExtendedGUID& id, Body body) -> std::optional<decltype(body())>
{
    if (std::find(m_path.begin(), m_path.end(), id) != m_path.end())
        return std::nullopt;
    if (std::int64_t(m_path.size()) >= m_limits.depth)
        fail(Case::tooLarge);
    m_path.push_back(id);
    // The destructor removes the id on a normal return and also when body throws, so the path
    // stays matched to the calls in progress.
    struct Leave {
        std::vector<ExtendedGUID>& path;
        ~Leave() { path.pop_back(); }
    } leave{m_path};
    return std::optional<decltype(body())>(body());
}

// Each call starts a new visit count and an empty path, while the property, damage and text caches
// carry over from earlier calls. A missing or unreadable manifest is malformed, since nothing can
// be found without it.
OneNotePageContent PageWalk::page()
{
    m_visits = 0;
    m_path.clear();
    std::optional<ExtendedGUID> root;
    if (const auto found = m_revision.roots.find(manifestRole); found != m_revision.roots.end())
        root = found->second;
    const std::optional<Object> manifest = object(root, manifestKind);
    if (!manifest)
        fail(Case::malformed);
    const std::optional<Object> page = firstChild(*manifest, Key::contentChildren, pageKind);
    OneNotePageContent content;
    if (!page) {
        const std::vector<ExtendedGUID> listed = manifest->properties->objects(Key::contentChildren);
        // A manifest that lists nothing, or just none ids, describes an empty page. If it does
        // list something and no page could be read from it, the page is damaged and an error is
        // raised.
        if (std::all_of(listed.begin(), listed.end(), [](const ExtendedGUID& id) { return id.isNone(); }))
            return content;
        fail(Case::malformed);
    }
    for (const Object& title : children(*page, Key::structureChildren, titleKind)) {
        for (const Object& outline : children(title, Key::elementChildren, outlineKind)) {
            // The elements of all title outlines are joined into one list, so the borders between
            // those outlines are not kept.
            std::vector<OneNoteElement> elements = items(outline);
            std::move(elements.begin(), elements.end(), std::back_inserter(content.title));
        }
    }
    for (const Object& block : children(*page, Key::elementChildren, blockKinds)) {
        if (block.jcid == Kind::outline) {
            // An outline without readable elements still adds an empty entry.
            content.outlines.push_back(items(block));
        } else if (std::optional<OneNoteContent> placed = this->content(block)) {
            // A picture or file placed straight on the page is wrapped in an element and an
            // outline of its own, so every entry in outlines has the same shape.
            OneNoteElement element;
            element.content.push_back(std::move(*placed));
            content.outlines.push_back({std::move(element)});
        }
    }
    return content;
}

// Enters the object and then lists its elements. An object already on the path gives an empty
// list.
std::vector<OneNoteElement> PageWalk::items(const Object& under)
{
    return entering(under.id, [&] { return elementChildren(under); }).value_or(std::vector<OneNoteElement>{});
}

// Does not enter the object itself; the caller must have done so. That is why element and rows
// call this and not items: their object is already on the path, and items would take it for a loop
// and return nothing.
std::vector<OneNoteElement> PageWalk::elementChildren(const Object& of)
{
    std::vector<OneNoteElement> out;
    for (const Object& item : children(of, Key::elementChildren, itemKinds)) {
        // A group has no counterpart in the result. Its elements are spliced in at its position,
        // and groups within groups are flattened the same way.
        if (item.jcid == Kind::group) {
            std::vector<OneNoteElement> grouped = items(item);
            std::move(grouped.begin(), grouped.end(), std::back_inserter(out));
        } else if (std::optional<OneNoteElement> made = element(item)) {
            out.push_back(std::move(*made));
        }
    }
    return out;
}

// Contents that cannot be read are left out while the element itself is kept, possibly empty. The
// whole element is dropped only when it is already on the path.
std::optional<OneNoteElement> PageWalk::element(const Object& object)
{
    return entering(object.id, [&] {
        OneNoteElement element;
        for (const Object& item : children(object, Key::contentChildren, contentKinds)) {
            if (std::optional<OneNoteContent> made = content(item))
                element.content.push_back(std::move(*made));
        }
        // The first readable list node decides the marker; any further ones are not looked at.
        if (const std::optional<Object> format = firstChild(object, Key::listNodes, listKind))
            element.list = list(format->properties->text(Key::listFormat));
        element.children = elementChildren(object);
        return element;
    });
}

// The body returns an optional and entering adds another around it. The value_or at the end folds
// both into one, so a loop and an unhandled kind look the same to the caller.
std::optional<OneNoteContent> PageWalk::content(const Object& object)
{
    return entering(object.id, [&]() -> std::optional<OneNoteContent> {
               switch (object.jcid) {
               case Kind::richText: {
                   // Finished runs are cached by object id. A text reached again is copied from
                   // the cache, which also spares the visits its style lookups would be charged.
                   auto found = m_texts.find(object.id);
                   if (found == m_texts.end())
                       found = m_texts.emplace(object.id, runs(*object.properties)).first;
                   return OneNoteText{found->second};
               }
               case Kind::picture:
                   return image(*object.properties);
               case Kind::table:
                   return OneNoteTable{rows(object)};
               case Kind::file:
                   return file(*object.properties);
               default:
                   return std::nullopt;
               }
           })
        .value_or(std::nullopt);
}

std::vector<OneNoteRow> PageWalk::rows(const Object& table)
{
    std::vector<OneNoteRow> out;
    for (const Object& row : children(table, Key::elementChildren, rowKind)) {
        std::optional<OneNoteRow> cells = entering(row.id, [&] {
            OneNoteRow made;
            for (const Object& cell : children(row, Key::elementChildren, cellKind))
                made.push_back(entering(cell.id, [&] { return elementChildren(cell); }).value_or(OneNoteCell{}));
            return made;
        });
        if (cells)
            out.push_back(std::move(*cells));
    }
    return out;
}

// A picture is returned even when its size, bytes or names are missing; each part is looked up
// independently of the others.
OneNoteImage PageWalk::image(const PropertySet& set)
{
    OneNoteImage image;
    image.size = pictureSize(set);
    image.data = embedded(first(set.objects(Key::pictureContainer)), Kind::pictureContainer);
    image.altText = set.text(Key::altText);
    if (const std::optional<QString> name = set.text(Key::imageName))
        image.name = fileName(*name);
    return image;
}

OneNoteFile PageWalk::file(const PropertySet& set)
{
    OneNoteFile file;
    std::optional<QString> name;
    if (const std::optional<QString> stored = set.text(Key::embeddedName))
        name = fileName(*stored);
    // The source path is tried when the embedded name is absent and also when it held no usable
    // name. If both fail, the name is left empty and the file is still reported.
    if (!name) {
        if (const std::optional<QString> source = set.text(Key::sourcePath))
            name = fileName(*source);
    }
    file.name = name.value_or(QString());
    file.data = embedded(first(set.objects(Key::embeddedContainer)), Kind::fileContainer);
    return file;
}

// Finds where an embedded object's bytes lie without loading them. There are two ways to store
// them: as a chunk held by the object itself, or through a text reference to an entry in
// m_fileData. Any mismatch gives no data, so the picture or file remains without its bytes.
std::optional<OneNoteData> PageWalk::embedded(const std::optional<ExtendedGUID>& id, std::uint32_t jcid)
{
    static constexpr QStringView local = u"<ifndf>";
    if (!id)
        return std::nullopt;
    const StoredObject* stored = m_revision.objects.find(*id);
    if (!stored || stored->jcid != jcid)
        return std::nullopt;
    // A packaged file keeps the bytes in the object's own data, unframed.
    if (const FileChunk* packaged = std::get_if<FileChunk>(&stored->content)) {
        // The offset is tested first so that the subtraction cannot wrap.
        if (packaged->offset > m_store.size() || packaged->count > m_store.size() - packaged->offset)
            return std::nullopt;
        return OneNoteData{packaged->offset, packaged->count};
    }
    const QString* reference = std::get_if<QString>(&stored->content);
    if (!reference || !reference->startsWith(local))
        return std::nullopt;
    // What follows the prefix must be a braced GUID, which is the key into m_fileData.
    const std::optional<StoredGUID> guid = StoredGUID::braced(QStringView(*reference).mid(local.size()));
    const auto entry = guid ? m_fileData.find(*guid) : m_fileData.end();
    if (entry == m_fileData.end())
        return std::nullopt;
    const FileChunk range = entry->second;
    const std::uint64_t size = m_store.size();
    // An entry shorter than its own frame is refused here, which also keeps range.count -
    // dataFrameSize from wrapping below.
    if (range.offset > size || range.count < dataFrameSize || range.count > size - range.offset)
        return std::nullopt;
    StoredGUID header;
    std::uint64_t length = 0;
    try {
        ByteCursor cursor(m_store.read(FileChunk{range.offset, dataHeaderSize}));
        // The entry opens with a 16-byte GUID, read as two halves, and a 64-bit data length. The
        // other 12 bytes of the header are not examined.
        header.low = cursor.read<std::uint64_t>();
        header.high = cursor.read<std::uint64_t>();
        length = cursor.read<std::uint64_t>();
    } catch (const ByteCursor::Truncated&) {
        return std::nullopt;
    } catch (const OneStoreError& error) {
        if (error.value != Case::malformed)
            throw;
        return std::nullopt;
    }
    // The data may be shorter than the room in the entry but not longer. An entry of 152 bytes at
    // offset 1000 can hold up to 100 bytes of data, which begin at 1036.
    if (header != StoredGUID::fileDataHeader || length > range.count - dataFrameSize)
        return std::nullopt;
    return OneNoteData{range.offset + dataHeaderSize, length};
}

// Splits the text at the stored run ends and pairs run k with style k. A style that cannot be read
// leaves its run unformatted and does not remove its text.
std::vector<OneNoteRun> PageWalk::runs(const PropertySet& set)
{
    const std::vector<char16_t> text = units(set);
    const std::vector<ExtendedGUID> styles = set.objects(Key::runFormatting);
    const QByteArray* index = bytesOf(set, Key::runIndex);
    const std::optional<std::vector<std::uint32_t>> ends =
        runEnds(index ? *index : QByteArray(), text.size(), styles.size());
    std::vector<OneNoteRun> out;
    // When the ends and styles do not fit together, which includes a text without styles, the
    // whole text becomes one plain run so that no words are lost.
    if (!ends) {
        QString shown = FieldText(decoded(text.data(), text.size())).shown;
        shown.remove(QChar(0));
        if (!shown.isEmpty())
            out.emplace_back().text = std::move(shown);
        return out;
    }
    std::optional<QString> address;
    std::uint32_t start = 0;
    for (std::size_t k = 0; k < styles.size(); ++k) {
        const std::optional<Object> style = object(styles[k], formatKind);
        const std::uint32_t end = (*ends)[k];
        const FieldText parsed(decoded(text.data() + start, end - start));
        // The start moves on before any of the continue statements below, or the run after a
        // skipped one would begin at the wrong unit.
        start = end;
        // The address is taken before the hidden test because a hidden run can carry the field
        // whose address the visible runs after it need.
        if (parsed.field)
            address = parsed.address;
        const PropertySet* styled = style ? style->properties : nullptr;
        if (styled && flag(*styled, Key::hidden))
            continue;
        QString shown = parsed.shown;
        shown.remove(QChar(0));
        if (shown.isEmpty())
            continue;
        OneNoteRun run;
        run.text = std::move(shown);
        if (styled) {
            run.bold = flag(*styled, Key::bold);
            run.italic = flag(*styled, Key::italic);
            run.underline = flag(*styled, Key::underline);
            run.strikethrough = flag(*styled, Key::strikethrough);
        }
        if (styled && flag(*styled, Key::hyperlink)) {
            const std::optional<QString> own = styled->text(Key::url);
            // A run's own URL comes before the address carried over. After a field with address A,
            // two hyperlink runs without a URL both link to A.
            run.link = own ? own : address;
        } else if (!parsed.field) {
            // A visible run that is neither a hyperlink nor a field ends the reach of the last
            // address. Hidden and empty runs were skipped earlier, so they do not end it.
            address.reset();
        }
        out.push_back(std::move(run));
    }
    return out;
}

// The index stores the end of every run but the last, which ends with the text. With 10 units, 3
// runs and the stored ends 3 and 7, the result is 3, 7, 10. An empty index therefore fits exactly
// one run.
std::optional<std::vector<std::uint32_t>> PageWalk::runEnds(const QByteArray& index, std::size_t count,
                                                            std::size_t runs)
{
    if (index.size() % 4 != 0 || runs != std::size_t(index.size() / 4) + 1)
        return std::nullopt;
    std::vector<std::uint32_t> ends;
    ends.reserve(runs);
    ByteCursor cursor(index);
    std::uint32_t previous = 0;
    while (cursor.remaining() > 0) {
        const std::uint32_t end = cursor.read<std::uint32_t>();
        // Ends may repeat, which makes an empty run, but may not go back or pass the text. The
        // caller depends on this when it subtracts start from end.
        if (end < previous || end > count)
            return std::nullopt;
        ends.push_back(end);
        previous = end;
    }
    ends.push_back(std::uint32_t(count));
    return ends;
}

// Takes the last component of a path, treating both slashes as separators on every platform.
// "C:\docs\a.txt" gives "a.txt" and "docs/" gives "docs", because trailing separators are dropped
// first. A text of separators alone, a dot name or a blank piece gives no name.
std::optional<QString> PageWalk::fileName(const QString& text)
{
    const QString line = DisplayText::oneLine(text);
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u'/' || line[end - 1] == u'\\'))
        --end;
    qsizetype begin = end;
    while (begin > 0 && line[begin - 1] != u'/' && line[begin - 1] != u'\\')
        --begin;
    const QString piece = line.mid(begin, end - begin);
    if (piece.isEmpty() || piece == u"." || piece == u".." || piece.trimmed().isEmpty())
        return std::nullopt;
    return piece;
}

// Reads the marker from the list format by Unicode scalars, so a bullet outside the basic plane
// counts as one. The first scalar is skipped, and a format with nothing after it gives no list.
std::optional<OneNoteList> PageWalk::list(const std::optional<QString>& format)
{
    if (!format)
        return std::nullopt;
    const QList<uint> scalars = format->toUcs4();
    if (scalars.size() < 2)
        return std::nullopt;
    // U+FFFD marks where the number goes, and the scalar after it selects the style. Without one,
    // the text after the first scalar is the bullet itself.
    const auto replacement = std::find(scalars.begin() + 1, scalars.end(), uint(QChar::ReplacementCharacter));
    if (replacement == scalars.end())
        return OneNoteBullet{QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + 1,
                                               scalars.size() - 1)};
    // If the placeholder comes last there is no scalar to read, and 0 stands in for it, which
    // leads to decimal like any other value outside 1 to 4.
    const uint after = replacement + 1 == scalars.end() ? 0 : *(replacement + 1);
    switch (after) {
    case 1:
        return OneNoteNumbering::upperRoman;
    case 2:
        return OneNoteNumbering::lowerRoman;
    case 3:
        return OneNoteNumbering::upperLetter;
    case 4:
        return OneNoteNumbering::lowerLetter;
    default:
        return OneNoteNumbering::decimal;
    }
}

} // namespace vf
