#include "Sidebar/SidebarItem.h"
#include "Index/SpotlightQuery.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Target = SidebarTarget;

TEST(SidebarTarget, EqualityIsExactByCaseAndPayload)
{
    const SavedSearch noScope {"Work", "kind:pdf", std::nullopt};
    const SavedSearch emptyScope {"Work", "kind:pdf", QString()};
    struct Case {
        const char* name;
        Target a;
        Target b;
        bool equal;
    };
    const std::vector<Case> cases {
        {"same folder", Target::folder(URL::fileURL("/a", true)), Target::folder(URL::fileURL("/a", true)), true},
        {"trailing slash", Target::folder(URL::fileURL("/a", false)), Target::folder(URL::fileURL("/a/", false)), false},
        {"dot segment", Target::folder(URL::fileURL("/a/./b", true)), Target::folder(URL::fileURL("/a/b", true)), false},
        {"absent and empty scope", Target::search(noScope), Target::search(emptyScope), false},
        {"same search", Target::search(noScope), Target::search(noScope), true},
        {"other query", Target::search(noScope), Target::search({"Work", "kind:doc", std::nullopt}), false},
        {"workspace names", Target::workspace("Dev"), Target::workspace("dev"), false},
        {"server ids", Target::server("A1"), Target::server("A1"), true},
        {"workspace vs server", Target::workspace("x"), Target::server("x"), false},
        {"recents", Target::recents(), Target::recents(), true},
        {"duplicates", Target::duplicates(), Target::duplicates(), true},
        {"largeFiles", Target::largeFiles(), Target::largeFiles(), true},
        {"containers", Target::containers(), Target::containers(), true},
        {"recents vs duplicates", Target::recents(), Target::duplicates(), false},
        {"largeFiles vs containers", Target::largeFiles(), Target::containers(), false},
        {"duplicates vs largeFiles", Target::duplicates(), Target::largeFiles(), false},
        {"containers vs recents", Target::containers(), Target::recents(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

TEST(SidebarSection, TheEightIdentifiersStandInTheirOrderWithTitles)
{
    const std::vector<std::string> ids(SidebarSection::ids.begin(), SidebarSection::ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> {"favorites", "workspaces", "searches", "frequent", "insights",
                                              "locations", "servers", "tags"}));
    const QStringList titles {"Favorites", "Workspaces", "Searches", "Frequent", "Insights", "Locations", "Servers", "Tags"};
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(SidebarSection::titleOf(QString::fromStdString(ids[i])), titles[qsizetype(i)]);
    EXPECT_TRUE(SidebarSection::titleOf("recents").isEmpty());
}

TEST(SidebarTagQuery, TagTermsQuoteAndEscapeTheName)
{
    const std::vector<std::pair<QString, QString>> cases {
        {"Red", "tag:\"Red\""},
        {"My Work", "tag:\"My Work\""},
        {"say \"hi\"", "tag:\"say \\\"hi\\\"\""},
        {"back\\slash", "tag:\"back\\\\slash\""},
        {"", "tag:\"\""},
        {QString::fromUtf8("Ünïcode ✓"), QString::fromUtf8("tag:\"Ünïcode ✓\"")},
    };
    for (const auto& [name, term] : cases)
        EXPECT_EQ(SpotlightQuery::term(name), term) << name.toStdString();
}

} // namespace
} // namespace vf
