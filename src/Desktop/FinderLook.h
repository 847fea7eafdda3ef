#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vf {

class DesktopEntry;

// How the desktop shows an application or a file: its display name and its icon drawn for a
// 32 × 32 rectangle. Value.
struct FinderLook {
    QString name;
    std::optional<QImage> icon;

    // What a look is made from, read away from the main thread: the name, and the icon as theme
    // names to try or an image file.
    struct Source {
        QString name;
        QStringList iconNames;
        QString iconFile;
    };
    // Blocking: an application entry's Name and Icon; for any other path its shown name and its
    // type's icon names.
    static Source source(const URL& url);
    // An application entry's Name and Icon, read already.
    static Source source(const DesktopEntry& entry);
    // Draws the icon of `source`; main thread (icons draw through pixmaps).
    static FinderLook draw(const Source& source);

    // The look of a path now: source and drawing in one. Main thread, blocking.
    explicit FinderLook(const URL& url);
    FinderLook(QString name, std::optional<QImage> icon) : name(std::move(name)), icon(std::move(icon)) {}
    // Reads the source on a thread of its own and draws it on the caller's thread.
    static QCoro::Task<FinderLook> read(URL url);
};

// Looks of paths kept for their owner, with at most one read per path at a time. Main thread.
class FinderLooks final {
public:
    using Read = std::function<QCoro::Task<FinderLook>(URL)>;

    explicit FinderLooks(Read read = &FinderLook::read);
    ~FinderLooks();
    FinderLooks(const FinderLooks&) = delete;
    FinderLooks& operator=(const FinderLooks&) = delete;

    // The look of the path: kept, or from the read under way, or from a new read. A cancelled
    // token gets the last path component and no icon at once, and nothing is kept.
    QCoro::Task<FinderLook> look(URL url, CancelToken token = {});
    // Keeps only these paths: other looks are dropped and their reads cancelled (their waiting
    // callers still get the value, which is not kept); later looks of other paths are not kept.
    void keep(const std::vector<URL>& only);

    // What is kept and read now, by path.
    const std::map<std::string, FinderLook>& known() const noexcept { return m_known; }
    std::size_t readsInProgress() const noexcept { return m_reading.size(); }

private:
    struct Shared;
    struct Reading {
        QUuid id;
        std::shared_ptr<Shared> shared;
        CancelSource cancel;
    };
    static QCoro::Task<void> run(std::weak_ptr<bool> alive, FinderLooks* self, std::string key, QUuid id,
                                 std::shared_ptr<Shared> shared, QCoro::Task<FinderLook> reading);
    static QCoro::Task<FinderLook> wait(std::shared_ptr<Shared> shared);

    Read m_read;
    std::map<std::string, FinderLook> m_known;
    std::map<std::string, Reading> m_reading;
    std::optional<std::set<std::string>> m_wanted;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vf
