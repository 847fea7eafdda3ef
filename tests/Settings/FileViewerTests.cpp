// Making VellFiles the desktop's folder opener in XDG folders of the test's own, read back by
// xdg-mime as well as by our own reader.
#include "Settings/FileViewer.h"

#include "Platform/MimeAppsList.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vf;

namespace {

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A printf format: the two %s take the name and the program, and %%U comes out as %U. It ends in a
// newline within its only group, so a test can append further keys directly.
constexpr char entry[] = "[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%U\nMimeType=inode/directory;\n";

// Every XDG folder lies inside the test's own tree. At the start other.desktop is the folder
// opener, through both the system list and the cache, and our own desktop entry is absent until
// install() is called. The program "true" is an ordinary command found on the PATH, so entries
// using it count as runnable.
class FileViewerTest : public ::testing::Test {
protected:
    FileViewerTest()
    {
        environment.configHome = QString::fromStdString(tree.folder("config"));
        environment.dataHome = QString::fromStdString(tree.folder("data"));
        environment.dataDirs = {QString::fromStdString(tree.folder("share"))};
        environment.configDirs = {QString::fromStdString(tree.folder("etc"))};
        tree.file("share/applications/other.desktop", desktopEntry("Other", "true"));
        tree.file("share/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=other.desktop;\n");
        // The distribution's choice, which applies again once ours is gone.
        tree.file("etc/mimeapps.list", "[Default Applications]\ninode/directory=other.desktop\n");
    }
    static std::string desktopEntry(const char* name, const char* exec)
    {
        char text[512];
        std::snprintf(text, sizeof text, entry, name, exec);
        return text;
    }
    void install() { tree.file("data/applications/vellfiles.desktop", desktopEntry("VellFiles", "true")); }
    std::string list() const { return tree.path("config/mimeapps.list"); }

    // What xdg-mime, which reads the lists its own way, takes as the folder opener.
    QString xdgMimeDefault() const
    {
        // The environment is built from nothing, so the settings of the user running the tests do
        // not leak in; PATH is passed on so that xdg-mime and the programs named in the entries
        // can be found. environment.desktops is not passed on, so tests that set it rely on our
        // own reader alone.
        QProcess query;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(tree.root()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), environment.configHome);
        env.insert(QStringLiteral("XDG_DATA_HOME"), environment.dataHome);
        env.insert(QStringLiteral("XDG_DATA_DIRS"), environment.dataDirs.join(QLatin1Char(':')));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), environment.configDirs.join(QLatin1Char(':')));
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString());
        query.setProcessEnvironment(env);
        query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory")});
        // The returned text can equal no desktop entry name, so a query that hangs fails the
        // comparison with a readable reason.
        if (!query.waitForFinished())
            return QStringLiteral("(did not finish)");
        return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    }

    test::TempTree tree;
    FileViewer::Environment environment;
};

TEST_F(FileViewerTest, OnMakesXdgMimeNameUsAndOffGivesBackTheListAsItWas)
{
    install();
    // Has a default for text/plain but none for folders, so the folder opener still comes from the
    // system list. The comments, the blank line and the indented line are there to show that an
    // edit leaves them alone.
    const std::string before = "# kept by hand\n[Added Associations]\ntext/plain=other.desktop;\n\n"
                               "[Default Applications]\ntext/plain=other.desktop\n  # odd spacing stays\n";
    tree.file("config/mimeapps.list", before);
    ASSERT_EQ(xdgMimeDefault(), "other.desktop");
    ASSERT_FALSE(FileViewer::isVellFiles(environment));

    FileViewer::State on = FileViewer::setVellFiles(true, environment);
    EXPECT_TRUE(on.isVellFiles);
    EXPECT_TRUE(on.problem.isEmpty()) << on.problem.toStdString();
    EXPECT_EQ(xdgMimeDefault(), "vellfiles.desktop");

    FileViewer::State off = FileViewer::setVellFiles(false, environment);
    EXPECT_FALSE(off.isVellFiles);
    EXPECT_TRUE(off.problem.isEmpty()) << off.problem.toStdString();
    // No other program stood in the folder entry, so switching off has to remove the whole line
    // and not leave an empty one.
    EXPECT_EQ(contents(list()), before) << "our line gone, every other byte kept";
    EXPECT_EQ(xdgMimeDefault(), "other.desktop");
}

