/*
 * Builds the notice shown over a folder from what the caller's stores and lookups say about it,
 * keeping nothing between calls. One path asks in turn about containers, servers and archives and
 * stops at the first match; another weighs the trashes of several disks; the last wraps a message
 * made elsewhere. Each notice pairs its button label with an Action that, where one is needed,
 * carries the server, archive or folder to act on.
 */
#include "Window/FolderNotice.h"

#include "Platform/Plural.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace vf {

namespace {

// A free function has no class to supply a translation context, so it is named here; translations
// are looked up under that exact name. The comment tells equal source texts apart.
QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("FolderNotice", text, comment);
}

} // namespace

std::optional<FolderNotice> FolderNotice::over(const URL& folder, const ContainerCopyStore& containers,
                                               const RemoteCopyStore& servers, const ArchiveLookup& archives,
                                               const LostLookup& isLost)
{
    if (const std::optional<ContainerEngine> engine = containers.engineFolder(folder)) {
        return FolderNotice {QStringLiteral("shippingbox"),
                             tr("Containers on %1. Each opens as a read-only copy of its files.").arg(engine->name),
                             tr("Reload"), Action {Action::Reload {}}};
    }
    if (const std::optional<ContainerCopyStore::Copy> copy = containers.copy(folder)) {
        // Both names go into one arg call, which replaces the markers in a single pass, so a
        // container name that itself contains "%2" is shown as it is.
        return FolderNotice {
            QStringLiteral("shippingbox"),
            tr("Files in “%1” on %2: a read-only copy, read from the container as you browse.")
                .arg(copy->source.name, copy->source.engineName),
            tr("Reload"), Action {Action::Reload {}}};
    }
    if (const std::optional<RemoteCopyStore::ServerCopy> copy = servers.server(folder)) {
        // An empty lookup would throw when called, so it is tested first; without one, the
        // connection counts as not lost and the ordinary server notice follows.
        if (isLost && isLost(copy->server.id)) {
            return FolderNotice {QStringLiteral("exclamationmark.triangle"),
                                 tr("The connection to “%1” was lost.").arg(copy->server.name), tr("Reconnect"),
                                 Action {Action::Reconnect {copy->server}}};
        }
        const bool s3 = copy->server.kind == RemoteServer::Kind::s3;
        const QString service = s3 ? tr("bucket") : QStringLiteral("SFTP");
        return FolderNotice {
            s3 ? QStringLiteral("externaldrive.connected.to.line.below") : QStringLiteral("server.rack"),
            tr("On “%1” (%2), read from the server as you browse. Changes are made on the server.")
                .arg(copy->server.name, service),
            tr("Disconnect"), Action {Action::Disconnect {copy->server}}};
    }
    if (archives) {
        if (const std::optional<ArchiveCache::Containing> copy = archives(folder)) {
            return FolderNotice {
                QStringLiteral("archivebox"),
                tr("Inside “%1”, a read-only copy. Copy things out to keep them.")
                    .arg(QString::fromStdString(copy->archive.lastPathComponent())),
                tr("Extract All"), Action {Action::Extract {copy->archive}}};
        }
    }
    return std::nullopt;
}

std::optional<FolderNotice> FolderNotice::otherTrashes(const std::vector<Trash::Contents>& trashes, const URL& besides)
{
    // Both sides are standardized before they are compared, so another spelling of the shown
    // folder's path still leaves that trash out.
    const std::string shown = besides.lexicallyStandardized().path();
    // Points into the caller's vector, so the entries stay valid only during this call; the notice
    // copies what it needs.
    std::vector<const Trash::Contents*> kept;
    for (const Trash::Contents& trash : trashes) {
        if (trash.count >= 1 && trash.folder.lexicallyStandardized().path() != shown)
            kept.push_back(&trash);
    }
    if (kept.empty())
        return std::nullopt;
    QString text;
    // With Data (3 items) shown, USB (0) and Backup (12), only Backup is kept and the text gives
    // its 12 items; a second kept disk would switch to the list.
    if (kept.size() == 1) {
        // The count stays an argument of its own, so translations can vary with the number.
        const std::int64_t count = kept.front()->count;
        text = plural(count, tr("“%1” has %2 more item in its own Trash."),
                      tr("“%1” has %2 more items in its own Trash.", "plural"))
                   .arg(kept.front()->disk, QString::number(qint64(count)));
    } else {
        // The list writes its counts and separators by the default locale, so 1200 may get a group
        // separator here, while the single-disk text shows plain digits.
        const QLocale locale;
        QStringList disks;
        for (const Trash::Contents* trash : kept)
            disks << tr("“%1” (%2)").arg(trash->disk, locale.toString(qint64(trash->count)));
        text = tr("Other disks have items in their own Trash: %1.").arg(locale.createSeparatedList(disks));
    }
    // One button can lead to one trash only, so with several disks it takes the first kept, in the
    // order the caller passed them.
    return FolderNotice {QStringLiteral("externaldrive"), text, tr("Show “%1”").arg(kept.front()->disk),
                         Action {Action::Show {kept.front()->folder}}};
}

FolderNotice FolderNotice::copyProblem(const QString& message)
{
    return FolderNotice {QStringLiteral("exclamationmark.triangle"), message,
                         tr("Try Again", "Button: read a container's folder again"), Action {Action::TryAgain {}}};
}

} // namespace vf
