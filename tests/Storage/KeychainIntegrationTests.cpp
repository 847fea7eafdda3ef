#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vf::test {
namespace {

// The real Secret Service (gnome-keyring on a private session bus): the first process creates the
// storage key, a second one finds the same item and opens what the first sealed.
TEST(KeychainIntegration, KeyIsCreatedOnceAndReadBackByASecondProcess)
{
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed, so no Secret Service can be started (scripts/setup installs it)";

    TempTree tree;
    QProcess session;
    session.setProcessChannelMode(QProcess::SeparateChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral(VF_KEYCHAIN_SESSION_SCRIPT),
                   QString::fromStdString(tree.root()), QStringLiteral(VF_KEY_PROBE)});
    ASSERT_TRUE(session.waitForFinished(120'000)) << "the keychain session did not end";
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    const QString err = QString::fromUtf8(session.readAllStandardError());
    if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start: " << err.toStdString();
    ASSERT_EQ(session.exitStatus(), QProcess::NormalExit) << err.toStdString();

    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.toStdString() << err.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("items=0"));
    EXPECT_EQ(lines[1], QStringLiteral("written"));
    static const QRegularExpression oneKey(QStringLiteral("^items=1 length=32 digest=[0-9a-f]{16}$"));
    EXPECT_TRUE(oneKey.match(lines[2]).hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("read=sealed by the first process")) << err.toStdString();
    // The second process found the item: still one, with the same secret.
    EXPECT_EQ(lines[4], lines[2]);
    EXPECT_EQ(session.exitCode(), 0) << err.toStdString();
}

// A fresh session whose keyring has no default collection yet: reading at start must not make the
// keyring ask for a new keyring; the first save says why before it asks, and a question that
// could not be answered (no display here, as if cancelled) is told once and saves nothing.
TEST(KeychainIntegration, FirstStartAsksForNoKeyringAndTheFirstSaveSaysWhyBeforeItDoes)
{
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "dbus-monitor"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed, so no Secret Service can be watched (scripts/setup installs it)";

    TempTree tree;
    QProcess session;
    session.setProcessChannelMode(QProcess::SeparateChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral(VF_KEYCHAIN_FIRST_START_SCRIPT),
                   QString::fromStdString(tree.root()), QStringLiteral(VF_KEY_PROBE)});
    ASSERT_TRUE(session.waitForFinished(120'000)) << "the keychain session did not end";
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    const QString err = QString::fromUtf8(session.readAllStandardError());
    if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-monitor could not start: " << err.toStdString();
    ASSERT_EQ(session.exitStatus(), QProcess::NormalExit) << err.toStdString();

    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("write failed")))
            line = QStringLiteral("write failed");
    }
    const QStringList expected {
        QStringLiteral("missing"),        QStringLiteral("create calls=0"), QStringLiteral("told: will ask"),
        QStringLiteral("told: not stored"), QStringLiteral("write failed"), QStringLiteral("create calls=1"),
        QStringLiteral("items=0"),
    };
    EXPECT_EQ(lines, expected) << out.toStdString() << err.toStdString();
}

// S3 secrets live one item per server id: a second store replaces the item in place, removing
// takes it away (and removing again is no failure), another server's item is untouched.
TEST(KeychainIntegration, S3SecretsAreReplacedInPlaceAndRemovedPerServer)
{
    for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed, so no Secret Service can be started (scripts/setup installs it)";

    TempTree tree;
    QProcess session;
    session.setProcessChannelMode(QProcess::SeparateChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral(VF_KEYCHAIN_S3_SCRIPT),
                   QString::fromStdString(tree.root()), QStringLiteral(VF_KEY_PROBE)});
    ASSERT_TRUE(session.waitForFinished(120'000)) << "the keychain session did not end";
    const QString out = QString::fromUtf8(session.readAllStandardOutput());
    const QString err = QString::fromUtf8(session.readAllStandardError());
    if (session.exitStatus() == QProcess::NormalExit && session.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not start: " << err.toStdString();
    ASSERT_EQ(session.exitStatus(), QProcess::NormalExit) << err.toStdString();

    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << err.toStdString();
    // The last line counts the items left: only b's, holding "other".
    static const QRegularExpression oneItem(QStringLiteral("^items=1 length=5 digest=[0-9a-f]{16}$"));
    EXPECT_TRUE(oneItem.match(lines.takeLast()).hasMatch()) << out.toStdString();
    const QStringList expected {
        QStringLiteral("get=(none)"), QStringLiteral("set=1"),  QStringLiteral("set=1"),
        QStringLiteral("set=1"),      QStringLiteral("get=second"), QStringLiteral("remove=1"),
        QStringLiteral("get=(none)"), QStringLiteral("remove=1"), QStringLiteral("get=other"),
    };
    EXPECT_EQ(lines, expected) << err.toStdString();
    EXPECT_EQ(session.exitCode(), 0) << err.toStdString();
}

} // namespace
} // namespace vf::test
