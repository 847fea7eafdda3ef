/*
 * Checks which applications are offered for a content type, in what order, and which one is the
 * default. The fixture writes desktop entries and an association list into a temporary tree and
 * points an environment at them. Tests then change files or the desktop name and pass that
 * environment to forType, comparing the ids it returns. The last test leaves the environment out
 * and reaches the same folders through the XDG variables.
 */
#include "Platform/MimeApplications.h"

#include "TestSupport/HostileFiles.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// `types` brings its own closing semicolon, as in "text/plain;", and `extra` its own newline. As
// `extra` lands after the MimeType line, it still belongs to the [Desktop Entry] group.
std::string app(const char* name, const char* exec, const char* types, const char* extra = "")
{
    return std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec + "\nMimeType=" + types
           + "\n" + extra;
}

// A desktop in folders of its own: the user's entries, two system folders, the user's and the
// desktop's association lists.
class MimeApplicationsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a test can overwrite these files without
    // touching the next one.
    MimeApplicationsTest()
    {
        // The content types still come from the system's database.
        tree.symlink("sys1/mime", "/usr/share/mime");
        tree.file("data/applications/user-editor.desktop", app("User Editor", "editor %F", "text/plain;"));
        // The user hid a system entry of that id.
        tree.file("data/applications/sys-viewer.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n");
        // The data home counts before the system folders, so the hidden entry above has to keep
        // this one out too.
        tree.file("sys1/applications/sys-viewer.desktop", app("Viewer", "viewer %f", "text/plain;"));
        // The quote never closes, so this Exec line cannot be split into arguments.
        tree.file("sys1/applications/sys-broken.desktop", app("Broken", "viewer \"unterminated %f", "text/plain;"));
        tree.file("sys1/applications/sys-other.desktop", app("Other", "other %U", "text/plain;"));
        // Declares no text type at all; it reaches text/plain only through the added association
        // in the list below.
        tree.file("sys1/applications/sys-image.desktop", app("Image", "image %f", "image/png;"));
        tree.file("sys1/applications/sys-tryexec.desktop",
                  app("Missing", "missing %f", "text/plain;", "TryExec=/nonexistent/missing\n"));
        tree.file("sys1/applications/sys-terminal.desktop",
                  app("In a Terminal", "nano %F", "text/plain;", "Terminal=true\n"));
        // Kept out while the desktop is called Test; one test switches to KDE to let it in.
        tree.file("sys1/applications/sys-kde.desktop", app("KDE Only", "kde %f", "text/plain;", "OnlyShowIn=KDE;\n"));
        // An entry in a subfolder has the folder in its id, with a dash for the slash:
        // kde/sub.desktop is kde-sub.desktop, the id that the list below removes.
        tree.file("sys1/applications/kde/sub.desktop", app("Sub", "sub %f", "text/plain;"));
        // text/x-csrc is a subtype of text/plain, so this entry must show up for C sources but not
        // for plain text.
        tree.file("sys1/applications/sys-code.desktop", app("Code", "code %F", "text/x-csrc;"));
        // Shadowed by the first folder's entry of the same id.
        tree.file("sys2/applications/sys-other.desktop", app("Other Shadowed", "other2 %U", "text/plain;"));
        // The first default is not installed, so the search has to go on to the second one,
        // sys-other.
        tree.file("config/mimeapps.list", "[Default Applications]\n"
                                          "text/plain=missing.desktop;sys-other.desktop;\n"
                                          "[Added Associations]\n"
                                          "text/plain=sys-image.desktop;\n"
                                          "[Removed Associations]\n"
                                          "text/plain=kde-sub.desktop;\n");
        environment.configHome = QString::fromStdString(tree.path("config"));
        // No test puts anything below etc, so the lists in the config home are the ones that
        // decide.
        environment.configDirs = {QString::fromStdString(tree.path("etc"))};
        environment.dataHome = QString::fromStdString(tree.path("data"));
        // The order matters: sys1 comes first, which is why its sys-other entry wins over the one
        // in sys2.
        environment.dataDirs = {QString::fromStdString(tree.path("sys1")), QString::fromStdString(tree.path("sys2"))};
        environment.desktops = {QStringLiteral("Test")};
    }

    // As plain strings, which failures print readably.
    std::vector<std::string> ids(const MimeApplications::Choice& choice)
    {
        std::vector<std::string> out;
        for (const MimeApplications::Application& application : choice.applications)
            out.push_back(application.id.toStdString());
        return out;
    }

    test::TempTree tree;
    MimeApplications::Environment environment;
};

// The expected order is the default, then the added association, then the entries that declare the
// type, the data home's before the system's. sys-other is both default and declared, yet it is
// listed once.
TEST_F(MimeApplicationsTest, TheDefaultComesFirstThenTheAssociationsInOrder)
{
    const MimeApplications::Choice plain = MimeApplications::forType(QStringLiteral("text/plain"), environment);
    // Left out: the hidden viewer, the broken Exec line, the missing TryExec, the other desktop's
    // entry and the removed association; the program that runs in a terminal stays. The default
    // named first that is installed wins.
    EXPECT_EQ(ids(plain), (std::vector<std::string> {"sys-other.desktop", "sys-image.desktop", "user-editor.desktop",
                                                 "sys-terminal.desktop"}));
    EXPECT_EQ(plain.defaultID, QStringLiteral("sys-other.desktop"));
    // The name tells the two entries with this id apart: the one in sys2 would say "Other
    // Shadowed".
    EXPECT_EQ(plain.applications.front().entry.name, "Other");

    // A subtype gets its own applications first, then its parents'.
    const MimeApplications::Choice source = MimeApplications::forType(QStringLiteral("text/x-csrc"), environment);
    ASSERT_FALSE(source.applications.empty());
    // The list has no default for text/x-csrc, so that of its parent text/plain is taken, and it
    // goes ahead of sys-code even though sys-code declares the subtype itself.
    EXPECT_EQ(source.defaultID, QStringLiteral("sys-other.desktop"));
    EXPECT_EQ(ids(source), (std::vector<std::string> {"sys-other.desktop", "sys-code.desktop", "sys-image.desktop",
                                                  "user-editor.desktop", "sys-terminal.desktop"}));

    const MimeApplications::Choice none = MimeApplications::forType(QStringLiteral("application/x-vf-nothing"), environment);
    EXPECT_TRUE(none.applications.empty());
    EXPECT_FALSE(none.defaultID);
}