TEST_F(FileViewerTest, TheUsersOtherChoicesStayAfterOursAndComeBackWhenOff)
{
    install();
    tree.file("config/mimeapps.list", "[Default Applications]\ninode/directory=other.desktop;\nimage/png=viewer.desktop\n");
    ASSERT_TRUE(FileViewer::setVellFiles(true, environment).isVellFiles);
    // Ours goes to the front of the existing entry and other.desktop stays behind it as the next
    // choice.
    EXPECT_EQ(contents(list()),
              "[Default Applications]\ninode/directory=vellfiles.desktop;other.desktop;\nimage/png=viewer.desktop\n");
    ASSERT_FALSE(FileViewer::setVellFiles(false, environment).isVellFiles);
    // Switching off does not return the exact bytes here: the entry began as "other.desktop;" and
    // comes back without its semicolon. The choice is the same, and the image/png line is
    // untouched.
    EXPECT_EQ(contents(list()), "[Default Applications]\ninode/directory=other.desktop\nimage/png=viewer.desktop\n");
}

TEST_F(FileViewerTest, ALinkedListStaysALinkAndItsTargetIsEdited)
{
    install();
    const std::string kept = tree.file("dotfiles/mimeapps.list", "# mine\n");
    // The list is reached through a link, as when settings are kept in a separate folder.
    // Replacing the file at the link's own path would turn the link into a regular file and leave
    // the kept copy unchanged.
    std::filesystem::create_symlink(kept, list());
    ASSERT_TRUE(FileViewer::setVellFiles(true, environment).isVellFiles);
    EXPECT_TRUE(std::filesystem::is_symlink(list()));
    EXPECT_NE(contents(kept).find("inode/directory=vellfiles.desktop"), std::string::npos);
    EXPECT_EQ(xdgMimeDefault(), "vellfiles.desktop");
}

TEST_F(FileViewerTest, ADesktopsOwnListThatOverridesOursSwitchesItBackWithTheReason)
{
    install();
    environment.desktops = {QStringLiteral("GNOME")};
    // A list carrying the desktop's name in lower case is read before the plain mimeapps.list, so
    // its entry wins even after ours has been written. The switch therefore reports off, together
    // with the reason.
    tree.file("config/gnome-mimeapps.list", "[Default Applications]\ninode/directory=other.desktop\n");
    const FileViewer::State state = FileViewer::setVellFiles(true, environment);
    EXPECT_FALSE(state.isVellFiles);
    EXPECT_EQ(state.problem, "Another setting of your desktop overrides this choice.");
}

TEST_F(FileViewerTest, WithoutOurDesktopEntryNothingIsClaimedOrWritten)
{
    // install() is deliberately not called, so no entry named vellfiles.desktop exists. The
    // request is refused before the list file is created.
    const FileViewer::State state = FileViewer::setVellFiles(true, environment);
    EXPECT_FALSE(state.installed);
    EXPECT_FALSE(state.isVellFiles);
    EXPECT_EQ(state.problem, "Install VellFiles to make it the default file browser.");
    EXPECT_FALSE(std::filesystem::exists(list()));
}

