/*
 * Finds the name and icon for a path in two stages: `source` does the blocking file work, then
 * `draw` turns the icon names into an image. `FinderLooks` puts a cache in front: callers asking
 * for the same path share one read through `Shared`, and `run` stores the finished look before
 * answering them. The maps carry no lock, so they must stay on one thread.
 */
#include "Desktop/FinderLook.h"

#include "Platform/DesktopEntry.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

#include <sys/stat.h>

#include <vector>

namespace vf {

namespace {

constexpr int kSide = 32;

bool isDesktopFile(const std::string& path)
{
    constexpr std::string_view suffix = ".desktop";
    return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

FinderLook::Source FinderLook::source(const URL& url)
{
    Source source;
    source.name = url.displayName();
    const std::string path = url.path();
    if (isDesktopFile(path)) {
        // A hidden or unreadable entry falls through and is shown as an ordinary file of its type.
        if (std::optional<DesktopEntry> entry = DesktopEntry::read(path); entry && !entry->hidden)
            return FinderLook::source(*entry);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        source.iconNames << QStringLiteral("folder");
        return source;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromUtf8(path.data(), qsizetype(path.size())));
    source.iconNames << type.iconName() << type.genericIconName() << QStringLiteral("text-x-generic");
    return source;
}

FinderLook::Source FinderLook::source(const DesktopEntry& entry)
{
    Source source;
    source.name = entry.name;
    if (entry.icon.startsWith(u'/'))
        source.iconFile = entry.icon;
    else if (!entry.icon.isEmpty())
        source.iconNames << entry.icon;
    // Added after an image file as well, so an entry whose icon is “/opt/a.png” still gets a
    // picture if that file offers none.
    source.iconNames << QStringLiteral("application-x-executable");
    return source;
}

FinderLook FinderLook::draw(const Source& source)
{
    QIcon icon;
    if (!source.iconFile.isEmpty())
        icon = QIcon(source.iconFile);
    for (const QString& name : source.iconNames) {
        // A non-null `QIcon` may still have nothing to draw, for instance when its file is
        // missing, so the sizes are tested too. The last name's icon is covered by the null check
        // on `drawn`.
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            break;
        icon = QIcon::fromTheme(name);
    }
    std::optional<QImage> image;
    if (!icon.isNull()) {
        const QImage drawn = icon.pixmap(kSide, kSide).toImage();
        if (!drawn.isNull())
            image = drawn;
    }
    return FinderLook(source.name, std::move(image));
}

FinderLook::FinderLook(const URL& url) : FinderLook(draw(source(url))) {}

QCoro::Task<FinderLook> FinderLook::read(URL url)
{
    auto reading = [url] { return source(url); };
    const Source found = co_await OwnThread::run(std::move(reading));
    co_return draw(found);
}

// One read that several callers wait for.
struct FinderLooks::Shared {
    std::optional<FinderLook> value;
    std::vector<std::shared_ptr<OneShot<FinderLook>>> waiters;

    void answer(const FinderLook& look)
    {
        value = look;
        for (const auto& waiter : std::exchange(waiters, {}))
            waiter->answer(look);
    }
};

FinderLooks::FinderLooks(Read read) : m_read(std::move(read)) {}

// `m_alive` is the last member and so the first destroyed: a read that finishes afterwards finds
// its weak pointer empty and leaves the maps alone.
FinderLooks::~FinderLooks()
{
    *m_alive = false;
    for (auto& [key, reading] : m_reading)
        reading.cancel.cancel();
}

QCoro::Task<FinderLook> FinderLooks::look(URL url, CancelToken token)
{
    const std::string key = url.path();
    if (token.isCancelled())
        co_return FinderLook(displayString(url.lastPathComponent()), std::nullopt);
    if (const auto found = m_known.find(key); found != m_known.end())
        co_return FinderLook(found->second);   // a copy: the cache keeps its own
    std::shared_ptr<Shared> shared;
    if (const auto running = m_reading.find(key); running != m_reading.end()) {
        shared = running->second.shared;
    } else {
        shared = std::make_shared<Shared>();
        const QUuid id = QUuid::createUuid();
        // Registered before `spawn`, so that `run` finds the entry even if the read finishes at
        // once; otherwise the entry would stay behind after its read.
        m_reading[key] = Reading {id, shared, CancelSource()};
        spawn(run(m_alive, this, key, id, shared, m_read(url)), "FinderLooks.read");
    }
    co_return co_await wait(shared);
}

QCoro::Task<FinderLook> FinderLooks::wait(std::shared_ptr<Shared> shared)
{
    // No suspension lies between this test and `push_back`, so an answer cannot slip in between
    // and be missed.
    if (shared->value)
        co_return FinderLook(*shared->value);
    auto shot = std::make_shared<OneShot<FinderLook>>();
    shared->waiters.push_back(shot);
    co_return co_await OneShot<FinderLook>::wait(shot);
}

QCoro::Task<void> FinderLooks::run(std::weak_ptr<bool> alive, FinderLooks* self, std::string key, QUuid id,
                                   std::shared_ptr<Shared> shared, QCoro::Task<FinderLook> reading)
{
    const FinderLook look = co_await std::move(reading);
    // `self` may be used only after this check. The id matters when `keep` dropped a read and the
    // path was asked for again: the old read must not remove the newer one's entry.
    if (alive.lock()) {
        // A read replaced or dropped meanwhile changes nothing.
        if (const auto current = self->m_reading.find(key); current != self->m_reading.end() && current->second.id == id) {
            self->m_reading.erase(current);
            if (!self->m_wanted || self->m_wanted->contains(key))
                self->m_known.insert_or_assign(key, look);
        }
    }
    // Outside the check, so callers are answered even when the owner is gone.
    shared->answer(look);
}

// An empty list differs from never calling this: it leaves `m_wanted` set but empty, so no later
// look is kept, while an unset one keeps them all.
void FinderLooks::keep(const std::vector<URL>& only)
{
    std::set<std::string> wanted;
    for (const URL& url : only)
        wanted.insert(url.path());
    std::erase_if(m_known, [&wanted](const auto& item) { return !wanted.contains(item.first); });
    for (auto it = m_reading.begin(); it != m_reading.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        it->second.cancel.cancel();
        it = m_reading.erase(it);
    }
    m_wanted = std::move(wanted);
}

} // namespace vf
