/*
 * Checks the two spellings of a path on systems where some root folders also exist under
 * "/private": the long system form and the short one. The rule is tested with roots passed in, so
 * it runs on any platform, and then with the platform's own list. The last test covers the
 * overload that takes a URL.
 */
#include "Support/PathSpelling.h"

#include <gtest/gtest.h>

#include <array>

using namespace vf;

namespace {
// The roots of a system that spells them under "/private" as well.
constexpr std::array<std::string_view, 3> kPrivateRoots = {"/var", "/tmp", "/etc"};
} // namespace

TEST(PathSpelling, RuleWithPrivateRoots)
{
    // A root matches only as a whole component: "/etc" gains the prefix, "/etcetera" does not. The
    // prefix is dropped only before a listed root, so "/private/Users" stays.
    const struct {
        const char* path;
        const char* system;
        const char* shortSpelling;
    } cases[] = {
        {"/etc", "/private/etc", "/etc"},
        {"/var", "/private/var", "/var"},
        {"/tmp/x", "/private/tmp/x", "/tmp/x"},
        {"/etcetera", "/etcetera", "/etcetera"},
        {"/variable/x", "/variable/x", "/variable/x"},
        {"/private/etc", "/private/etc", "/etc"},
        {"/private/var/x", "/private/var/x", "/var/x"},
        {"/private/Users", "/private/Users", "/private/Users"},
        {"/private", "/private", "/private"},
        {"/Users/x", "/Users/x", "/Users/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathSpelling::system(c.path, kPrivateRoots), c.system) << c.path;
        EXPECT_EQ(PathSpelling::shortSpelling(c.path, kPrivateRoots), c.shortSpelling) << c.path;
    }
    // Shortening undoes lengthening: "/var/db" becomes "/private/var/db" and then "/var/db" again.
    for (const char* path : {"/etc", "/var/db", "/tmp/a/b"})
        EXPECT_EQ(PathSpelling::shortSpelling(PathSpelling::system(path, kPrivateRoots), kPrivateRoots), path);
}

// Linux has no "/private" aliases: both spellings are the path itself.
TEST(PathSpelling, LinuxSpellingsAreThePath)
{
    EXPECT_TRUE(PathSpelling::systemRoots().empty());
    for (const char* path : {"/tmp/x", "/etc", "/private/tmp/x", "/private/etc", "/home/u"}) {
        EXPECT_EQ(PathSpelling::system(path), path);
        EXPECT_EQ(PathSpelling::shortSpelling(path), path);
    }
}

TEST(PathSpelling, UrlSpellingIsItsLexicalPath)
{
    // The "b/.." pair cancels out, and the dot and extra slashes vanish.
    EXPECT_EQ(PathSpelling::shortSpelling(URL::fileURL("/a/./b/../c//", true)), "/a/c");
    EXPECT_EQ(PathSpelling::shortSpelling(URL::fileURL("/..")), "/");
    EXPECT_EQ(PathSpelling::shortSpelling(URL::fileURL("/tmp/caf\xE9/../x")), "/tmp/x");
    // The current folder varies, so only the ends are compared.
    const std::string relative = PathSpelling::shortSpelling(URL::fileURL("rel/./x"));
    EXPECT_TRUE(relative.starts_with('/') && relative.ends_with("/rel/x")) << relative;
}