TEST_F(MimeApplicationsTest, TheDesktopsOwnListAndTheUsersListCountFirst)
{
    // The desktop's name is lowercased in the file name: Test reads test-mimeapps.list. It lies
    // beside mimeapps.list, which names sys-other, and has to win over it.
    tree.file("config/test-mimeapps.list", "[Default Applications]\ntext/plain=user-editor.desktop\n");
    EXPECT_EQ(MimeApplications::forType(QStringLiteral("text/plain"), environment).defaultID,
              QStringLiteral("user-editor.desktop"));
    // For KDE the file with the test prefix no longer applies, so the default falls back to the
    // one in mimeapps.list, and OnlyShowIn=KDE now admits sys-kde.
    environment.desktops = {QStringLiteral("KDE")};
    const MimeApplications::Choice kde = MimeApplications::forType(QStringLiteral("text/plain"), environment);
    EXPECT_EQ(kde.defaultID, QStringLiteral("sys-other.desktop"));
    const std::vector<std::string> kdeIDs = ids(kde);
    EXPECT_NE(std::ranges::find(kdeIDs, "sys-kde.desktop"), kdeIDs.end());
}

TEST_F(MimeApplicationsTest, WithoutADefaultTheFirstAssociationIsIt)
{
    // Emptying the list drops all three groups at once: sys-image loses its added association,
    // kde-sub is no longer removed, and no default is named. Within sys1 the ids are expected in
    // alphabetical order, although the fixture writes kde-sub after the other two.
    tree.file("config/mimeapps.list", "");
    const MimeApplications::Choice plain = MimeApplications::forType(QStringLiteral("text/plain"), environment);
    EXPECT_EQ(plain.defaultID, QStringLiteral("user-editor.desktop"));
    EXPECT_EQ(ids(plain), (std::vector<std::string> {"user-editor.desktop", "kde-sub.desktop", "sys-other.desktop",
                                                 "sys-terminal.desktop"}));
}

TEST_F(MimeApplicationsTest, AListOrEntryThatWouldStallOrSwampTheReaderIsSkippedAndLeftAlone)
{
    for (const test::HostileFile kind : test::hostileFiles()) {
        const char* name = test::nameOf(kind);
        // Each kind is planted in two places at once: where the user's list is read and where
        // entries are looked for. The names must be free first, from the fixture's list in the
        // first round and from the previous kind later on.
        const std::string list = tree.path("config/mimeapps.list");
        const std::string entry = tree.path("data/applications/hostile.desktop");
        ::unlink(list.c_str());
        ::unlink(entry.c_str());
        ASSERT_TRUE(test::plant(kind, list)) << name;
        ASSERT_TRUE(test::plant(kind, entry)) << name;
        const MimeApplications::Choice plain =
            test::promptly([&] { return MimeApplications::forType(QStringLiteral("text/plain"), environment); });
        // As with no list of the user's: the first association is the default.
        EXPECT_EQ(plain.defaultID, QStringLiteral("user-editor.desktop")) << name;
        // hostile.desktop must not appear, and the entries beside it must still be found.
        EXPECT_EQ(ids(plain), (std::vector<std::string> {"user-editor.desktop", "kde-sub.desktop", "sys-other.desktop",
                                                     "sys-terminal.desktop"}))
            << name;
        // Someone else's files: read or not, they stay as they are.
        EXPECT_EQ(test::typeAt(list), test::typeOf(kind)) << name;
        EXPECT_EQ(test::typeAt(entry), test::typeOf(kind)) << name;
    }
}

TEST_F(MimeApplicationsTest, TheEnvironmentComesFromTheXDGVariables)
{
    test::ScopedVariable config("XDG_CONFIG_HOME", tree.path("config"));
    test::ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    // The relative part is dropped, so three parts give two folders. sys1 has to be among them, as
    // its mime link leads to the system's type database.
    test::ScopedVariable dirs("XDG_DATA_DIRS", tree.path("sys1") + ":relative/ignored:" + tree.path("sys2"));
    test::ScopedVariable configDirs("XDG_CONFIG_DIRS", tree.path("etc"));
    test::ScopedVariable desktop("XDG_CURRENT_DESKTOP", std::string("Test:Other"));
    const MimeApplications::Environment current = MimeApplications::Environment::current();
    EXPECT_EQ(current.dataDirs, environment.dataDirs);
    EXPECT_EQ(current.desktops, (QStringList {"Test", "Other"}));
    // forFile and application get no environment here, so they depend on the variables set above.
    const std::string file = tree.file("docs/notes.txt", "hello\n");
    EXPECT_EQ(MimeApplications::forFile(file).defaultID, QStringLiteral("sys-other.desktop"));
    // An id is looked up regardless of type, so kde-sub is found although the list removes it for
    // text/plain. The hidden sys-viewer stays unfound.
    const auto found = MimeApplications::application(QStringLiteral("kde-sub.desktop"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->entry.name, "Sub");
    EXPECT_FALSE(MimeApplications::application(QStringLiteral("sys-viewer.desktop")));
}

} // namespace
} // namespace vf
