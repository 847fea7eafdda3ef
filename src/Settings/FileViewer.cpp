#include "Settings/FileViewer.h"

#include "Platform/Error.h"
#include "Platform/MimeAppsList.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vf::FileViewer {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FileViewer", text);
}

BusName* g_busName = nullptr;

// The bus splits Exec= as a shell would: a path with spaces or quotes is single-quoted.
QString quotedForExec(const QString& path)
{
    const bool plain = std::all_of(path.begin(), path.end(), [](QChar c) {
        return c.isLetterOrNumber() || QStringLiteral("/._-+").contains(c);
    });
    if (plain)
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool isOurs(const QString& file)
{
    QFile activation(file);
    if (!activation.open(QIODevice::ReadOnly))
        return false;
    return activation.readLine().trimmed() == activationMark;
}

// Empty on success, else why not.
QString writeActivationFile(const QString& file, const QString& program)
{
    // Another program's file stays: the name then stays theirs to be started for.
    if (QFileInfo::exists(file) && !isOurs(file))
        return {};
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return tr("The folder of “%1” couldn’t be made.").arg(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    const QString text = QLatin1String(activationMark) + QStringLiteral("\n[D-BUS Service]\nName=")
        + QLatin1String(busName) + QStringLiteral("\nExec=") + quotedForExec(program) + QStringLiteral(" --file-manager-service\n");
    out.write(text.toUtf8());
    if (!out.commit())
        return out.errorString();
    return {};
}

QString removeActivationFile(const QString& file)
{
    if (!isOurs(file))
        return {};
    QFile activation(file);
    if (!activation.remove())
        return activation.errorString();
    return {};
}

} // namespace

void useBusName(BusName* name)
{
    g_busName = name;
}

void followChoice(bool isVellFiles)
{
    if (!g_busName)
        return;
    if (isVellFiles)
        g_busName->claim();
    else
        g_busName->release();
}

std::string activationFile(const Environment& environment)
{
    return (environment.dataHome + QStringLiteral("/dbus-1/services/") + QLatin1String(busName)
            + QStringLiteral(".service")).toStdString();
}

bool isVellFiles(const Environment& environment)
{
    return MimeApplications::forType(QString::fromLatin1(folderType), environment).defaultID
        == QString::fromLatin1(desktopID);
}

State state(const Environment& environment)
{
    State now;
    now.installed = MimeApplications::application(QString::fromLatin1(desktopID), environment).has_value();
    now.isVellFiles = isVellFiles(environment);
    if (!now.installed)
        now.problem = tr("Install VellFiles to make it the default file browser.");
    return now;
}

State setVellFiles(bool on, const Environment& environment, const QString& program)
{
    State before = state(environment);
    // Without our entry the desktop could not start us for a folder: nothing is claimed.
    if (on && !before.installed)
        return before;
    QString failure;
    try {
        if (on)
            MimeAppsList::putFirst(QString::fromLatin1(folderType), QString::fromLatin1(desktopID), environment);
        else
            MimeAppsList::remove(QString::fromLatin1(folderType), QString::fromLatin1(desktopID), environment);
    } catch (const Error& error) {
        failure = error.message();
    }
    State after = state(environment);
    const QString file = QString::fromStdString(activationFile(environment));
    const QString activationFailure = after.isVellFiles
        ? writeActivationFile(file, program.isEmpty() ? QCoreApplication::applicationFilePath() : program)
        : removeActivationFile(file);
    if (failure.isEmpty() && !activationFailure.isEmpty())
        failure = activationFailure;
    if (!failure.isEmpty())
        after.problem = tr("The default file browser couldn’t be changed: %1").arg(failure);
    else if (after.isVellFiles != on)
        after.problem = tr("Another setting of your desktop overrides this choice.");
    return after;
}

} // namespace vf::FileViewer
