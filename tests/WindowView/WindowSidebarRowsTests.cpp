/*
 * Maps sidebar rows to pane destinations and back through two static functions of WindowSidebar,
 * with no window involved. Each case names the expected destination and the row that destination
 * should mark, and the two can differ: searches lead somewhere but mark no row.
 */
#include "WindowView/WindowSidebar.h"

#include "Window/ResultsTitle.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

URL folder(const char* path)
{
    return URL::fileURL(std::string(path), true);
}

struct RowCase {
    const char* name;
    SidebarTarget row;
    std::optional<Destination> destination;
    // The row the pane's destination marks again; none for destinations no row stands for.
    std::optional<SidebarTarget> marked;
};

TEST(WindowSidebarRowsTest, ARowTakesThePaneToItsPlaceAndThePlaceMarksItsRow)
{
    const SavedSearch scoped {QStringLiteral("Notes"), QStringLiteral("kind:text"), QStringLiteral("/home/me/notes")};
    const SavedSearch everywhere {QStringLiteral("Big"), QStringLiteral("size:>1G"), std::nullopt};
    // This scope is present but empty, unlike the nullopt above it. Both must give a search
    // without a scope, not one in a folder with an empty path.
    const SavedSearch emptyScope {QStringLiteral("Any"), QStringLiteral("a"), QString()};
    // The loosely spelled folder "/home/me/./a/b/.." must come out as "/home/me/a" in both
    // directions. Servers, containers and workspaces have no destination, so a pane is not sent
    // anywhere by them.
    const RowCase cases[] = {
        {"a folder", SidebarTarget::folder(folder("/home/me/a")), Destination::folder(folder("/home/me/a")),
         SidebarTarget::folder(folder("/home/me/a"))},
        {"a folder spelled loosely", SidebarTarget::folder(folder("/home/me/./a/b/..")),
         Destination::folder(folder("/home/me/a")), SidebarTarget::folder(folder("/home/me/a"))},
        {"recents", SidebarTarget::recents(), Destination::recents(), SidebarTarget::recents()},
        {"duplicates", SidebarTarget::duplicates(), Destination::duplicates(), SidebarTarget::duplicates()},
        {"large files", SidebarTarget::largeFiles(),
         Destination::search(QString::fromLatin1(ResultsTitle::largeFilesQuery)), std::nullopt},
        {"a search in a folder", SidebarTarget::search(scoped),
         Destination::search(QStringLiteral("kind:text"), folder("/home/me/notes")), std::nullopt},
        {"a search everywhere", SidebarTarget::search(everywhere), Destination::search(QStringLiteral("size:>1G")),
         std::nullopt},
        {"a search with an empty scope", SidebarTarget::search(emptyScope), Destination::search(QStringLiteral("a")),
         std::nullopt},
        {"a server", SidebarTarget::server(QStringLiteral("box")), std::nullopt, std::nullopt},
        {"containers", SidebarTarget::containers(), std::nullopt, std::nullopt},
        {"a workspace", SidebarTarget::workspace(QStringLiteral("Work")), std::nullopt, std::nullopt},
    };
    for (const RowCase& c : cases) {
        const std::optional<Destination> to = WindowSidebar::destination(c.row);
        EXPECT_EQ(to, c.destination) << c.name;
        // Without a destination there is nothing to map back, so the marked value is compared just
        // for rows that lead somewhere.
        if (to) {
            EXPECT_EQ(WindowSidebar::sidebarTarget(*to), c.marked) << c.name;
        }
    }
}

} // namespace
} // namespace vf
