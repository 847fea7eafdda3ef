/*
 * Sorts files into coarse groups by type conformance and gives each group its title and colour.
 * The group's number ties the parts together: it is range-checked when it comes from a raw value
 * and then indexes the title and colour tables, so both tables must keep the order of the enum.
 */
#include "Views/FileKindGroup.h"

#include "Model/ContentTypeConformance.h"

#include <QCoreApplication>

namespace vf::FileKindGroups {

std::optional<FileKindGroup> fromRawValue(int raw)
{
    // 8 is `other`, the last group; a group added to the enum needs this bound and both tables
    // extended.
    if (raw < 0 || raw > 8)
        return std::nullopt;
    return FileKindGroup(raw);
}

// The first matching test wins, so the order decides for a type that conforms to several kinds.
FileKindGroup of(bool isFolder, ContentType type)
{
    using A = AbstractContentType;
    if (isFolder)
        return FileKindGroup::folders;
    if (!type)
        return FileKindGroup::other;
    const auto any = [&](std::initializer_list<A> kinds) {
        for (A kind : kinds) {
            if (conforms(type, kind))
                return true;
        }
        return false;
    };
    if (any({A::application}))
        return FileKindGroup::apps;
    if (any({A::image}))
        return FileKindGroup::images;
    if (any({A::movie}))
        return FileKindGroup::video;
    if (any({A::audio}))
        return FileKindGroup::audio;
    if (any({A::archive, A::diskImage}))
        return FileKindGroup::archives;
    // Tested before documents because source code commonly conforms to plain text too and would
    // end up there.
    if (any({A::sourceCode, A::script, A::json, A::xml, A::yaml, A::html, A::propertyList, A::executable}))
        return FileKindGroup::code;
    if (any({A::pdf, A::plainText, A::presentation, A::spreadsheet, A::compositeContent, A::epub}))
        return FileKindGroup::documents;
    // Catches audiovisual types that matched neither movie nor audio above.
    if (any({A::audiovisualContent}))
        return FileKindGroup::video;
    return FileKindGroup::other;
}

QString title(FileKindGroup group)
{
    static constexpr const char* titles[] = {"Folders", "Images",    "Video", "Audio", "Code",
                                             "Archives", "Documents", "Apps",  "Other"};
    return QCoreApplication::translate("FileKindGroup", titles[int(group)], "Kind of file, in the disk usage legend");
}

QColor color(FileKindGroup group)
{
    // The system colours of those names.
    static constexpr QRgb colors[] = {0x007aff, 0xaf52de, 0xff9500, 0xff2d55, 0x28cd41,
                                      0xa2845e, 0x30b0c7, 0x5856d6, 0x8e8e93};
    return QColor::fromRgb(colors[int(group)]);
}

} // namespace vf::FileKindGroups
