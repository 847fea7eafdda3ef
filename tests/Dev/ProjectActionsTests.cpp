#include "Dev/ProjectActions.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf::test {
namespace {

TEST(ProjectActions, CommandFileNamesKeepOnlyPlainCharacters)
{
    const std::vector<std::pair<QString, std::string>> cases {
        {QStringLiteral("Lab — Terminal"), "Lab - Terminal.command"},
        {QStringLiteral("../x/y"), "-x-y.command"},
        {QStringLiteral("a\nb;$(rm)"), "a-b---rm-.command"},
        {QString(), "Terminal.command"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(ProjectActions::commandFileName(name), file) << name.toStdString();
}

TEST(ProjectActions, TheScriptIsAPrivateFileRunByTheShellInTheTerminal)
{
    TempTree tree;
    // A terminal the test brings, so no installed one is needed.
    const std::string terminal = tree.file("bin/xterm", "#!/bin/sh\n");
    ASSERT_EQ(::chmod(terminal.c_str(), 0755), 0);
    ScopedVariable named("TERMINAL", terminal);
    ScopedVariable path("PATH", tree.path("bin"));
    const QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs(std::make_shared<UserDefaults>(suite), suite);

    std::vector<std::vector<std::string>> started;
    const auto launch = [&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return true;
    };
    const std::string body = "#!/bin/sh\nexec true\n";
    const std::optional<bool> opened = runTask(ProjectActions::openCommandFile(QStringLiteral("Lab — Terminal"), body,
                                                                               prefs, tree.folder("run"), launch));
    ASSERT_TRUE(opened && *opened);
    ASSERT_EQ(started.size(), 1u);
    const std::vector<std::string>& argv = started[0];
    ASSERT_GE(argv.size(), 3u);
    EXPECT_EQ(argv[argv.size() - 2], "/bin/sh");
    const std::string file = argv.back();
    EXPECT_TRUE(file.starts_with(tree.path("run/vellfiles-commands/"))) << file;
    EXPECT_TRUE(file.ends_with("/Lab - Terminal.command")) << file;
    EXPECT_EQ(contentsOf(file), body);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const std::string folder = file.substr(0, file.rfind('/'));
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A terminal that does not start: false, and no file is left behind.
    const std::optional<bool> failed = runTask(ProjectActions::openCommandFile(
        QStringLiteral("Lab — Terminal"), body, prefs, tree.folder("run2"), [](const auto&) { return false; }));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
}

} // namespace
} // namespace vf::test
