#pragma once

#include <QImage>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace vf {

// The cover pictures of e-books and comic archives for the thumbnail service: a first-in
// first-out queue of requests with at most two reads at a time. Main thread only.
class BookCoverThumbnails final {
public:
    static constexpr std::size_t concurrentReads = 2;
    // Reads the cover of the book at the path at about `pixels` on its longer side, away from the
    // main thread, and answers once on the main thread: the picture, or none when it failed.
    using Reader = std::function<void(const std::string& path, int pixels, std::function<void(std::optional<QImage>)> done)>;
    // Books whose format has no cover reader yet keep their icon.
    static Reader unavailableReader();
    // Whether the name is that of a book with a cover: epub and the comic archives.
    static bool hasCover(const std::string& path);

    explicit BookCoverThumbnails(Reader reader = unavailableReader());
    ~BookCoverThumbnails();
    BookCoverThumbnails(const BookCoverThumbnails&) = delete;
    BookCoverThumbnails& operator=(const BookCoverThumbnails&) = delete;

    // `completion` runs at most once: with the cover, or none after a failure; never once cancelled.
    void request(std::int64_t id, std::string path, int pixels, std::function<void(std::optional<QImage>)> completion);
    // A waiting request goes silently; a running one keeps its slot until its read returns.
    void cancel(std::int64_t id);

    std::size_t waitingCount() const noexcept { return m_waiting.size(); }
    std::size_t activeCount() const noexcept { return m_active.size(); }

private:
    struct Request {
        std::int64_t id = 0;
        std::string path;
        int pixels = 0;
        std::function<void(std::optional<QImage>)> completion;
    };
    struct Running {
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    void drain();

    Reader m_reader;
    std::deque<Request> m_waiting;
    std::unordered_multimap<std::int64_t, Running> m_active;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vf
