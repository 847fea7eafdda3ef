#include "Settings/FileViewer.h"

#include "Platform/Error.h"
#include "Platform/MimeAppsList.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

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

QStringList lines(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(u'\n');
}

QStringList dataFolders(const Environment& environment)
{
    return QStringList {environment.dataHome} + environment.dataDirs;
}

// The program an entry starts, found as xdg-mime finds it: the entry by its id (a "vendor-"
// prefix may be a subfolder), the first word of its Exec line looked up on PATH. Empty when
// either is missing, which makes xdg-mime pass over the entry.
QString programOf(const QString& id, const Environment& environment)
{
    for (const QString& folder : dataFolders(environment)) {
        const QString applications = folder + QStringLiteral("/applications");
        if (!QFileInfo(applications).isDir())
            continue;
        QString file;
        const qsizetype dash = id.lastIndexOf(u'-');
        if (dash > 0 && QFileInfo(applications + u'/' + id.left(dash) + u'/' + id.mid(dash + 1)).isReadable())
            file = applications + u'/' + id.left(dash) + u'/' + id.mid(dash + 1);
        if (file.isEmpty()) {
            QStringList candidates {applications + u'/' + id};
            for (const QString& sub : QDir(applications).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                candidates << applications + u'/' + sub + u'/' + id;
            for (const QString& candidate : candidates) {
                if (QFileInfo(candidate).isReadable()) {
                    file = candidate;
                    break;
                }
            }
        }
        if (file.isEmpty())
            continue;
        // The first existing entry decides, usable or not.
        for (const QString& line : lines(file)) {
            static const QRegularExpression exec(QStringLiteral("^Exec(\\[[^]=]*\\])?=(.*)$"));
            const QRegularExpressionMatch match = exec.match(line);
            if (!match.hasMatch())
                continue;
            const QString word = match.captured(2).trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
            return word.isEmpty() ? QString() : QStandardPaths::findExecutable(word);
        }
        return {};
    }
    return {};
}

// The first id of a list's [Default Applications] line for the type whose program is found.
std::optional<QString> listDefault(const QString& file, const QString& type, const Environment& environment)
{
    bool inDefaults = false;
    const QString prefix = type + u'=';
    for (const QString& line : lines(file)) {
        if (line.startsWith(QStringLiteral("[Default Applications]"))) {
            inDefaults = true;
        } else if (line.startsWith(u'[')) {
            inDefaults = false;
        } else if (inDefaults && line.startsWith(prefix)) {
            // Only the group's first line for the type counts.
            for (const QString& id : line.mid(prefix.size()).split(u';', Qt::SkipEmptyParts)) {
                if (!programOf(id.trimmed(), environment).isEmpty())
                    return id.trimmed();
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The default as `xdg-mime query default` reads it outside KDE: the mimeapps.list files
// (desktop-named ones first in each folder), then the defaults.list and mimeinfo.cache of the
// data folders, then the entry of highest InitialPreference that names the type. Unlike the
// association rules, an entry the desktop would hide is not passed over; this is what the
// desktop's "open folder" actually starts.
std::optional<QString> queriedDefault(const QString& type, const Environment& environment)
{
    QStringList folders = QStringList {environment.configHome} + environment.configDirs;
    for (const QString& folder : dataFolders(environment))
        folders << folder + QStringLiteral("/applications");
    for (const QString& folder : folders) {
        QStringList names;
        for (const QString& desktop : environment.desktops)
            names << desktop.toLower() + QStringLiteral("-mimeapps.list");
        names << QStringLiteral("mimeapps.list");
        for (const QString& name : names) {
            if (std::optional<QString> found = listDefault(folder + u'/' + name, type, environment))
                return found;
        }
    }
    const QString menuPrefix = qEnvironmentVariable("XDG_MENU_PREFIX");
    const QString prefix = type + u'=';
    for (const QString& folder : dataFolders(environment)) {
        for (const QString& menu : menuPrefix.isEmpty() ? QStringList {QString()} : QStringList {menuPrefix, QString()}) {
            for (const QString& name : {QStringLiteral("defaults.list"), QStringLiteral("mimeinfo.cache")}) {
                for (const QString& line : lines(folder + QStringLiteral("/applications/") + menu + name)) {
                    if (line.startsWith(prefix)) {
                        const QString id = line.mid(prefix.size()).section(u';', 0, 0).trimmed();
                        if (!id.isEmpty())
                            return id;
                    }
                }
            }
        }
    }
    std::optional<QString> best;
    int preference = -1;
    const std::function<void(const QString&)> search = [&](const QString& folder) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            const QStringList entry = lines(dir.filePath(name));
            if (!std::any_of(entry.begin(), entry.end(), [&](const QString& line) { return line.contains(type + u';'); }))
                continue;
            int own = 0;
            for (const QString& line : entry) {
                if (line.contains(QStringLiteral("InitialPreference=")))
                    own = line.section(u'=', 1, 1).trimmed().toInt();
            }
            if (own > preference) {
                preference = own;
                best = name;
            }
        }
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            search(dir.filePath(sub));
    };
    for (const QString& folder : dataFolders(environment))
        search(folder + QStringLiteral("/applications"));
    return best;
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
    return queriedDefault(QString::fromLatin1(folderType), environment) == QString::fromLatin1(desktopID);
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
