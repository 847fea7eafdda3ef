#include "Places/FolderNames.h"

#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

#include <map>
#include <optional>

namespace vf {

namespace {

// Bounds the map by starting over rather than evicting one by one.
constexpr std::size_t kMostNames = 5000;

QString lastComponentText(const std::string& path)
{
    return URL::fileURL(path).displayName();
}

// gvfs names the folder of a mounted share after its address ("smb-share:server=nas,share=docs",
// "sftp:host=box,user=ann", bytes beyond plain letters as %XX) inside its "gvfs" folder; the
// desktop calls that mount "docs on nas" or "ann on box", and so does the program.
std::optional<QString> gvfsMountName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash < 5 || path.compare(slash - 5, 5, "/gvfs") != 0)
        return std::nullopt;
    const std::string name = path.substr(slash + 1);
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    std::map<std::string, QString> fields;
    std::size_t at = colon + 1;
    while (at <= name.size()) {
        std::size_t comma = name.find(',', at);
        if (comma == std::string::npos)
            comma = name.size();
        const std::string field = name.substr(at, comma - at);
        const std::size_t equals = field.find('=');
        if (equals == std::string::npos || equals == 0)
            return std::nullopt;
        const QByteArray value = QByteArray::fromPercentEncoding(QByteArray::fromStdString(field.substr(equals + 1)));
        if (value.isEmpty())
            return std::nullopt;
        fields[field.substr(0, equals)] = displayString(value.toStdString());
        at = comma + 1;
    }
    const QString on = QCoreApplication::translate("FolderNames", "%1 on %2", "A mounted share: share on server");
    if (name.compare(0, colon, "smb-share") == 0 && fields.contains("share") && fields.contains("server"))
        return on.arg(fields["share"], fields["server"]);
    if (!fields.contains("host"))
        return std::nullopt;
    if (fields.contains("user"))
        return on.arg(fields["user"], fields["host"]);
    return fields["host"];
}

} // namespace

FolderNames::FolderNames(NotificationCenter& notifications, Read read, BatchedReads<QString>::DiskKey diskKey,
                         QObject* parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_reads(std::move(read),
              [self = QPointer<FolderNames>(this)](BatchedReads<QString>::Results names) {
                  if (self)
                      self->keep(std::move(names));
              },
              std::move(diskKey))
{
}

QString FolderNames::name(const URL& folder)
{
    assertMainThread();
    // A trash folder's own name is "files": it is shown as the Trash, as the sidebar calls it.
    if (Trash::isTrash(folder))
        return QCoreApplication::translate("FolderNames", "Trash");
    const std::string path = folder.path();
    if (auto found = m_names.find(path); found != m_names.end())
        return found->second;
    m_reads.request(path);
    return folder.displayName();
}

QCoro::Task<void> FolderNames::settled()
{
    return m_reads.settled();
}

FolderNames::Names FolderNames::read(std::vector<std::string> paths)
{
    // Linux keeps no separate display name for a folder: the shown name is the name on disk, with
    // bytes that are not UTF-8 shown escaped; a share mounted by gvfs is named as the desktop names it.
    Names names;
    for (auto& path : paths) {
        QString shown = gvfsMountName(path).value_or(lastComponentText(path));
        names.emplace(std::move(path), std::move(shown));
    }
    return names;
}

void FolderNames::keep(Names names)
{
    if (m_names.size() > kMostNames)
        m_names.clear();
    PathSet changed;
    for (auto& [path, name] : names) {
        if (name != lastComponentText(path))
            changed.insert(path);
        m_names.insert_or_assign(path, std::move(name));
    }
    if (!changed.empty())
        m_notifications.post(QLatin1String(namesRead), this, {{QStringLiteral("paths"), QVariant::fromValue(changed)}});
}

} // namespace vf
