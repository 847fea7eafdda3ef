/*
 * Feeds thumbnail requests to the shared service, a limited number at a time, and hands each
 * picture to the cell that asked. A request waits in m_pending until drain() moves it to m_active
 * and passes it on; when the service reports the end, the slot is freed and drain() runs again.
 * Callbacks hold weak pointers and check isActive(), so an answer to a replaced or cancelled
 * request, or to a destroyed queue, is dropped.
 */
#include "Previewing/PreviewThumbnails.h"

#include <algorithm>
#include <cmath>

namespace vf {

PreviewThumbnails::PreviewThumbnails(FileThumbnails& thumbnails)
    : m_thumbnails(thumbnails), m_self(std::make_shared<PreviewThumbnails*>(this))
{
}

PreviewThumbnails::~PreviewThumbnails()
{
    close();
    *m_self = nullptr;
}

void PreviewThumbnails::request(const FileEntry& entry, double size, double scale, const void* owner, Image image)
{
    if (m_closed)
        return;
    cancel(owner);
    if (!entry.isRegular())
        return;
    // Out of range input is bent, not refused: a size of 500 becomes 256, a NaN becomes 80, a
    // scale of 0 becomes 1.
    auto asked = std::make_shared<Request>(Request {entry, std::isfinite(size) ? std::clamp(size, 32.0, 256.0) : 80.0,
                                                    std::isfinite(scale) && scale > 0 ? std::min(scale, 4.0) : 1.0,
                                                    std::move(image), std::nullopt});
    m_pending.emplace_back(owner, std::move(asked));
    drain();
}

bool PreviewThumbnails::isActive(const void* owner, const std::shared_ptr<Request>& request) const
{
    const auto found = m_active.find(owner);
    return found != m_active.end() && found->second == request;
}

void PreviewThumbnails::drain()
{
    if (m_draining || m_closed)
        return;
    // The service may answer inside request(), and finished() then calls drain() again. The flag
    // makes that inner call return, and this loop picks up the freed slot.
    m_draining = true;
    while (m_active.size() < limit && !m_pending.empty()) {
        auto [owner, request] = std::move(m_pending.front());
        m_pending.pop_front();
        if (!request->entry.isRegular())
            continue;
        m_active[owner] = request;
        const std::weak_ptr<PreviewThumbnails*> weakSelf = m_self;
        const std::weak_ptr<Request> weakRequest = request;
        const auto completion = [weakSelf, weakRequest, owner](const QImage& picture) {
            const std::shared_ptr<PreviewThumbnails*> self = weakSelf.lock();
            const std::shared_ptr<Request> asked = weakRequest.lock();
            if (self && *self && asked && (*self)->isActive(owner, asked) && asked->image)
                asked->image(picture);
        };
        const auto finished = [weakSelf, weakRequest, owner] {
            const std::shared_ptr<PreviewThumbnails*> self = weakSelf.lock();
            const std::shared_ptr<Request> asked = weakRequest.lock();
            if (!self || !*self || !asked || !(*self)->isActive(owner, asked))
                return;
            PreviewThumbnails& queue = **self;
            queue.m_active.erase(owner);
            queue.drain();
        };
        std::optional<FileThumbnails::Ticket> ticket =
            m_thumbnails.request(request->entry, request->size, request->scale, finished, completion);
        // An answer at once already freed the slot; only a request still waiting keeps its ticket.
        if (isActive(owner, request))
            request->ticket = std::move(ticket);
    }
    m_draining = false;
}

void PreviewThumbnails::cancel(const void* owner)
{
    std::erase_if(m_pending, [owner](const auto& pair) { return pair.first == owner; });
    if (const auto found = m_active.find(owner); found != m_active.end()) {
        // Taken out of m_active before the service is told, so a callback during its cancel finds
        // the owner inactive. The copy keeps the ticket alive.
        const std::shared_ptr<Request> request = std::move(found->second);
        m_active.erase(found);
        m_thumbnails.cancel(request->ticket);
    }
    drain();
}

void PreviewThumbnails::cancelAll()
{
    m_pending.clear();
    auto active = std::exchange(m_active, {});
    for (auto& [owner, request] : active)
        m_thumbnails.cancel(request->ticket);
}

void PreviewThumbnails::close()
{
    m_closed = true;
    cancelAll();
}

} // namespace vf
