#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>

namespace vf {

// Decoded thumbnails under string keys, forgetting the least recently used when the total cost
// (bitmap bytes) or the count would pass its limit; emptied when the system is short of memory.
// Main thread only.
class ThumbnailCache {
public:
    ThumbnailCache(std::int64_t costLimit, std::int64_t countLimit, bool observesMemoryPressure);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // A hit becomes the most recently used.
    std::optional<QImage> image(const QString& key);
    void insert(const QImage& image, const QString& key, std::int64_t cost);
    void remove(const QString& key);
    void removeAll();

    std::int64_t cost() const noexcept { return m_cost; }
    std::size_t count() const noexcept { return m_entries.size(); }

private:
    struct Entry {
        QString key;
        QImage image;
        std::int64_t cost = 0;
    };
    using Order = std::list<Entry>;   // least recently used first

    void unlink(Order::iterator entry);

    std::int64_t m_costLimit;
    std::int64_t m_countLimit;
    Order m_order;
    std::unordered_map<QString, Order::iterator> m_entries;
    std::int64_t m_cost = 0;
    void* m_monitor = nullptr;        // the GIO memory monitor
    unsigned long m_handler = 0;
};

} // namespace vf
