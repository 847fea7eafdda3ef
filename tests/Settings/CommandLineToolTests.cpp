// Installing the `vellfiles` command in a home of the test's own: what stands at the link decides,
// and nothing that is not the program's own link is ever replaced.
#include "Settings/CommandLineTool.h"

#include "TestSupport/TempTree.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace vf;
using CommandLineTool::Outcome;

namespace {

// Returns the stored text of the link without following it, so a dangling link reads as well as a
// live one. A missing path and a file or folder that is not a link both give nullopt, which lets
// tests use it to check that no link was made. readlink adds no terminating zero, so the string is
// built from the returned size.
std::optional<std::string> linkText(const std::string& path)
{
    char buffer[4096];
    const ssize_t size = ::readlink(path.c_str(), buffer, sizeof buffer);
    return size < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, std::size_t(size)));
}

// The target is only a path and is never created, so links to it dangle, while the program is a
// real file. The search path names a missing folder, which keeps a command installed on the
// machine running the tests from counting. Only home exists at first; .local/bin below it does
// not.
class CommandLineToolTest : public ::testing::Test {
protected:
    CommandLineToolTest()
    {
        paths.link = tree.path("home/.local/bin/vellfiles");
        paths.target = tree.path("usr/libexec/vellfiles/vellfiles");
        paths.program = tree.file("usr/bin/vellfiles", "program");
        paths.searchPath = QStringLiteral("/nonexistent");
        tree.folder("home");
    }

    test::TempTree tree;
    CommandLineTool::Paths paths;
};

TEST_F(CommandLineToolTest, AMissingFolderIsMadeAndLinkedAndASecondInstallSaysSo)
{
    const Outcome first = CommandLineTool::perform(paths);
    EXPECT_EQ(first.kind, Outcome::Kind::installed);
    EXPECT_EQ(first.message, "Installed the vellfiles command.");
    EXPECT_TRUE(first.informative.startsWith("Try “vellfiles .” in a terminal."));
    EXPECT_EQ(linkText(paths.link), paths.target) << "the plain path, not its shell form";
    struct stat folder {};
    ASSERT_EQ(::stat(tree.path("home/.local/bin").c_str(), &folder), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so any of those would
    // also fail the comparison.
    EXPECT_EQ(folder.st_mode & 07777, 0755u);

    const Outcome again = CommandLineTool::perform(paths);
    EXPECT_EQ(again.kind, Outcome::Kind::alreadyInstalled);
    EXPECT_EQ(again.message, "The vellfiles command is already installed.");
    EXPECT_TRUE(again.informative.isEmpty());
}

TEST_F(CommandLineToolTest, WhatStandsAtTheLinkDecidesWhetherItIsReplaced)
{
    // Each row places something at the link, then names the expected outcome and whether the link
    // is rewritten. The two replaced rows both end in libexec/vellfiles/vellfiles; the link to
    // /opt/tools/vellfiles does not and stays.
    const struct {
        const char* name;
        std::function<void(const std::string& link)> place;
        Outcome::Kind kind;
        bool replaced;
    } cases[] = {
        {"another copy's link, dangling",
         [](const std::string& link) { ASSERT_EQ(::symlink("/old/prefix/libexec/vellfiles/vellfiles", link.c_str()), 0); },
         Outcome::Kind::installed, true},
        {"our target through another spelling",
         [this](const std::string& link) {
             // Goes through usr/bin/.. and so names the same place as the target, but with
             // different text. The expected kind is installed, not alreadyInstalled: the link is
             // rewritten to the exact target text.
             const std::string other = tree.path("usr/bin/../libexec/vellfiles/vellfiles");
             ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
         },
         Outcome::Kind::installed, true},
        {"a link to another program",
         [](const std::string& link) { ASSERT_EQ(::symlink("/opt/tools/vellfiles", link.c_str()), 0); },
         Outcome::Kind::another, false},
        {"a regular file", [](const std::string& link) { std::ofstream(link) << "#!/bin/sh\n"; }, Outcome::Kind::another,
         false},
        {"a folder", [](const std::string& link) { ASSERT_EQ(::mkdir(link.c_str(), 0755), 0); }, Outcome::Kind::another,
         false},
    };
    for (const auto& c : cases) {
        // A fresh tree for each row keeps one row's file or folder out of the next row's way and
        // lets the entry count below start from nothing. Only the link moves there; the target and
        // program stay those of the fixture.
        test::TempTree home;
        CommandLineTool::Paths here = paths;
        here.link = home.folder(".local/bin") + "/vellfiles";
        c.place(here.link);
        // lstat records the entry itself. stat would follow the link and fail on the dangling
        // ones.
        struct stat before {};
        ::lstat(here.link.c_str(), &before);
        // Empty for the regular file and the folder, so for those two rows the inode number is
        // what shows that the entry was not replaced.
        const std::optional<std::string> oldText = linkText(here.link);

        const Outcome outcome = CommandLineTool::perform(here);
        EXPECT_EQ(outcome.kind, c.kind) << c.name;
        if (c.replaced) {
            EXPECT_EQ(linkText(here.link), here.target) << c.name;
        } else {
            EXPECT_EQ(outcome.message, "Another “vellfiles” is installed.") << c.name;
            struct stat after {};
            ::lstat(here.link.c_str(), &after);
            EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was: " << c.name;
            EXPECT_EQ(linkText(here.link), oldText) << c.name;
        }
        // No temporary name is left behind.
        int entries = 0;
        // The iterator leaves out the dot entries, so the count is 1 for the link, file or folder
        // alone, and a leftover temporary name would make it 2.
        for (const auto& entry : std::filesystem::directory_iterator(home.path(".local/bin"))) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 1) << c.name;
    }
}

