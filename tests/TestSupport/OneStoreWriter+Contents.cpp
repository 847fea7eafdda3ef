/*
 * Builds a whole table-of-contents file from a list of children, leaving out or adding parts as
 * the shape asks. Property sets are appended to the writer first, and the chunks returned go into
 * the declarations of one revision, which is then wrapped in a space and a finished store.
 */
#include "TestSupport/OneStoreWriter+Contents.h"

#include "TestSupport/OneStoreWriter+Objects.h"

namespace vf::test {

namespace M = ManifestNodes;

QByteArray contentsFile(const std::vector<ContentsChild>& children, const ContentsShape& shape)
{
    constexpr std::uint32_t nameID = 0x1D6B, colorID = 0x1CBE, keyID = 0x1CB9, childrenID = 0x1CF6;
    constexpr std::uint16_t entryJCI = 1;
    OneStoreWriter writer(OneStoreWriter::Kind::contents);
    // Two children plus an undeclared one give listed = 3: the table has entries 0 to 3 and the
    // root names 1 to 3, but only 1 and 2 are declared below.
    const auto listed = std::uint32_t(children.size() + (shape.undeclaredChild ? 1 : 0));
    // Table index 0 is the root; the children follow from 1.
    std::vector<WriterNode> body{M::tableStart(true)};
    for (std::uint32_t i = 0; i <= listed; ++i)
        body.push_back(M::tableEntry(i, madeGUID(600 + i)));
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 1; i <= listed; ++i)
        ids.push_back(compactID(i, 1));
    PropertySetBytes root;
    if (shape.childrenProperty)
        root.objectArray(childrenID, ids);
    body.push_back(M::contentsDeclaration(writer.append(root.bytes()), compactID(0, 1), entryJCI));
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ContentsChild& child = children[i];
        PropertySetBytes set;
        if (child.name)
            set.units(nameID, *child.name);
        if (child.color)
            set.integer(colorID, *child.color);
        if (child.key)
            set.integer(keyID, *child.key);
        body.push_back(M::contentsDeclaration(writer.append(set.bytes()), compactID(std::uint32_t(i + 1), 1), entryJCI));
    }
    body.push_back(M::contentsRoot(compactID(0, 1), 1));
    const FileChunk space = writeSpace(writer, madeID(1), manifest(M::start4(madeID(11), {}), body));
    QByteArray file = finishStore(writer, madeID(1), {{madeID(1), space}});
    // Padding only grows the file; a size at or below the real one changes nothing.
    if (shape.size && *shape.size > file.size())
        file.append(*shape.size - file.size(), '\0');
    return file;
}

} // namespace vf::test
