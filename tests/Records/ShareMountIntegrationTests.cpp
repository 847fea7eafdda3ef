#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

// A WebDAV share on 127.0.0.1 that wants a login, mounted through a real gvfs on a private
// session bus: the login is asked for again after a wrong password, the mount point lists the
// share's files, and the share is found again among the mounts and by a second mount.
TEST(ShareMountIntegration, AWebDAVShareMountsThroughGvfsAndIsFoundAgain)
{
    for (const char* tool : {"dbus-run-session", "rclone", "gio", "fusermount3"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
    }
    if (::access("/usr/libexec/gvfsd-fuse", X_OK) != 0)
        GTEST_SKIP() << "gvfs-fuse is not installed (scripts/setup installs it)";
    TempTree tree;
    // The bus starts gvfs's daemons: they take this private home and runtime folder from it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(tree.path("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(tree.path("run")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(tree.path("cache")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(tree.path("config")));
    tree.folder("home");
    ::chmod(tree.folder("run").c_str(), 0700);
    QProcess session;
    session.setProcessEnvironment(environment);
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral(VF_SHARE_SESSION_SCRIPT),
                   QString::fromStdString(tree.root()), QStringLiteral(VF_SHARE_PROBE)});
    ASSERT_TRUE(session.waitForFinished(180'000)) << "the share session did not end";
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    const QString err = QString::fromUtf8(session.readAllStandardError());
    if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == 77)
        GTEST_SKIP() << "gvfs can't run here: " << err.trimmed().toStdString();

    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << out.toStdString() << err.toStdString();
    // A wrong password first: the share asks again.
    EXPECT_EQ(lines[0], "asked needsUser=1 again=0");
    EXPECT_TRUE(lines[1].startsWith("asked ") && lines[1].endsWith(" again=1")) << lines[1].toStdString();
    const QString mountPoint = lines[2].mid(QStringLiteral("mounted ").size());
    EXPECT_TRUE(mountPoint.startsWith(QString::fromStdString(tree.path("run/gvfs/dav:host=127.0.0.1")))) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "listed docs,hello.txt");
    EXPECT_EQ(lines[4], "read hello over webdav");
    EXPECT_EQ(lines[5], "found " + mountPoint);
    EXPECT_EQ(lines[6], "again " + mountPoint);
    EXPECT_FALSE(out.contains("right") || err.contains("right")) << "the password is never printed or logged";
    EXPECT_EQ(session.exitCode(), 0) << err.toStdString();
}

} // namespace
} // namespace vf::test