TEST_F(CommandLineToolTest, ACommandOnThePathThatIsThisProgramCountsAsInstalled)
{
    const std::string bin = tree.folder("system/bin");
    ASSERT_EQ(::symlink(paths.program.c_str(), (bin + "/vellfiles").c_str()), 0);
    // The missing folder comes first, so the search has to carry on past it to reach the link in
    // system/bin. That link leads to paths.program, which is what makes it this program's own
    // command.
    paths.searchPath = QString::fromStdString("/nonexistent:" + bin);
    EXPECT_EQ(CommandLineTool::perform(paths).kind, Outcome::Kind::alreadyInstalled);
    EXPECT_FALSE(linkText(paths.link)) << "nothing made";
}

TEST_F(CommandLineToolTest, TheAdministratorsCommandQuotesThePathSoTheShellGetsItBack)
{
    // Holds what a shell would otherwise act on: a single quote, spaces, a dollar sign, backticks,
    // and a backslash followed by n, which is two characters here and not a line break.
    const std::string target = "/opt/Team's Tools/$HOME `x` \\n/libexec/vellfiles/vellfiles";
    // Inside single quotes a shell takes everything literally except the quote itself. So Team's
    // becomes 'Team'\''s': close the quotes, add an escaped quote, open them again.
    EXPECT_EQ(CommandLineTool::shellForm("/a/Team's Tools/x"), "'/a/Team'\\''s Tools/x'");
    EXPECT_EQ(CommandLineTool::administratorCommand(target),
              "sudo mkdir -p /usr/local/bin && sudo ln -sf " + CommandLineTool::shellForm(target)
                  + " /usr/local/bin/vellfiles");
    QProcess shell;
    // With %s, printf prints its argument without reading escapes and adds no newline, so the
    // output can be compared with the target byte for byte.
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                       QString::fromStdString("printf %s " + CommandLineTool::shellForm(target))});
    ASSERT_TRUE(shell.waitForFinished());
    EXPECT_EQ(shell.readAllStandardOutput().toStdString(), target);
}

// Root may write anywhere: the check runs in a child that gave up its privileges.
Outcome performUnprivileged(const CommandLineTool::Paths& paths)
{
    if (::geteuid() != 0)
        return CommandLineTool::perform(paths);
    // Carries the child's outcome back, since memory changed after the fork is not shared with the
    // parent.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The groups go first, then the group ids, then the user ids: once the user id is given
        // up, the process may no longer change its groups. Setting the real, effective and saved
        // ids together leaves no way back to root. On failure the child exits without a report,
        // and the parent returns a default outcome.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const Outcome outcome = CommandLineTool::perform(paths);
        // Three parts split by newlines: kind, message, and the command, or a dash when there is
        // none. The command comes last because it may hold newlines itself.
        const QByteArray report = QByteArray::number(int(outcome.kind)) + '\n' + outcome.message.toUtf8() + '\n'
            + (outcome.command ? outcome.command->toUtf8() : QByteArray("-"));
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], report.constData(), std::size_t(report.size()));
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray report;
    char buffer[4096];
    ssize_t n;
    // Reading ends only when every write end is closed, so the parent closes its own copy first.
    // Reading before waitpid also keeps a child with a long report from blocking on a full pipe.
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, n);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const QList<QByteArray> lines = report.split('\n');
    // An empty report splits into one empty part, so a child that exited early ends here.
    if (lines.size() < 3)
        return {};
    // The informative text is not sent through the pipe and stays empty on this path, unlike in a
    // direct call.
    Outcome outcome {Outcome::Kind(lines[0].toInt()), QString::fromUtf8(lines[1]), {}, std::nullopt};
    if (lines[2] != "-")
        outcome.command = QString::fromUtf8(lines.mid(2).join('\n'));
    return outcome;
}

TEST_F(CommandLineToolTest, AFolderThatIsNotWritableGetsTheAdministratorsCommandAndNothingChanges)
{
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("home").c_str(), 0755);
    // The folders above are opened to 0755 so that the unprivileged child can reach this one,
    // which is then set to 0555: it can be listed and entered, but nothing can be created in it.
    // Write permission is restored after each check.
    const std::string bin = tree.folder("home/.local/bin");
    ::chmod(tree.path("home/.local").c_str(), 0755);
    ::chmod(bin.c_str(), 0555);
    paths.target = "/opt/Team's Tools/libexec/vellfiles/vellfiles";
    const Outcome outcome = performUnprivileged(paths);
    EXPECT_EQ(outcome.kind, Outcome::Kind::needsAdministrator);
    EXPECT_EQ(outcome.message, "Install the vellfiles command");
    ASSERT_TRUE(outcome.command);
    EXPECT_EQ(outcome.command->toStdString(), CommandLineTool::administratorCommand(paths.target));
    EXPECT_FALSE(linkText(paths.link));
    ::chmod(bin.c_str(), 0755);

    // A path that is not text cannot be offered as a command to paste.
    ::chmod(bin.c_str(), 0555);
    // The byte E9 opens a three-byte sequence in UTF-8, but a slash follows it, so the path does
    // not decode. The outcome still asks for an administrator, only without a command.
    paths.target = "/opt/caf\xe9/libexec/vellfiles/vellfiles";
    const Outcome bytes = performUnprivileged(paths);
    EXPECT_EQ(bytes.kind, Outcome::Kind::needsAdministrator);
    EXPECT_FALSE(bytes.command);
    ::chmod(bin.c_str(), 0755);
}

} // namespace
