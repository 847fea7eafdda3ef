/*
 * Checks the helpers that split and join paths held as plain byte strings. Each table row is
 * compared twice, with a written answer and with what URL gives, so a change to either side shows
 * up here.
 */
#include "Support/PathText.h"

#include "Platform/URL.h"

#include <gtest/gtest.h>

using namespace vf;

// Each answer is also the one URL gives for the same text, so the two never drift apart again.
TEST(PathText, ParentAndLastNameAgreeWithURL)
{
    // Repeated and trailing slashes do not count as components. The root is its own parent and its
    // own last name, while a bare name has the parent "". Bytes that are not valid UTF-8 come back
    // unchanged.
    const struct {
        std::string path;
        std::string parent;
        std::string last;
    } cases[] = {
        {"/a/b", "/a", "b"},
        {"/a/b/", "/a", "b"},
        {"/a/b//", "/a", "b"},
        {"/a//b", "/a", "b"},
        {"/a", "/", "a"},
        {"/a/", "/", "a"},
        {"//a", "/", "a"},
        {"/", "/", "/"},
        {"//", "/", "/"},
        {"a", "", "a"},
        {"a/", "", "a"},
        {"a/b", "a", "b"},
        {"a//b/", "a", "b"},
        {"/x/\xff\xfe name/", "/x", "\xff\xfe name"},
        {"/\xc3(/\x80", "/\xc3(", "\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parentOf(c.path), c.parent) << c.path;
        EXPECT_EQ(lastComponent(c.path), c.last) << c.path;
        // A relative text is relative to the current folder, which is what "" stands for.
        const URL url = URL::fileURL(c.path);
        EXPECT_EQ(URL::fileURL(parentOf(c.path)).path(), url.deletingLastPathComponent().path()) << c.path;
        EXPECT_EQ(lastComponent(c.path), url.lastPathComponent()) << c.path;
    }
    EXPECT_EQ(parentOf(""), "");
    EXPECT_EQ(lastComponent(""), "");
}

TEST(PathText, JoinedPutsOneSlashBetweenAndAgreesWithURL)
{
    // A slash is added only where one is missing. An empty folder adds none, so "b" stays relative
    // and does not become "/b".
    const struct {
        std::string folder;
        std::string name;
        std::string expected;
    } cases[] = {
        {"/", "a", "/a"},
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/a", "b/c", "/a/b/c"},
        {"", "b", "b"},
        {"a", "b", "a/b"},
        {"/\xff", "\xfe", "/\xff/\xfe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joined(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
        // The true marks the text as a folder.
        EXPECT_EQ(URL::fileURL(joined(c.folder, c.name)), URL::fileURL(c.folder, true).appendingPathComponent(c.name))
            << c.folder << " + " << c.name;
    }
}
