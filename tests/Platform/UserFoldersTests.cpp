/*
 * Checks how the text of a user-dirs file and the environment become folder paths. The first test
 * hands text and a home folder straight to UserFolders::parse, so it needs neither disk nor
 * environment and can hold many odd inputs. The second lays out real files in a temporary tree,
 * sets HOME and XDG_CONFIG_HOME, and checks which file UserFolders::read picks.
 */
#include "Platform/UserFolders.h"

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vf {
namespace {

using Kind = UserFolders::Kind;
using test::ScopedVariable;

// A line that is missing, commented out, unquoted or neither absolute nor under $HOME leaves the
// folder at its English default below home; it is not an error.
TEST(UserFolders, TheFileMovesTheFoldersAsTheDesktopReadsIt)
{
    struct Case {
        const char* what;
        std::string text;
        std::string home;
        Kind kind;
        std::string expected;
    };
    // A trailing slash is dropped, so "/srv/docs/" gives "/srv/docs" and "$HOME/" gives home
    // itself. Inside the quotes a backslash keeps the next character literal: the file's \$c\\d
    // reads as $c\d. With "/" as home the join must not double the slash: "$HOME/D" gives "/D".
    const Case cases[] {
        {"no file", "", "/home/u", Kind::desktop, "/home/u/Desktop"},
        {"no line for documents", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/u", Kind::documents,
         "/home/u/Documents"},
        {"no line for downloads", "", "/home/u", Kind::downloads, "/home/u/Downloads"},
        {"relative to home", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/u", Kind::desktop,
         "/home/u/Schreibtisch"},
        {"downloads key", "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"", "/home/u", Kind::downloads,
         "/home/u/Téléchargements"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/home/u", Kind::documents, "/srv/docs"},
        {"disabled: home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/u", Kind::documents, "/home/u"},
        {"blanks and comments", "# written by xdg-user-dirs-update\n\t XDG_DESKTOP_DIR = \"$HOME/D\"\n", "/home/u",
         Kind::desktop, "/home/u/D"},
        {"escapes in quotes", "XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\" \\$c\\\\d\"\n", "/home/u", Kind::desktop,
         "/home/u/a \"b\" $c\\d"},
        {"a later line wins", "XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n", "/home/u",
         Kind::desktop, "/home/u/two"},
        {"commented line", "#XDG_DESKTOP_DIR=\"$HOME/no\"\n", "/home/u", Kind::desktop, "/home/u/Desktop"},
        {"other variable, no match", "XDG_DESKTOP_DIRS=\"$HOME/no\"\n", "/home/u", Kind::desktop, "/home/u/Desktop"},
        {"unquoted is not the format", "XDG_DESKTOP_DIR=$HOME/no\n", "/home/u", Kind::desktop, "/home/u/Desktop"},
        {"relative without $HOME", "XDG_DESKTOP_DIR=\"Desktop2\"\n", "/home/u", Kind::desktop, "/home/u/Desktop"},
        {"other variables are not expanded", "XDG_DESKTOP_DIR=\"$XDG_DATA_HOME/d\"\n", "/home/u", Kind::desktop,
         "/home/u/Desktop"},
        {"bytes that are not UTF-8", "XDG_DESKTOP_DIR=\"$HOME/caf\xE9\"\n", "/home/u", Kind::desktop,
         "/home/u/caf\xE9"},
        {"home is the root", "XDG_DESKTOP_DIR=\"$HOME/D\"\n", "/", Kind::desktop, "/D"},
        {"fallback under the root", "", "/", Kind::downloads, "/Downloads"},
        {"CRLF line", "XDG_DESKTOP_DIR=\"$HOME/D\"\r\n", "/home/u", Kind::desktop, "/home/u/D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserFolders::parse(c.text, c.home).path(c.kind), c.expected) << c.what;
}

TEST(UserFolders, ReadsTheFileOfTheConfigFolderOrOfHome)
{
    // The two files name different folders, so the path that comes back tells which file was read.
    test::TempTree tree;
    const std::string home = tree.folder("home");
    tree.file("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/FromHome\"\n");
    tree.file("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/FromConfig\"\n");
    ScopedVariable homeVariable("HOME", home);
    {
        // Each value of XDG_CONFIG_HOME lives in its own scope, so it ends before the next one is
        // set.
        ScopedVariable config("XDG_CONFIG_HOME", tree.path("config"));
        EXPECT_EQ(UserFolders::read().path(Kind::desktop), home + "/FromConfig");
    }
    // An empty optional and a relative path both lead to .config under home, although the tree
    // does have a folder named "config".
    for (const std::optional<std::string>& unusable : {std::optional<std::string>(), std::optional<std::string>("config")}) {
        ScopedVariable config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(UserFolders::read().path(Kind::desktop), home + "/FromHome");
    }
    // An absolute folder without the file is still the one that counts: the result is the default
    // Desktop, not the FromHome entry of home/.config.
    ScopedVariable config("XDG_CONFIG_HOME", tree.path("nowhere"));
    EXPECT_EQ(UserFolders::read().path(Kind::desktop), home + "/Desktop");
    EXPECT_EQ(UserFolders::read().home(), home);
}

} // namespace
} // namespace vf
