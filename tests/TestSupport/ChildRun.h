#pragma once

#include "TestSupport/TempTree.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace vf::test {

// Tests of the whole launch run in a process of their own: the stores are selected once per
// process, and the environment (HOME, XDG folders) must be set before anything reads it.
inline constexpr char childVariable[] = "VF_APP_TEST_CHILD";

// The scenario this process runs as a child; empty in the parent.
inline QString childScenario()
{
    return qEnvironmentVariable(childVariable);
}

// A home, configuration, data and cache folders of the child's own in `tree`, and with `runtime`
// a private runtime folder (mode 0700), so no start reaches a program running elsewhere.
inline QProcessEnvironment privateFolders(TempTree& tree, bool runtime = false)
{
    QProcessEnvironment env;
    auto folder = [&tree](std::string_view relative) { return QFile::decodeName(QByteArray::fromStdString(tree.folder(relative))); };
    env.insert(QStringLiteral("HOME"), folder("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder("data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder("cache"));
    if (runtime) {
        const QString run = folder("run");
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    }
    return env;
}

// Starts `process`'s program with the termination signals at their default actions and
// unblocked, as from a terminal. A launcher may leave them ignored (nohup ignores SIGHUP, a
// background job SIGINT) and the program rightly keeps ignoring them then; ctest resets them,
// a plain shell or xargs does not.
inline void withDefaultTerminationSignals(QProcess& process)
{
    process.setChildProcessModifier([] {
        sigset_t set;
        sigemptyset(&set);
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            ::signal(number, SIG_DFL);
            sigaddset(&set, number);
        }
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    });
}

struct ChildResult {
    bool finished = false;
    bool crashed = false;
    int exitCode = -1;
    QString output;

    // The one selected test ran and passed (not skipped).
    bool passed() const
    {
        return finished && !crashed && exitCode == 0 && output.contains(QLatin1String("[  PASSED  ] 1 test."))
               && !output.contains(QLatin1String("[  SKIPPED ]"));
    }
};

// Runs one test of this program again, as scenario `scenario`, with `environment` added to this
// process's environment, under `wrapper` (a command and its arguments) when given.
inline ChildResult runChild(const QString& test, const QString& scenario, const QProcessEnvironment& environment,
                            QStringList wrapper = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment);
    env.insert(QString::fromLatin1(childVariable), scenario);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // Child tests are disabled in the normal run.
    QStringList arguments = {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test};
    // VF_TEST_PLATFORM gives the platform with options (a screen of another size); the command
    // line wins over the test main's own choice.
    if (const QString platform = environment.value(QStringLiteral("VF_TEST_PLATFORM")); !platform.isEmpty())
        arguments << QStringLiteral("-platform") << platform;
    QString program = QCoreApplication::applicationFilePath();
    if (!wrapper.isEmpty()) {
        arguments = wrapper.mid(1) + QStringList {program} + arguments;
        program = wrapper.front();
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    withDefaultTerminationSignals(process);
    process.start(program, arguments);
    ChildResult result;
    result.finished = process.waitForFinished(120'000);
    if (!result.finished)
        process.kill();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// A session bus of the test's own, without the desktop's service folders, so no installed program
// (a file manager, a desktop portal) is started by it.
inline QString privateBusConfig(TempTree& tree)
{
    const std::string sockets = tree.folder("bus");
    return QString::fromStdString(tree.file(
        "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=" + sockets + "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n"));
}

// Runs `then` from the application's own loop once `holds` is true and what was queued by then
// has run (three turns), without a loop of its own: a quit the code under test asks for while
// the test waits must end the application's loop, as it would in the program. What never comes
// is caught by the child's own deadline on that loop.
inline void onceHolds(std::function<bool()> holds, std::function<void()> then)
{
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, holds = std::move(holds), then = std::move(then)] {
        if (!holds())
            return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(0, QCoreApplication::instance(), [then] {
            QTimer::singleShot(0, QCoreApplication::instance(), [then] { QTimer::singleShot(0, QCoreApplication::instance(), then); });
        });
    });
    poll->start();
}

} // namespace vf::test

// Declares a whole-program scenario that runs in a child process of its own, as a pair: the test
// Suite.Name runs this program again with private folders (privateFolders), and passes when the
// child test Suite##InChild.DISABLED_##Name, whose body follows the macro, ran and passed there.
#define VF_CHILD_TEST(Suite, Name)                                                                          \
    static void Suite##_##Name##_InChild();                                                                 \
    TEST(Suite, Name)                                                                                       \
    {                                                                                                       \
        ::vf::test::TempTree tree;                                                                          \
        const ::vf::test::ChildResult child = ::vf::test::runChild(                                         \
            QStringLiteral(#Suite "InChild.DISABLED_" #Name), QStringLiteral(#Name), ::vf::test::privateFolders(tree)); \
        EXPECT_TRUE(child.passed()) << child.output.toStdString();                                          \
    }                                                                                                       \
    TEST(Suite##InChild, DISABLED_##Name)                                                                   \
    {                                                                                                       \
        if (::vf::test::childScenario() != QLatin1String(#Name))                                            \
            GTEST_SKIP() << "runs in the child process of " #Suite "." #Name;                               \
        Suite##_##Name##_InChild();                                                                         \
    }                                                                                                       \
    static void Suite##_##Name##_InChild()

// The same for a parameterized suite, whose parameter's `name` is the scenario: the test
// Suite.Name runs the child test once per parameter, and the body that follows the macro gets
// the scenario as `scenario`. The suite is instantiated as any other.
#define VF_CHILD_TEST_P(Suite, Name)                                                                        \
    static void Suite##_##Name##_InChild(const QString& scenario);                                          \
    TEST_P(Suite, Name)                                                                                     \
    {                                                                                                       \
        ::vf::test::TempTree tree;                                                                          \
        const ::vf::test::ChildResult child =                                                               \
            ::vf::test::runChild(QStringLiteral(#Suite "InChild.DISABLED_" #Name),                          \
                                 QString::fromLatin1(GetParam().name), ::vf::test::privateFolders(tree));   \
        EXPECT_TRUE(child.passed()) << child.output.toStdString();                                          \
    }                                                                                                       \
    TEST(Suite##InChild, DISABLED_##Name)                                                                   \
    {                                                                                                       \
        if (::vf::test::childScenario().isEmpty())                                                          \
            GTEST_SKIP() << "runs in the child processes of " #Suite "." #Name;                             \
        Suite##_##Name##_InChild(::vf::test::childScenario());                                              \
    }                                                                                                       \
    static void Suite##_##Name##_InChild(const QString& scenario)
