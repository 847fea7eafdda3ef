#pragma once

#include "Platform/DesktopEntry.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

// Which applications open a content type, and which one by default, as the freedesktop
// association rules say: the "mimeapps.list" files (the user's, the desktop's, the system's) and
// the MimeType lines of the application entries in the XDG data folders. Blocking: own threads.
namespace vf::MimeApplications {

// Where the rules look: the XDG folders and the current desktop names.
struct Environment {
    QString configHome;
    QStringList configDirs;
    QString dataHome;
    QStringList dataDirs;
    QStringList desktops;   // XDG_CURRENT_DESKTOP's parts

    // From the process's environment, with the XDG base-directory defaults.
    static Environment current();
    // The "mimeapps.list" files in the order they count, most important first.
    std::vector<std::string> listFiles() const;
    // The "applications" folders in the order they count.
    std::vector<std::string> applicationFolders() const;
};

// One application that can open the type.
struct Application {
    QString id;   // the desktop file id ("org.example.App.desktop")
    DesktopEntry entry;
};

struct Choice {
    // The default first, then the others in association order; no id twice.
    std::vector<Application> applications;
    // The default's id; none when nothing opens the type.
    std::optional<QString> defaultID;
};

// The applications for a content type and its parent types, those that run in a terminal too.
// Entries that are hidden, meant for other desktops, whose TryExec program is missing or whose
// Exec line is broken are left out.
Choice forType(const QString& type, const Environment& environment = Environment::current());
// The same for a file's content type (by its name, then its first bytes).
Choice forFile(const std::string& path, const Environment& environment = Environment::current());
// The application entry of the desktop file id, when installed and usable.
std::optional<Application> application(const QString& id, const Environment& environment = Environment::current());
// The desktop file id of an entry file that lies in an applications folder and is the entry that
// id resolves to; none for a file elsewhere or one shadowed by another of the same id.
std::optional<QString> desktopID(const std::string& file, const Environment& environment = Environment::current());

} // namespace vf::MimeApplications
