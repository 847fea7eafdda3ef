/*
 * Turns picture members of the browsed archive into thumbnails. A request passes the eligibility
 * test and the cache, waits in m_waiting, and is started by drain() once m_active has a free slot;
 * run() then reads and decodes it and hands the result to ended(), which delivers it and drains
 * again. m_currentOf holds the request id an owner still wants, so a late result with another id
 * is dropped. When the source changes, waiting requests and cached images go and running reads are
 * cancelled.
 */
#include "Previewing/PreviewArchiveThumbnails.h"

#include "Archives/ArchiveReadError.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Prefs/BookFormat.h"
#include "Previewing/PreviewItem.h"
#include "Previews/ArchiveLister.h"
#include "Previews/PreviewPicture.h"
#include "Support/OwnThread.h"

#include <QFileInfo>

#include <optional>

namespace vf {

namespace {

bool isPicture(const QString& name)
{
    // suffix() takes what follows the last dot, so "scan.old.JPG" is looked up as "jpg".
    return BookFormat::images().contains(QFileInfo(name).suffix().toLower());
}

// Why a member is refused before anything is read; none when it may be asked for.
bool eligible(const PreviewItem& item)
{
    const PreviewItem::Member* member = item.member();
    if (!member || !member->node || member->node->isDirectory || member->path.empty())
        return false;
    // The limit is inclusive: 8,388,608 bytes pass, 8,388,609 do not, and a negative size is
    // refused.
    const std::int64_t size = member->node->size;
    return size >= 0 && size <= PreviewArchiveThumbnails::memberLimit && isPicture(member->path.back());
}

} // namespace

// m_self is a shared cell holding this object's address. Running coroutines keep only a weak
// reference to it, so on resuming they can tell whether the object still exists.
PreviewArchiveThumbnails::PreviewArchiveThumbnails(CurrentSource current, Read read)
    : m_current(std::move(current)), m_read(std::move(read)), m_self(std::make_shared<PreviewArchiveThumbnails*>(this))
{
}

PreviewArchiveThumbnails::~PreviewArchiveThumbnails()
{
    // Running reads are not waited for: they are told to stop, and the cleared cell makes run()
    // return without calling ended().
    cancelAll();
    *m_self = nullptr;
}

PreviewArchiveThumbnails::PreviewArchiveThumbnails(const std::shared_ptr<PreviewArchiveAccess>& access)
    : PreviewArchiveThumbnails(
          [weak = std::weak_ptr(access)]() -> Source {
              const std::shared_ptr<PreviewArchiveAccess> now = weak.lock();
              return now ? now->source() : nullptr;
          },
          through(access))
{
}

namespace {

QCoro::Task<QByteArray> memberBytes(std::weak_ptr<PreviewArchiveAccess> weak, QStringList path, CancelToken token)
{
    // The strong reference lives in the coroutine frame and keeps the access alive across the
    // co_await.
    const std::shared_ptr<PreviewArchiveAccess> access = weak.lock();
    if (!access)
        throw Cancelled();
    const PreviewArchiveLease::Path member(path.begin(), path.end());
    const PreviewArchiveAccess::Records records = co_await access->read(member, false, false, std::move(token));
    if (records.size() != 1 || !records.front().body)
        throw ArchiveReadError(ArchiveReadError::Code::unreadable);
    co_return *records.front().body;
}

} // namespace

PreviewArchiveThumbnails::Read PreviewArchiveThumbnails::through(std::weak_ptr<PreviewArchiveAccess> access)
{
    // The access reads its own current source: a request made against another one ends cancelled.
    return [access = std::move(access)](Source, QStringList path, CancelToken token) {
        return memberBytes(access, std::move(path), std::move(token));
    };
}

QString PreviewArchiveThumbnails::key(const QStringList& path, int pixels)
{
    // The size is part of the key: {"a", "b.png"} at 64 gives "a/b.png|64", apart from the same
    // member at 128.
    return path.join(QLatin1Char('/')) + QLatin1Char('|') + QString::number(pixels);
}

bool PreviewArchiveThumbnails::canRequest(const PreviewItem& item) const
{
    return eligible(item) && m_current && m_current();
}

void PreviewArchiveThumbnails::request(const void* owner, const PreviewItem& item, int pixels,
                                       std::function<void()> finished, std::function<void(const QImage&)> completion)
{
    // The owner's earlier request is dropped first, even if the new item turns out ineligible, and
    // its callbacks are not called.
    cancel(owner);
    const Source current = eligible(item) && m_current ? m_current() : nullptr;
    if (!current) {
        if (finished)
            finished();
        return;
    }
    if (current != m_source) {
        // Another archive: nothing of the last one is wanted any more.
        cancelAll();
        m_cache.removeAll();
        m_source = current;
    }
    QStringList path;
    for (const QString& name : item.member()->path)
        path << name;
    const QString cacheKey = key(path, pixels);
    // A hit calls its callbacks before request() returns and takes no slot.
    if (const std::optional<QImage> cached = m_cache.image(cacheKey)) {
        if (completion)
            completion(*cached);
        if (finished)
            finished();
        return;
    }
    const std::int64_t id = ++m_nextID;
    m_currentOf[owner] = id;
    m_waiting.push_back(Request {id, owner, path, pixels, cacheKey, current, std::move(finished), std::move(completion)});
    drain();
}

void PreviewArchiveThumbnails::drain()
{
    while (m_active.size() < taskLimit && !m_waiting.empty()) {
        Request next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The entry is made before run() starts because it counts against taskLimit and is what
        // cancel() reaches; ended() erases it.
        CancelSource& cancel = m_active[next.id];
        spawn(run(m_self, std::move(next), m_read, cancel.token()), "PreviewArchiveThumbnails");
    }
}

// Static, with its parameters taken by value, so the frame owns all it needs if the object is
// destroyed while the read is suspended.
QCoro::Task<void> PreviewArchiveThumbnails::run(std::weak_ptr<PreviewArchiveThumbnails*> self, Request request,
                                                Read read, CancelToken token)
{
    std::optional<QImage> picture;
    try {
        const QByteArray bytes = co_await read(request.source, request.path, token);
        // The size is checked again: the listing's figure may not be what was read.
        if (!token.isCancelled() && bytes.size() <= memberLimit) {
            const int pixels = request.pixels;
            // Captures copies only, as it runs on another thread; a decoding failure becomes
            // nullopt instead of an exception.
            auto decode = [bytes, pixels, token]() -> std::optional<QImage> {
                if (token.isCancelled())
                    return std::nullopt;
                try {
                    PreviewPicture decoded(bytes);
                    QImage image = decoded.thumbnail(pixels);
                    return image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image));
                } catch (...) {
                    return std::nullopt;
                }
            };
            picture = co_await OwnThread::run(std::move(decode));
        }
    } catch (...) {
        // A member that cannot be read keeps its icon; nothing is remembered, so it is asked again.
        picture.reset();
    }
    const std::shared_ptr<PreviewArchiveThumbnails*> alive = self.lock();
    if (!alive || !*alive)
        co_return;
    (*alive)->ended(request, picture, token.isCancelled());
}

