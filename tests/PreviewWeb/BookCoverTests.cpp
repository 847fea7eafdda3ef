#include "PreviewWeb/BookCover.h"

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

ArchiveRecord record(const QString& path, std::int64_t size = 100, std::uint8_t kind = 1)
{
    return {path.split(u'/'), kind, size, {}, {}};
}

TEST(BookCover, AComicsCoverIsItsFirstRealPictureByWholePathInNaturalOrder)
{
    const std::vector<std::pair<std::vector<ArchiveRecord>, std::optional<QString>>> cases = {
        {{record(u"__MACOSX/._001.png"_qs), record(u".hidden.png"_qs), record(u"10.png"_qs), record(u"9.png"_qs)},
         u"9.png"_qs},
        // A hidden or resource-fork folder hides everything below it.
        {{record(u".thumbs/1.png"_qs), record(u"a/__MACOSX/1.png"_qs), record(u"2.png"_qs)}, u"2.png"_qs},
        // A page in a folder competes by its whole path.
        {{record(u"b.png"_qs), record(u"a/z.png"_qs)}, u"a/z.png"_qs},
        {{record(u"Page 2.JPG"_qs), record(u"page 10.webp"_qs)}, u"Page 2.JPG"_qs},
        // Empty and oversized members, folders, links and other files never count.
        {{record(u"1.png"_qs, 0), record(u"2.png"_qs, 8'388'609), record(u"3.png"_qs, 1, 2),
          record(u"4.png"_qs, 1, 3), record(u"5.txt"_qs), record(u"6.svg"_qs), record(u"png"_qs),
          record(u"9.png"_qs, 8'388'608)},
         u"9.png"_qs},
        {{record(u"1.png"_qs, 0), record(u"notes.txt"_qs)}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [records, expected] : cases) {
        const std::optional<QStringList> chosen = BookFormat::comicCover(records);
        EXPECT_EQ(chosen ? std::optional(chosen->join(u'/')) : std::nullopt, expected)
            << (expected ? expected->toStdString() : "none");
    }
}

TEST(BookCover, OfEqualNamesTheOneListedFirstIsTheCover)
{
    // The order ignores case; the listing decides between names that differ only in it.
    for (const auto& [first, second] : {std::pair(u"P/A.png"_qs, u"p/a.png"_qs), std::pair(u"p/a.png"_qs, u"P/A.png"_qs)}) {
        const std::optional<QStringList> chosen = BookFormat::comicCover({record(first), record(second)});
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->join(u'/'), first);
    }
}

} // namespace
} // namespace vf
