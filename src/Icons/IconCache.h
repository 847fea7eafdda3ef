#pragma once

#include "Icons/ContainerIconMark.h"
#include "Model/KnownDocument.h"
#include "Platform/Cancel.h"
#include "Support/BatchedReads.h"

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMimeType>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vf {

class NotificationCenter;

// The process-wide cache of the icons drawn for files, folders and content types. An item gets its
// type's icon at once; its own icon is read later in per-disk batches, and "VellFilesIconsLoaded"
// names the paths whose shown icon changed. Main thread only.
class IconCache final : public QObject {
    Q_OBJECT
public:
    static constexpr char iconsLoaded[] = "VellFilesIconsLoaded";
    // Value of "paths" in the notification: byte paths, so names that are not UTF-8 survive.
    using PathSet = std::set<std::string>;

    // An icon the system provides for a file: theme icon names tried in order, or an image read
    // from the file an entry names.
    struct MadeElsewhere {
        QStringList names;
        QImage image;
    };
    // What reading one path found: a kind the cache draws itself, or the system's icon.
    using Found = std::variant<KnownDocument::Kind, MadeElsewhere>;
    using Results = BatchedReads<Found>::Results;
    using Read = std::function<Results(std::vector<std::string>)>;

    // Tests make their own with a read they can watch.
    static BatchedReads<Found>::DiskKey defaultDiskKey()
    {
        return [](std::string_view path) { return DiskOfPath::of(path); };
    }

    // Icons read are posted on `notifications`.
    explicit IconCache(NotificationCenter& notifications, Read read = &IconCache::read,
                       BatchedReads<Found>::DiskKey diskKey = defaultDiskKey(), QObject* parent = nullptr);

    // Never waits: a path not read yet shows its type's icon.
    QIcon icon(const std::string& path, bool folder, bool link = false, std::optional<QMimeType> type = std::nullopt);
    QIcon icon(const QMimeType& type);
    QIcon documentIcon(const KnownDocument::Kind& kind);
    QIcon markedIcon(const QString& symbol, ContainerIconMark mark);

    // Read now, bypassing batches and cache; none when the token was cancelled.
    QCoro::Task<std::optional<QIcon>> currentIcon(std::string path, CancelToken token = {});
    QCoro::Task<std::optional<std::unordered_map<std::string, QIcon>>> currentIcons(std::vector<std::string> paths,
                                                                                    CancelToken token = {});
    // One icon standing for all the files together.
    QCoro::Task<std::optional<QIcon>> togetherIcon(std::vector<std::string> paths, CancelToken token = {});
    // Returns when no batched read is collecting or running.
    QCoro::Task<void> loaded();

    // Blocking, on own threads: the own icons of the paths, with and without fingerprints.
    static Results read(std::vector<std::string> paths);
    static Results current(std::vector<std::string> paths);
    // The custom-icon flag of the item's Finder information, not following a final link.
    static bool hasCustomIcon(const std::string& path);
    // The icon drawn at 32 × 32 in premultiplied RGBA: 4096 bytes; none for an icon with no image.
    static std::optional<QByteArray> pixels(const QIcon& icon);

private:
    QMimeType kind(const std::string& path, bool folder) const;
    QIcon image(const MadeElsewhere& made) const;
    QIcon imageOf(const Found& found);
    void keep(Results results);

    QHash<QString, QIcon> m_byType;
    QCache<QByteArray, QIcon> m_byPath;
    QHash<QString, QIcon> m_drawn;
    QHash<QString, QIcon> m_markedIcons;
    std::unordered_map<std::string, QMimeType> m_shownKinds;
    QHash<QString, QByteArray> m_kindPixels;
    NotificationCenter& m_notifications;
    BatchedReads<Found> m_reads;
};

} // namespace vf
