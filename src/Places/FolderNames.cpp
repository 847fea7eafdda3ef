#include "Places/FolderNames.h"

#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

namespace vf {

namespace {

// Bounds the map by starting over rather than evicting one by one.
constexpr std::size_t kMostNames = 5000;

QString lastComponentText(const std::string& path)
{
    return URL::fileURL(path).displayName();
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
    // bytes that are not UTF-8 shown escaped.
    Names names;
    for (auto& path : paths) {
        QString shown = lastComponentText(path);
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
