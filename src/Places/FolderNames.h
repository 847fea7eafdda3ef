#pragma once

#include "Support/BatchedReads.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vf {

class NotificationCenter;
class URL;

// The main thread's store of folder display names. A name not yet known is answered at once with
// the folder's last path component; the display name is read in per-disk batches, and a batch that
// brings names the views do not show yet is announced.
class FolderNames final : public QObject {
    Q_OBJECT
public:
    static constexpr char namesRead[] = "VellFilesFolderNamesRead";
    // Value of "paths" in the notification: byte paths, so names that are not UTF-8 survive.
    using PathSet = std::set<std::string>;
    using Names = std::unordered_map<std::string, QString>;
    using Read = std::function<Names(std::vector<std::string>)>;

    static BatchedReads<QString>::DiskKey defaultDiskKey()
    {
        return [](std::string_view path) { return DiskOfPath::of(path); };
    }

    // Names read are posted on `notifications`.
    FolderNames(NotificationCenter& notifications, Read read, BatchedReads<QString>::DiskKey diskKey = defaultDiskKey(),
                QObject* parent = nullptr);

    NotificationCenter& notifications() const noexcept { return m_notifications; }

    QString name(const URL& folder);
    QCoro::Task<void> settled();

    // Runs on the calling thread (a batch's own thread). Every path gets an entry.
    static Names read(std::vector<std::string> paths);

private:
    NotificationCenter& m_notifications;
    void keep(Names names);

    Names m_names;
    BatchedReads<QString> m_reads;
};

} // namespace vf
