#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vf::test {
namespace {

// One run of a keyring script on a private session bus: its output, error text and exit, or
// why it could not run (a missing tool, a daemon that did not start).
struct KeyringRun {
    std::string skipped;
    bool ended = false;
    int exitCode = -1;
    QString out;
    QString err;
};

KeyringRun runKeyringScript(const char* script, const TempTree& tree, std::initializer_list<const char*> tools)
{
    KeyringRun run;
    for (const char* tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            run.skipped = std::string(tool) + " is not installed, so no Secret Service can be started (scripts/setup installs it)";
            return run;
        }
    }
    QProcess session;
    session.setProcessChannelMode(QProcess::SeparateChannels);
    session.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QString::fromLatin1(script),
                   QString::fromStdString(tree.root()), QStringLiteral(VF_KEY_PROBE)});
    if (!session.waitForFinished(120'000))
        return run;
    run.out = QString::fromUtf8(session.readAllStandardOutput());
    run.err = QString::fromUtf8(session.readAllStandardError());
    run.ended = session.exitStatus() == QProcess::NormalExit;
    run.exitCode = session.exitCode();
    if (run.ended && run.exitCode == 77)
        run.skipped = "gnome-keyring-daemon could not start: " + run.err.toStdString();
    return run;
}

// The real Secret Service (gnome-keyring on a private session bus): the first process creates the
// storage key, a second one finds the same item and opens what the first sealed.
TEST(KeychainIntegration, KeyIsCreatedOnceAndReadBackByASecondProcess)
{
    TempTree tree;
    const KeyringRun run = runKeyringScript(VF_KEYCHAIN_SESSION_SCRIPT, tree, {"dbus-run-session", "gnome-keyring-daemon"});
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended) << "the keychain session did not end normally: " << run.err.toStdString();
    const QString& out = run.out;
    const QString& err = run.err;

    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.toStdString() << err.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("items=0"));
    EXPECT_EQ(lines[1], QStringLiteral("written"));
    static const QRegularExpression oneKey(QStringLiteral("^items=1 length=32 digest=[0-9a-f]{16}$"));
    EXPECT_TRUE(oneKey.match(lines[2]).hasMatch()) << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("read=sealed by the first process")) << err.toStdString();
    // The second process found the item: still one, with the same secret.
    EXPECT_EQ(lines[4], lines[2]);
    EXPECT_EQ(run.exitCode, 0) << err.toStdString();
}

// A fresh session whose keyring has no default collection yet: reading at start must not make the
// keyring ask for a new keyring; the first save says why before it asks, and a question that
// could not be answered (no display here, as if cancelled) is told once and saves nothing.
TEST(KeychainIntegration, FirstStartAsksForNoKeyringAndTheFirstSaveSaysWhyBeforeItDoes)
{
    TempTree tree;
    const KeyringRun run = runKeyringScript(VF_KEYCHAIN_FIRST_START_SCRIPT, tree, {"dbus-run-session", "gnome-keyring-daemon", "dbus-monitor"});
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended) << "the keychain session did not end normally: " << run.err.toStdString();
    const QString& out = run.out;
    const QString& err = run.err;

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

// The first save's question for a new keyring goes unanswered; a default keyring comes to exist
// while the program runs, and the next save of the same run keeps the key there, saying the
// notice is over.
TEST(KeychainIntegration, AKeyringMadeDuringTheRunKeepsTheKeyAtTheNextSave)
{
    TempTree tree;
    const KeyringRun run = runKeyringScript(VF_KEYCHAIN_MADE_LATER_SCRIPT, tree, {"dbus-run-session", "gnome-keyring-daemon"});
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended) << "the keychain session did not end normally: " << run.err.toStdString();
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty()) << run.err.toStdString();
    static const QRegularExpression oneKey(QStringLiteral("^items=1 length=32 digest=[0-9a-f]{16}$"));
    EXPECT_TRUE(oneKey.match(lines.takeLast()).hasMatch()) << run.out.toStdString();
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("write failed")))
            line = QStringLiteral("write failed");
    }
    const QStringList expected {
        QStringLiteral("told: will ask"), QStringLiteral("told: not stored"), QStringLiteral("write failed"),
        QStringLiteral("waiting"),        QStringLiteral("told: stored"),     QStringLiteral("written"),
        QStringLiteral("read=second save"),
    };
    EXPECT_EQ(lines, expected) << run.out.toStdString() << run.err.toStdString();
}

// A daemon stopped with SIGSTOP answers nothing: the quit's give-up ends a read of the key half a
// second later, where the bus alone would have held it for 25 s.
TEST(KeychainIntegration, AStoppedDaemonHoldsAReadOnlyUntilTheQuitGivesUp)
{
    TempTree tree;
    const KeyringRun run = runKeyringScript(VF_KEYCHAIN_STOPPED_SCRIPT, tree, {"dbus-run-session", "gnome-keyring-daemon"});
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList {QStringLiteral("written"), QStringLiteral("read failed"), QStringLiteral("gave up=1"),
                                   QStringLiteral("status=0")}))
        << run.out.toStdString() << run.err.toStdString();
}

// S3 secrets live one item per server id: a second store replaces the item in place, removing
// takes it away (and removing again is no failure), another server's item is untouched.
TEST(KeychainIntegration, S3SecretsAreReplacedInPlaceAndRemovedPerServer)
{
    TempTree tree;
    const KeyringRun run = runKeyringScript(VF_KEYCHAIN_S3_SCRIPT, tree, {"dbus-run-session", "gnome-keyring-daemon"});
    if (!run.skipped.empty())
        GTEST_SKIP() << run.skipped;
    ASSERT_TRUE(run.ended) << "the keychain session did not end normally: " << run.err.toStdString();
    const QString& out = run.out;
    const QString& err = run.err;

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
    EXPECT_EQ(run.exitCode, 0) << err.toStdString();
}

} // namespace
} // namespace vf::test
