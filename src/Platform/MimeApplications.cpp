/*
 * Finds the installed programs that can open a content type and picks the default among them.
 * Environment turns the XDG variables into folders ordered by importance; forType() reads the
 * association lists and desktop entries found there and merges them in that order, and forFile()
 * first derives the type from a file's name and first bytes. application() and desktopID() look up
 * single entries by the same rules. Nothing is cached: each lookup reads the folders again.
 */
#include "Platform/MimeApplications.h"

#include "Platform/SmallFile.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <map>


namespace vf::MimeApplications {

namespace {

Q_LOGGING_CATEGORY(lcAssociations, "vellfiles.associations")

// Far above any real list of associations.
constexpr std::int64_t kLargestList = 1024 * 1024;

// One "mimeapps.list": desktop ids per content type in each of its three groups.
struct AssociationList {
    QHash<QString, QStringList> defaults;
    QHash<QString, QStringList> added;
    QHash<QString, QStringList> removed;
};

// Keeps the order, which ranks the programs. Empty parts are dropped: "a.desktop; ;b.desktop;"
// gives two ids.
QStringList ids(const QString& value)
{
    QStringList out;
    for (const QString& part : value.split(u';', Qt::SkipEmptyParts)) {
        const QString id = part.trimmed();
        if (!id.isEmpty())
            out << id;
    }
    return out;
}

std::optional<AssociationList> readList(const std::string& path)
{
    // Someone else's file: a link is followed, but a FIFO, a device or a huge file is not read.
    const auto bytes = SmallFile::read(path, kLargestList, SmallFile::Links::follow);
    if (!bytes) {
        // A missing list is the normal case and stays silent; other failures are logged. The
        // caller goes on without the list either way.
        if (bytes.error().reason != SmallFile::Failure::Reason::missing)
            qCWarning(lcAssociations) << "Skipped the associations in" << QString::fromStdString(path) << "("
                                      << bytes.error().description() << ")";
        return std::nullopt;
    }
    AssociationList list;
    // The group that the current line belongs to. It is null before the first header and inside
    // unknown groups, whose lines are then skipped.
    QHash<QString, QStringList>* group = nullptr;
    const QList<QByteArray> lines = bytes->split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            group = line == u"[Default Applications]"     ? &list.defaults
                    : line == u"[Added Associations]"     ? &list.added
                    : line == u"[Removed Associations]"   ? &list.removed
                                                          : nullptr;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!group || equals <= 0)
            continue;
        // A type repeated within a group extends its earlier ids instead of replacing them.
        const QString type = line.left(equals).trimmed();
        (*group)[type] += ids(line.mid(equals + 1));
    }
    return list;
}

QString environment(const char* name, const QString& fallback)
{
    // An unset variable reads as empty, which also leads to the fallback.
    const QString value = qEnvironmentVariable(name);
    // Relative values are invalid and ignored, as the base directory rules say.
    return value.startsWith(u'/') ? value : fallback;
}

QStringList environmentList(const char* name, const QStringList& fallback)
{
    // Relative parts are dropped one by one, and the fallback serves only when none is left:
    // "x:/etc/xdg" gives just /etc/xdg.
    QStringList out;
    for (const QString& part : qEnvironmentVariable(name).split(u':', Qt::SkipEmptyParts)) {
        if (part.startsWith(u'/'))
            out << part;
    }
    return out.isEmpty() ? fallback : out;
}

// The installed entries by desktop id: the first of an id in folder order counts, also when it
// is hidden (then the id is not installed).
struct Installed {
    // An empty value means that a file with this id exists but gave no entry.
    std::map<QString, std::optional<DesktopEntry>> byID;
    // The ids as they were found, by folder importance; the map is sorted by id and cannot tell.
    std::vector<QString> order;
};

