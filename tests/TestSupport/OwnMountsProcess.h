#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace vf::test {

// Checks that mount disks run in a copy of the test program started by `unshare -m` with
// private propagation, so their mounts exist only there; the check is a DISABLED_ test that
// mountsOwned() lets run. The outcome is the child's exit code and output, or nothing when this
// process cannot make a mount namespace (not root, or no unshare tool).
struct OwnMountsRun {
    int exitCode = -1;
    QString output;

    // The child's one test ran to the end and passed.
    bool passed() const { return exitCode == 0 && output.contains("[  PASSED  ] 1 test"); }
    // Why the child skipped its test, when it did.
    std::optional<std::string> skipped() const
    {
        if (!output.contains("[  SKIPPED ]"))
            return std::nullopt;
        return output.section("Skipped", 1).left(200).toStdString();
    }
};

inline bool mountsOwned()
{
    return std::getenv("VF_OWN_MOUNTS") != nullptr;
}

// A tmpfs on a folder of the test for as long as it lives; only inside runWithOwnMounts.
class OwnTmpfs {
public:
    OwnTmpfs(const std::string& folder, const char* options)
        : m_folder(folder), m_mounted(::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0)
    {
    }
    ~OwnTmpfs()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    OwnTmpfs(const OwnTmpfs&) = delete;
    OwnTmpfs& operator=(const OwnTmpfs&) = delete;

    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted;
};

inline std::optional<OwnMountsRun> runWithOwnMounts(const QString& testName)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty())
        return std::nullopt;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VF_OWN_MOUNTS", "1");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("unshare", {"-m", "--propagation", "private", QCoreApplication::applicationFilePath(),
                              "--gtest_also_run_disabled_tests", "--gtest_filter=" + testName});
    process.waitForFinished(120000);
    OwnMountsRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    if (run.output.contains("unshare failed"))
        return std::nullopt;
    return run;
}

// The whole body of a test that runs `testName` (a DISABLED_ test that mountsOwned() lets run)
// with mounts of its own, or skips when this process cannot make them.
inline void expectPassesWithOwnMounts(const QString& testName)
{
    const std::optional<OwnMountsRun> run = runWithOwnMounts(testName);
    if (!run)
        GTEST_SKIP() << "a tmpfs of its own needs root and unshare -m";
    EXPECT_TRUE(run->passed()) << run->output.toStdString();
}

} // namespace vf::test
