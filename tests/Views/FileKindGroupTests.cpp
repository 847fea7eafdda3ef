/*
 * Checks how a content type and a folder flag map to a file group, and how a raw number maps back
 * to one. The table pairs MIME names with groups, and the checks after it cover folders, a null
 * type and numbers outside the enum.
 */
#include "Views/FileKindGroup.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(FileKindGroup, TypesFallIntoTheFirstGroupThatTakesThem)
{
    struct Case {
        const char* type;
        FileKindGroup group;
    };
    const Case cases[] = {
        {"image/png", FileKindGroup::images},
        {"image/svg+xml", FileKindGroup::images},
        {"video/mp4", FileKindGroup::video},
        {"audio/mpeg", FileKindGroup::audio},
        {"application/json", FileKindGroup::code},
        {"text/html", FileKindGroup::code},   // code before the text it also is
        {"text/x-csrc", FileKindGroup::code},
        {"application/x-shellscript", FileKindGroup::code},
        {"text/plain", FileKindGroup::documents},
        {"application/pdf", FileKindGroup::documents},
        // Office files and books are zip files inside, yet documents.
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", FileKindGroup::documents},
        {"application/vnd.oasis.opendocument.text", FileKindGroup::documents},
        {"application/epub+zip", FileKindGroup::documents},
        {"application/zip", FileKindGroup::archives},
        {"application/x-compressed-tar", FileKindGroup::archives},
        {"application/x-cd-image", FileKindGroup::archives},
        {"application/x-desktop", FileKindGroup::apps},
        {"application/octet-stream", FileKindGroup::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const ContentType type = ContentType::named(QString::fromLatin1(c.type));
        // A null type also lands in the group other, so the lookup is asserted first; a MIME name
        // that can't be resolved then doesn't pass for a grouping error.
        ASSERT_TRUE(type);
        EXPECT_EQ(FileKindGroups::of(false, type), c.group);
    }
    // The folder flag outranks the type: even image/png counts as a folder here.
    EXPECT_EQ(FileKindGroups::of(true, ContentType::named(QStringLiteral("image/png"))), FileKindGroup::folders);
    EXPECT_EQ(FileKindGroups::of(false, ContentType()), FileKindGroup::other);
    // 9 belongs to no group and gives nullopt rather than an invalid enum value, while 4 is pinned
    // to code.
    EXPECT_EQ(FileKindGroups::fromRawValue(9), std::nullopt);
    EXPECT_EQ(FileKindGroups::fromRawValue(4), FileKindGroup::code);
    EXPECT_EQ(FileKindGroups::title(FileKindGroup::archives), QStringLiteral("Archives"));
}

} // namespace
} // namespace vf