Installed installed(const Environment& environment)
{
    Installed out;
    for (const std::string& folder : environment.applicationFolders()) {
        const QString root = QString::fromStdString(folder);
        QDirIterator files(root, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        std::vector<QString> found;
        while (files.hasNext())
            found.push_back(files.next());
        // The folder's listing order is no order: file order keeps the result stable.
        std::sort(found.begin(), found.end());
        for (const QString& path : found) {
            // Subfolders become part of the id: "sub/app.desktop" is "sub-app.desktop". Two files
            // can thus share an id, and the first one wins.
            QString id = QDir(root).relativeFilePath(path);
            id.replace(u'/', u'-');
            if (out.byID.contains(id))
                continue;
            // Stored even when reading fails, so that the id still covers those in less important
            // folders.
            std::optional<DesktopEntry> entry = DesktopEntry::read(path.toStdString());
            out.byID.emplace(id, std::move(entry));
            out.order.push_back(id);
        }
    }
    return out;
}

// Asked at lookup and not while collecting: a hidden entry dropped early would let one of the same
// id from a later folder show through.
bool usable(const std::optional<DesktopEntry>& entry, const Environment& environment)
{
    // A program that needs a terminal is offered too: it runs in the user's terminal.
    if (!entry || entry->hidden || !entry->showsIn(environment.desktops))
        return false;
    return entry->tryExec.isEmpty() || ApplicationLaunch::resolve(entry->tryExec.toStdString());
}

// Lists the names to look under, the closest first: the type's main name, its aliases, then its
// ancestors. A program for text/plain is therefore offered for derived types too, but after those
// for the type itself. An unknown type yields only itself.
QStringList typesOf(const QString& type)
{
    QMimeDatabase database;
    const QMimeType found = database.mimeTypeForName(type);
    QStringList types {found.isValid() ? found.name() : type};
    if (found.isValid()) {
        for (const QString& alias : found.aliases())
            types << alias;
        for (const QString& ancestor : found.allAncestors()) {
            if (!types.contains(ancestor))
                types << ancestor;
        }
    }
    // The name asked for goes right after the main name; the list already holds that one, so index
    // 1 is valid.
    if (!types.contains(type))
        types.insert(1, type);
    return types;
}

} // namespace