TEST_F(FileViewerTest, TheSwitchReadsTheDefaultAsXdgMimeDoesAndEachClickChangesOnlyTheUsersEntry)
{
    // Each case leaves xdg-mime naming the other program, which rules of their own could overlook
    // in favour of an entry that merely lists the type (ours).
    const struct {
        const char* why;
        const char* otherEntry;   // extra lines of other.desktop
        const char* userList;     // config/mimeapps.list; none when empty
    } cases[] = {
        {"the user's entry names a program shown only on another desktop", "OnlyShowIn=XFCE;\n",
         "[Default Applications]\ninode/directory=other.desktop\n"},
        {"the user's entry names a hidden program", "Hidden=true\n", "[Default Applications]\ninode/directory=other.desktop\n"},
        {"the user's entry names a program whose TryExec is missing", "TryExec=/nonexistent/other\n",
         "[Default Applications]\ninode/directory=gone.desktop;other.desktop;\n"},
        {"no list names one; the system's cache does", "", ""},
    };
    // In the third row gone.desktop does not exist, so xdg-mime passes over it and settles on
    // other.desktop. The rows with OnlyShowIn, Hidden and TryExec show that xdg-mime still names
    // such a program, and our reader has to agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The previous row's list has to go, or the last row, which writes none, would inherit it.
        // The system list goes too, so that only the cache is left to name a program.
        std::filesystem::remove(list());
        std::filesystem::remove(tree.path("etc/mimeapps.list"));
        install();
        tree.file("share/applications/other.desktop", desktopEntry("Other", "true") + c.otherEntry);
        // Both programs are listed, with the other one first. Ours is thus always a candidate, and
        // a reader that skipped the other program would wrongly report us as the default.
        tree.file("share/applications/mimeinfo.cache", "[MIME Cache]\ninode/directory=other.desktop;vellfiles.desktop;\n");
        if (*c.userList)
            tree.file("config/mimeapps.list", c.userList);
        ASSERT_EQ(xdgMimeDefault(), "other.desktop");
        EXPECT_FALSE(FileViewer::isVellFiles(environment));
        EXPECT_FALSE(FileViewer::state(environment).isVellFiles);

        // Passing the program's path also brings the bus activation file into play, which is why
        // its absence is checked after switching off.
        const FileViewer::State on = FileViewer::setVellFiles(true, environment, QStringLiteral("/usr/bin/vellfiles"));
        EXPECT_EQ(xdgMimeDefault(), "vellfiles.desktop");
        EXPECT_TRUE(on.isVellFiles);
        EXPECT_TRUE(on.problem.isEmpty()) << on.problem.toStdString();

        const FileViewer::State off = FileViewer::setVellFiles(false, environment, QStringLiteral("/usr/bin/vellfiles"));
        EXPECT_EQ(xdgMimeDefault(), "other.desktop");
        EXPECT_FALSE(off.isVellFiles);
        EXPECT_TRUE(off.problem.isEmpty()) << off.problem.toStdString();
        // With two programs left, as in "gone.desktop;other.desktop;", the closing semicolon has
        // to survive the round trip. Where the user had no entry, the file may remain but must not
        // mention the folder type; a missing file passes as well, since it reads as empty.
        if (*c.userList)
            EXPECT_EQ(contents(list()), c.userList) << "the user's entry as it was";
        else
            EXPECT_EQ(contents(list()).find("inode/directory"), std::string::npos) << contents(list());
        EXPECT_FALSE(std::filesystem::exists(FileViewer::activationFile(environment)));
    }
}

TEST_F(FileViewerTest, OurEntryIsNotTheDefaultWhenXdgMimeCannotFindItsProgram)
{
    // Our entry comes first in the list, but its program does not exist, so xdg-mime moves on to
    // other.desktop.
    tree.file("data/applications/vellfiles.desktop", desktopEntry("VellFiles", "/nonexistent/vellfiles"));
    tree.file("config/mimeapps.list", "[Default Applications]\ninode/directory=vellfiles.desktop;other.desktop;\n");
    ASSERT_EQ(xdgMimeDefault(), "other.desktop");
    EXPECT_FALSE(FileViewer::isVellFiles(environment));
    // Only the desktop entry changes here, not the list. The answer must follow at once, so a
    // result remembered from the check above would fail.
    tree.file("data/applications/vellfiles.desktop", desktopEntry("VellFiles", "true"));
    ASSERT_EQ(xdgMimeDefault(), "vellfiles.desktop");
    EXPECT_TRUE(FileViewer::isVellFiles(environment));
}

