/*
 * Runs cover reads through the given reader in order of arrival. A request joins the waiting queue
 * and `drain` moves it to the active reads when a slot is free; the read's answer frees the slot,
 * calls the completion unless cancelled, and drains again.
 */
#include "Thumbnails/BookCoverThumbnails.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace vf {

BookCoverThumbnails::Reader BookCoverThumbnails::unavailableReader()
{
    return [](const std::string&, int, std::function<void(std::optional<QImage>)> done) { done(std::nullopt); };
}

bool BookCoverThumbnails::hasCover(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    // "/b/Vol.1.CBZ" gives "cbz" and counts; ".epub", with its only dot in front, has been turned
    // away above as a name without extension.
    std::string extension(name.substr(dot + 1));
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr std::array<std::string_view, 5> books {"epub", "cbz", "cbr", "cb7", "cbt"};
    return std::ranges::find(books, extension) != books.end();
}

BookCoverThumbnails::BookCoverThumbnails(Reader reader) : m_reader(std::move(reader))
{
}

BookCoverThumbnails::~BookCoverThumbnails()
{
    // Reads that end later find the queue gone and call nothing.
    *m_alive = false;
    for (auto& [id, running] : m_active)
        *running.cancelled = true;
}

void BookCoverThumbnails::request(std::int64_t id, std::string path, int pixels,
                                  std::function<void(std::optional<QImage>)> completion)
{
    m_waiting.push_back(Request {id, std::move(path), pixels, std::move(completion)});
    drain();
}

void BookCoverThumbnails::cancel(std::int64_t id)
{
    std::erase_if(m_waiting, [id](const Request& request) { return request.id == id; });
    // Two reads may run under one id; both are marked.
    const auto [first, last] = m_active.equal_range(id);
    for (auto it = first; it != last; ++it)
        *it->second.cancelled = true;
}

void BookCoverThumbnails::drain()
{
    while (m_active.size() < concurrentReads && !m_waiting.empty()) {
        Request next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The slot is taken before the reader is called: a reader that answers at once, as
        // `unavailableReader` does, erases it and enters `drain` again from within this call, so
        // `slot` is not used afterwards.
        const auto slot = m_active.emplace(next.id, Running {});
        std::shared_ptr<bool> cancelled = slot->second.cancelled;
        std::weak_ptr<bool> alive = m_alive;
        const std::int64_t id = next.id;
        m_reader(next.path, next.pixels,
                 [this, alive, cancelled, id, completion = std::move(next.completion)](std::optional<QImage> picture) {
                     if (alive.expired())
                         return;
                     const auto [from, to] = m_active.equal_range(id);
                     for (auto it = from; it != to; ++it) {
                         // The id may be shared, so the flag's address tells which slot is this
                         // read's.
                         if (it->second.cancelled == cancelled) {
                             m_active.erase(it);
                             break;
                         }
                     }
                     // The slot is free before the completion runs, so a request made from it can
                     // already fill it with the next read.
                     if (!*cancelled && completion)
                         completion(std::move(picture));
                     drain();
                 });
    }
}

} // namespace vf