void PreviewArchiveThumbnails::ended(const Request& request, const std::optional<QImage>& picture, bool cancelled)
{
    // The slot is freed even for a cancelled or replaced request; the callbacks depend on the
    // owner still waiting for this id.
    m_active.erase(request.id);
    const auto current = m_currentOf.find(request.owner);
    if (current != m_currentOf.end() && current->second == request.id) {
        m_currentOf.erase(current);
        if (picture && !cancelled && m_source == request.source) {
            // The cost is the pixel memory: 256 by 256 at 4 bytes a pixel is 1,024 * 256 =
            // 262,144, and 128 of those add up to cacheCost.
            m_cache.insert(*picture, request.key, std::int64_t(picture->bytesPerLine()) * picture->height());
            if (request.completion)
                request.completion(*picture);
        }
        if (request.finished)
            request.finished();
    }
    drain();
}

void PreviewArchiveThumbnails::cancel(const void* owner)
{
    const auto found = m_currentOf.find(owner);
    if (found == m_currentOf.end())
        return;
    const std::int64_t id = found->second;
    m_currentOf.erase(found);
    std::erase_if(m_waiting, [id](const Request& waiting) { return waiting.id == id; });
    // A running read keeps its slot until it ends; it delivers nothing now.
    if (const auto running = m_active.find(id); running != m_active.end())
        running->second.cancel();
}

void PreviewArchiveThumbnails::cancelAll()
{
    m_waiting.clear();
    m_currentOf.clear();
    // Active entries stay until ended() erases them; erasing them here would let drain() start new
    // reads while the old ones still run.
    for (auto& [id, source] : m_active)
        source.cancel();
}

} // namespace vf
