/*
 * Checks when two destinations count as equal: the kind must match, and so must its payload, such
 * as a folder's URL or a search's text and optional URL.
 */
#include "Window/Destination.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(Destination, EqualityByCaseAndPayload)
{
    const URL a = URL::fileURL("/a", true);
    const URL b = URL::fileURL("/b", true);
    struct Case {
        Destination left, right;
        bool equal;
    };
    // In the last row the folder /a meets a search for the text "/a": the characters are the same,
    // but the kinds differ, so the two are unequal.
    const Case cases[] = {
        {Destination::folder(a), Destination::folder(a), true},
        {Destination::folder(a), Destination::folder(b), false},
        {Destination::search("x"), Destination::search("x"), true},
        {Destination::search("x", a), Destination::search("x", a), true},
        {Destination::search("x", a), Destination::search("x"), false},
        {Destination::search("x", a), Destination::search("x", b), false},
        {Destination::search("x"), Destination::search("X"), false},
        {Destination::recents(), Destination::recents(), true},
        {Destination::duplicates(), Destination::duplicates(), true},
        {Destination::recents(), Destination::duplicates(), false},
        {Destination::folder(a), Destination::search(QString::fromStdString(a.path())), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.left == c.right, c.equal) << c.left.debugDescription().toStdString() << " vs "
                                              << c.right.debugDescription().toStdString();
}

TEST(Destination, NoPathFoldingInTheComparison)
{
    // Folding ".." would turn /a/../b into /b. The two stay distinct, since they can be different
    // folders when /a is a symbolic link.
    EXPECT_NE(Destination::folder(URL::fileURL("/a/../b", true)), Destination::folder(URL::fileURL("/b", true)));
}

} // namespace
} // namespace vf