// What the bus would start: the Exec= line split as a shell splits it, one argument a line.
QStringList execArguments(const std::string& file)
{
    const std::string text = contents(file);
    // The leading newline ties the match to the start of a line, so a TryExec= key is not taken
    // for it.
    const std::size_t at = text.find("\nExec=");
    if (at == std::string::npos)
        return {};
    const std::size_t end = text.find('\n', at + 1);
    QProcess shell;
    // The match is six characters long, newline included, so the value starts at at + 6. For
    // "\nExec=a b\n" with at 0, end is 9 and the length 9 - 0 - 6 = 3, which gives "a b". printf
    // repeats its format for each argument, so a path with spaces stays on one line if it was
    // quoted correctly.
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                       QStringLiteral("printf '%s\\n' ") + QString::fromStdString(text.substr(at + 6, end - at - 6))});
    if (!shell.waitForFinished())
        return {};
    // Drops the empty part after the last newline; an empty argument would be dropped too.
    return QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(FileViewerTest, OnWritesTheBusActivationFileThatStartsThisProgramAndOffRemovesIt)
{
    install();
    const std::string file = FileViewer::activationFile(environment);
    EXPECT_EQ(file, tree.path("data/dbus-1/services/org.freedesktop.FileManager1.service"));
    // The second path has a quote and spaces, so it comes back as a single argument only if the
    // Exec line quotes it. Each round ends with the file removed, and the next one starts without
    // it.
    for (const QString& program : {QStringLiteral("/usr/bin/vellfiles"), QStringLiteral("/opt/Team's Tools/vell files")}) {
        SCOPED_TRACE(program.toStdString());
        ASSERT_TRUE(FileViewer::setVellFiles(true, environment, program).isVellFiles);
        const std::string text = contents(file);
        // The comment line at the top is part of what is expected; the other program's file in the
        // next test does not have it.
        EXPECT_TRUE(text.starts_with("# VellFiles\n[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=")) << text;
        EXPECT_EQ(execArguments(file), (QStringList {program, QStringLiteral("--file-manager-service")}));
        ASSERT_FALSE(FileViewer::setVellFiles(false, environment, program).isVellFiles);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(FileViewerTest, AnotherProgramsActivationFileIsNeverReplacedNorRemoved)
{
    install();
    const std::string theirs = "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=/usr/bin/other\n";
    const std::string file = tree.file("data/dbus-1/services/org.freedesktop.FileManager1.service", theirs);
    // Becoming the default does not depend on owning the activation file: the switch succeeds
    // while the other program's file stays as it is.
    ASSERT_TRUE(FileViewer::setVellFiles(true, environment, QStringLiteral("/usr/bin/vellfiles")).isVellFiles);
    EXPECT_EQ(contents(file), theirs);
    // Called without a program path this time, and the other file must still survive.
    ASSERT_FALSE(FileViewer::setVellFiles(false, environment).isVellFiles);
    EXPECT_EQ(contents(file), theirs);
}

TEST_F(FileViewerTest, AnOverriddenChoiceLeavesNoActivationFile)
{
    install();
    environment.desktops = {QStringLiteral("GNOME")};
    tree.file("config/gnome-mimeapps.list", "[Default Applications]\ninode/directory=other.desktop\n");
    // The program path is given, so an activation file would be due if the choice held. Since the
    // desktop's own list overrides it, the file must not be there afterwards, or the bus would
    // start a program that is not the default.
    EXPECT_FALSE(FileViewer::setVellFiles(true, environment, QStringLiteral("/usr/bin/vellfiles")).isVellFiles);
    EXPECT_FALSE(std::filesystem::exists(FileViewer::activationFile(environment)));
}

} // namespace
