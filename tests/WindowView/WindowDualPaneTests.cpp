/*
 * Runs WindowDualPane::nested over a table of path pairs, each in both argument orders.
 */
#include "WindowView/WindowDualPane.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

struct NestedCase {
    const char* a;
    const char* b;
    bool nested;
};

TEST(WindowDualPaneTest, FoldersAreNestedWhenEqualOrOneHoldsTheOther)
{
    // Names must be compared whole: /home/me/ab begins with the text /home/me/a but lies beside
    // it, not inside. Trailing slashes and dot steps must not count, so /home/me/a/./b/../ equals
    // /home/me/a.
    const NestedCase cases[] = {
        {"/home/me/a", "/home/me/a", true},
        {"/home/me/a/", "/home/me/a", true},
        {"/home/me/a", "/home/me/a/b/c", true},
        {"/home/me/a/b", "/home/me/a", true},
        {"/home/me/a/./b/../", "/home/me/a", true},
        {"/", "/home/me", true},
        {"/home/me", "/", true},
        {"/home/me/a", "/home/me/b", false},
        {"/home/me/a", "/home/me/ab", false},
        {"/home/me/ab/c", "/home/me/a", false},
        {"/home/me/a", "/home/me/a b", false},
    };
    for (const NestedCase& c : cases) {
        const URL a = URL::fileURL(std::string(c.a), true);
        const URL b = URL::fileURL(std::string(c.b), true);
        EXPECT_EQ(WindowDualPane::nested(a, b), c.nested) << c.a << " and " << c.b;
        EXPECT_EQ(WindowDualPane::nested(b, a), c.nested) << c.b << " and " << c.a;
    }
}

} // namespace
} // namespace vf
