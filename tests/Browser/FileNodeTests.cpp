#include "Browser/FileNode.h"
#include "Support/Collation.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

FileEntry entryNamed(const std::string& name, std::optional<QString> shown = std::nullopt)
{
    return FileEntry(URL::fileURL("/d/" + name), name, false, false, false, false, false, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, QString(), std::nullopt, std::move(shown));
}

// A node's name key is made once, on first use or by the read, and again only when the shown name
// changes: it always orders as the shown name does.
TEST(FileNodeNameKey, FollowsTheShownName)
{
    struct Case {
        const char* label;
        bool keyedByTheRead;
        FileEntry next;
        bool keyMadeAgain;
    };
    const std::vector<Case> cases {
        {"same name, keyed lazily", false, entryNamed("file2"), false},
        {"same name, keyed by the read", true, entryNamed("file2"), false},
        {"renamed", false, entryNamed("file30"), true},
        {"renamed, keyed by the read", true, entryNamed("file30"), true},
        {"shown otherwise", true, entryNamed("file2", QStringLiteral("file40")), true},
        {"bytes that are not UTF-8", false, entryNamed("file\xFF"), true},
    };
    const NameKey between = NameKey::of(QStringLiteral("file10"));
    for (const Case& c : cases) {
        const FileEntry entry = entryNamed("file2");
        FileNode node = c.keyedByTheRead ? FileNode(FileEntry(entry), Collation::sortKey(entry.displayName()))
                                         : FileNode(entry);
        EXPECT_LT(node.nameKey().compare(between), 0) << c.label;
        const std::uint64_t made = Collation::keysMade();
        node.setEntry(c.next);
        EXPECT_EQ(node.entry, c.next) << c.label;
        EXPECT_EQ(node.nameKey().compare(Collation::sortKey(c.next.displayName())), 0) << c.label;
        // One key made above for the comparison; one more when the node made its own again.
        EXPECT_EQ(Collation::keysMade() - made, c.keyMadeAgain ? 2u : 1u) << c.label;
        EXPECT_EQ(node.nameKey().compare(node.nameKey()), 0) << c.label;
    }
}

// Match positions: none until a filter matched, then the positions given, each node's its own.
TEST(FileNodeMatches, HeldApartAndEmptyWhenNone)
{
    const std::vector<std::vector<int>> cases {{}, {0}, {0, 2, 5}};
    for (const std::vector<int>& indices : cases) {
        FileNode node(entryNamed("abcdef"));
        EXPECT_TRUE(node.matchIndices.empty());
        node.matchIndices = indices;
        EXPECT_EQ(node.matchIndices, indices);
        EXPECT_EQ(node.matchIndices.empty(), indices.empty());
        EXPECT_EQ(std::vector<int>(node.matchIndices.begin(), node.matchIndices.end()), indices);
        FileNode other(entryNamed("x"));
        other.matchIndices = node.matchIndices;
        node.matchIndices.clear();
        EXPECT_TRUE(node.matchIndices.empty());
        EXPECT_EQ(other.matchIndices, indices) << "a copy keeps its own positions";
        EXPECT_EQ(other.matchIndices.size(), indices.size());
    }
}

} // namespace
} // namespace vf