Environment Environment::current()
{
    const QString home = QDir::homePath();
    Environment out;
    out.configHome = environment("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    out.configDirs = environmentList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    out.dataHome = environment("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    out.dataDirs = environmentList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    for (const QString& desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        out.desktops << desktop;
    return out;
}

// The order of the result is the order of precedence in forType(). In each folder the desktop's
// own list comes before the general one: for GNOME, "gnome-mimeapps.list" and then
// "mimeapps.list".
std::vector<std::string> Environment::listFiles() const
{
    std::vector<std::string> files;
    const auto add = [&](const QString& folder) {
        for (const QString& desktop : desktops)
            files.push_back((folder + u'/' + desktop.toLower() + QStringLiteral("-mimeapps.list")).toStdString());
        files.push_back((folder + QStringLiteral("/mimeapps.list")).toStdString());
    };
    add(configHome);
    for (const QString& folder : configDirs)
        add(folder);
    add(dataHome + QStringLiteral("/applications"));
    for (const QString& folder : dataDirs)
        add(folder + QStringLiteral("/applications"));
    return files;
}

std::vector<std::string> Environment::applicationFolders() const
{
    // The user's folder comes first, so an entry there replaces a system one with the same id.
    std::vector<std::string> folders {(dataHome + QStringLiteral("/applications")).toStdString()};
    for (const QString& folder : dataDirs)
        folders.push_back((folder + QStringLiteral("/applications")).toStdString());
    return folders;
}

Choice forType(const QString& type, const Environment& environment)
{
    std::vector<AssociationList> lists;
    for (const std::string& path : environment.listFiles()) {
        if (std::optional<AssociationList> list = readList(path))
            lists.push_back(std::move(*list));
    }
    const Installed apps = installed(environment);
    const auto usableID = [&](const QString& id) {
        const auto found = apps.byID.find(id);
        return found != apps.byID.end() && usable(found->second, environment);
    };

    std::vector<QString> order;
    QSet<QString> seen;
    // Every id let in here has a readable, usable entry, which the dereferences at the end rely
    // on. An id found under several types keeps its first, best place.
    const auto add = [&](const QString& id) {
        if (!seen.contains(id) && usableID(id)) {
            seen.insert(id);
            order.push_back(id);
        }
    };
    const QStringList types = typesOf(type);
    for (const QString& kind : types) {
        // A removal hides the association in every less important place, the entries included.
        QSet<QString> removed;
        // The set of removals is per type: a program removed for one type can still come in
        // through an ancestor.
        for (const AssociationList& list : lists) {
            for (const QString& id : list.added.value(kind)) {
                if (!removed.contains(id))
                    add(id);
            }
            // Done after this list's additions, so it affects only the lists after it and the
            // entries. If the first list removes a and the second adds a and b, only b is added.
            for (const QString& id : list.removed.value(kind))
                removed.insert(id);
        }
        // Programs that merely declare the type in their entry follow those named by the lists.
        for (const QString& id : apps.order) {
            const std::optional<DesktopEntry>& entry = apps.byID.at(id);
            if (entry && entry->mimeTypes.contains(kind) && !removed.contains(id))
                add(id);
        }
    }

    // The type outranks the list: a default for the exact type in the last list beats one for an
    // ancestor in the first. Ids that are not usable are passed over and the search goes on.
    std::optional<QString> defaultID;
    for (const QString& kind : types) {
        for (const AssociationList& list : lists) {
            for (const QString& id : list.defaults.value(kind)) {
                if (usableID(id)) {
                    defaultID = id;
                    break;
                }
            }
            if (defaultID)
                break;
        }
        if (defaultID)
            break;
    }
    if (!defaultID && !order.empty())
        defaultID = order.front();

    Choice choice;
    choice.defaultID = defaultID;
    // A default may be named only in a list's defaults and be absent from `order`, so it is put
    // first by itself and skipped below.
    if (defaultID) {
        choice.applications.push_back({*defaultID, *apps.byID.at(*defaultID)});
    }
    for (const QString& id : order) {
        if (id != defaultID)
            choice.applications.push_back({id, *apps.byID.at(id)});
    }
    return choice;
}

Choice forFile(const std::string& path, const Environment& environment)
{
    // By name and first bytes, opened by the path's own bytes.
    QByteArray head;
    // If the start cannot be read, `head` stays empty and the name alone decides.
    if (auto start = SmallFile::prefix(path, 16 * 1024, SmallFile::Links::follow))
        head = std::move(start->bytes);
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const QMimeType type =
        QMimeDatabase().mimeTypeForFileNameAndData(QString::fromUtf8(name.data(), qsizetype(name.size())), head);
    return forType(type.name(), environment);
}

std::optional<Application> application(const QString& id, const Environment& environment)
{
    Installed apps = installed(environment);
    const auto found = apps.byID.find(id);
    if (found == apps.byID.end() || !usable(found->second, environment))
        return std::nullopt;
    // `apps` is a local copy, so the entry can be moved out; usable() has made sure that there is
    // one.
    return Application {id, std::move(*found->second)};
}

std::optional<QString> desktopID(const std::string& file, const Environment& environment)
{
    for (const std::string& folder : environment.applicationFolders()) {
        // The slash check keeps "/usr/share/applications2/x.desktop" from matching
        // "/usr/share/applications".
        if (file.size() <= folder.size() + 1 || file.compare(0, folder.size(), folder) != 0 || file[folder.size()] != '/')
            continue;
        QString id = QString::fromStdString(file.substr(folder.size() + 1));
        id.replace(u'/', u'-');
        const std::optional<Application> found = application(id, environment);
        // The id may belong to a file in a more important folder. Then this file is not the one in
        // effect, and no id is given for it.
        if (found && found->entry.file == file)
            return id;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vf::MimeApplications
