#pragma once

#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <optional>
#include <string>

namespace vf::test {

// While it lives, HOME and XDG_DATA_HOME point into the tree ("home", "home/.local/share"), so
// the home trash is a private one and never the user's. Set before any thread reads them.
class PrivateTrash {
public:
    explicit PrivateTrash(TempTree& tree)
        : m_root(tree.root()), m_home(tree.folder("home")), m_data(tree.folder("home/.local/share"))
    {
        save("HOME", m_oldHome);
        save("XDG_DATA_HOME", m_oldData);
        ::setenv("HOME", m_home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    }
    ~PrivateTrash()
    {
        // Reads started while it lived (a window's Trash icon) read these variables: changing
        // them under a running read is a race, so those reads end first.
        waitUntil([] { return OwnThread::liveThreads() == 0; }, std::chrono::seconds(10));
        restore("HOME", m_oldHome);
        restore("XDG_DATA_HOME", m_oldData);
    }
    PrivateTrash(const PrivateTrash&) = delete;
    PrivateTrash& operator=(const PrivateTrash&) = delete;

    const std::string& home() const noexcept { return m_home; }
    const std::string& dataHome() const noexcept { return m_data; }
    std::string trashRoot() const { return m_data + "/Trash"; }

    // Runs a tool with this home; its standard output, or nothing when it is missing or failed.
    std::optional<QString> run(const QString& program, const QStringList& arguments) const
    {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return std::nullopt;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(m_home));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(m_data));
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.insert("GIO_USE_VFS", "local");
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // trash-list's lines for items of the test's own tree. The tool lists the trash of every
    // mounted disk too, and those are not the test's.
    std::optional<QString> listedHere() const
    {
        const std::optional<QString> all = run(QStringLiteral("trash-list"), {});
        if (!all)
            return std::nullopt;
        const QString mine = QString::fromStdString(" " + m_root + "/");
        QString lines;
        for (const QString& line : all->split(u'\n', Qt::SkipEmptyParts)) {
            if (line.contains(mine))
                lines += line + u'\n';
        }
        return lines;
    }

private:
    static void save(const char* name, std::optional<std::string>& into)
    {
        if (const char* value = std::getenv(name))
            into = value;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::string m_root;
    std::string m_home;
    std::string m_data;
    std::optional<std::string> m_oldHome;
    std::optional<std::string> m_oldData;
};

} // namespace vf::test
