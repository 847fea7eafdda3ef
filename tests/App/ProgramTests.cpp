#include "App/FirstListingReport.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace vf {
namespace {

// The real program, started in a temporary home with an empty configuration on the offscreen
// platform, asked to report its first listing.
class RunningProgram {
public:
    explicit RunningProgram(QStringList wrapper = {})
    {
        m_tree.file("home/a.txt", "a");
        m_tree.folder("home/Documents");
        m_tree.folder("config");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QString::fromStdString(m_tree.path("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(m_tree.path("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(m_tree.path("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(m_tree.path("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QString::fromLatin1(FirstListingReport::variable), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QString program = QStringLiteral(VELLFILES_PROGRAM);
        QStringList arguments;
        if (!wrapper.isEmpty()) {
            arguments = wrapper.mid(1) + QStringList {program};
            program = wrapper.front();
        }
        m_process.start(program, arguments);
    }

    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }

    // The program's first line once its first window shows the home folder.
    QString waitForFirstListing()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60'000))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    QProcess& process() { return m_process; }

    // The program's settings as its file holds them.
    QJsonObject storedSettings() const
    {
        QFile file(QString::fromStdString(m_tree.path("config/VellFiles/dev.vellfiles.VellFiles.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

private:
    test::TempTree m_tree;
    QProcess m_process;
};

TEST(Program, ShowsTheHomeFolderAtFirstLaunch)
{
    RunningProgram program;
    EXPECT_EQ(program.waitForFirstListing(), QStringLiteral("first listing shown: 2 items"));
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, EndsTheProgramNormally)
{
    RunningProgram program;
    ASSERT_FALSE(program.waitForFirstListing().isEmpty());
    ASSERT_EQ(::kill(static_cast<pid_t>(program.process().processId()), GetParam().signalNumber), 0);
    ASSERT_TRUE(program.process().waitForFinished(60'000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    // The folder the window landed in is on disk, even if the writer had not got to it yet.
    const QString last = program.storedSettings().value(QLatin1String("lastLocation")).toObject()
                             .value(QLatin1String("string")).toString();
    EXPECT_TRUE(last.endsWith(QLatin1String("/home"))) << last.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         ::testing::Values(SignalCase {"SIGTERM", SIGTERM}, SignalCase {"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// "Max open files" of a process's limits, as soft and hard.
std::optional<std::pair<QString, QString>> openFilesLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("Max open files\\s+(\\S+)\\s+(\\S+)\\s+files"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(limits.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair {match.captured(1), match.captured(2)};
}

TEST(Program, RaisesTheOpenFilesLimitAtLaunch)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    // prlimit sets the limits and then becomes the program: same process.
    RunningProgram program({prlimit, QStringLiteral("--nofile=256:4096"), QStringLiteral("--")});
    ASSERT_FALSE(program.waitForFirstListing().isEmpty());
    const auto limits = openFilesLimits(program.process().processId());
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->first, QStringLiteral("4096"));
    EXPECT_EQ(limits->second, QStringLiteral("4096"));
}

} // namespace
} // namespace vf
