#include "Remote/RemoteConnector.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vf {
namespace {

// The real helper on a real X server (Xvfb), driven by xdotool as a user would.
class AskpassWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs it)";
        }
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("640x400x24")});
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        if (!number.contains('\n'))
            GTEST_SKIP() << "Xvfb did not start: " << server.readAllStandardError().toStdString();
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }

    // Runs a tool against the test's display; its standard output.
    QByteArray tool(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished(15000);
        return process.readAllStandardOutput();
    }

    // The helper's shown window, found by its ASCII class: its title holds typographic quotes,
    // which a tool's argument in a locale that is not UTF-8 cannot carry. Empty when none shows.
    QByteArray helperWindow()
    {
        return tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                                QStringLiteral("vellfiles-askpass")})
            .trimmed()
            .split('\n')
            .front();
    }

    void startHelper(QProcess& helper, const QString& prompt)
    {
        RemoteServer box;
        box.id = RemoteServer::newUUIDText();
        box.name = QStringLiteral("Box");
        box.host = QStringLiteral("box.example");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : RemoteConnector::askpassEnvironment(box, RemoteConnector::askpassProgram()))
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        helper.setProcessEnvironment(environment);
        helper.start(environment.value(QStringLiteral("SSH_ASKPASS")), {prompt});
        ASSERT_TRUE(helper.waitForStarted());
    }

    test::TempTree tree;
    QProcess server;
    QString display;
};

TEST_F(AskpassWindow, ConnectTrustsTheHostKeyShownAsPlainText)
{
    const QString question = QStringLiteral(
        "The authenticity of host '[127.0.0.1]:2222' can't be established.\n"
        "ED25519 key fingerprint is SHA256:<b>not bold</b>.\n"
        "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    QProcess helper;
    startHelper(helper, question);
    const QByteArray window = helperWindow();
    ASSERT_FALSE(window.isEmpty()) << helper.readAllStandardError().toStdString();
    // The picture for the record: title, note, ssh's question with its markup as text, buttons.
    const std::string picture = tree.path("askpass-trust.png");
    tool(QStringLiteral("import"), {QStringLiteral("-window"), QString::fromLatin1(window), QString::fromStdString(picture)});
    if (const char* keep = std::getenv("VF_KEEP_SCREENSHOTS"))
        QFile::copy(QString::fromStdString(picture), QString::fromUtf8(keep) + QStringLiteral("/askpass-trust.png"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(picture)));
    // Connect is the default button: Return presses it.
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), QString::fromLatin1(window),
                                     QStringLiteral("Return")});
    ASSERT_TRUE(helper.waitForFinished(15000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.readAllStandardOutput(), "yes\n");
}

TEST_F(AskpassWindow, CancelAnswersNothing)
{
    QProcess helper;
    startHelper(helper, QStringLiteral("Enter passphrase for key '/k': "));
    const QByteArray window = helperWindow();
    ASSERT_FALSE(window.isEmpty());
    tool(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(window)});
    tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--window"), QString::fromLatin1(window),
                                     QStringLiteral("typed secret")});
    tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), QString::fromLatin1(window),
                                     QStringLiteral("Escape")});
    ASSERT_TRUE(helper.waitForFinished(15000));
    EXPECT_EQ(helper.exitCode(), 1) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(helper.readAllStandardOutput().isEmpty());
}

} // namespace
} // namespace vf
