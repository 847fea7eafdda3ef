/*
 * Keeps the pictures in a list ordered by use, with a map from each key to its list node, so
 * lookup, renewal and eviction need no search through the list. The list, the map and the cost sum
 * change together. On request the cache also listens for the system's low-memory signal and then
 * drops everything.
 */
#include "Thumbnails/ThumbnailCache.h"

#include "Platform/ResumeContext.h"

#include <gio/gio.h>

#include <cstdlib>

namespace vf {

namespace {

void lowMemory(GMemoryMonitor*, GMemoryMonitorWarningLevel, gpointer cache)
{
    // GLib calls from its main context, which is the GUI thread's event loop under Qt.
    static_cast<ThumbnailCache*>(cache)->removeAll();
}

} // namespace

ThumbnailCache::ThumbnailCache(std::int64_t costLimit, std::int64_t countLimit, bool observesMemoryPressure)
    : m_costLimit(costLimit), m_countLimit(countLimit)
{
    if (costLimit < 0 || countLimit < 1)
        std::abort();
    if (!observesMemoryPressure)
        return;
    if (GMemoryMonitor* monitor = g_memory_monitor_dup_default()) {
        m_monitor = monitor;
        m_handler = g_signal_connect(monitor, "low-memory-warning", G_CALLBACK(lowMemory), this);
    }
}

ThumbnailCache::~ThumbnailCache()
{
    // The monitor is shared and can outlive the cache, whose plain pointer the handler holds.
    if (m_monitor) {
        g_signal_handler_disconnect(m_monitor, m_handler);
        g_object_unref(m_monitor);
    }
}

std::optional<QImage> ThumbnailCache::image(const QString& key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    // Splicing keeps the iterator in the map valid.
    m_order.splice(m_order.end(), m_order, found->second);
    return found->second->image;
}

void ThumbnailCache::unlink(Order::iterator entry)
{
    m_cost -= entry->cost;
    // The key lives in the list node, so the node goes last.
    m_entries.erase(entry->key);
    m_order.erase(entry);
}

void ThumbnailCache::insert(const QImage& image, const QString& key, std::int64_t cost)
{
    if (const auto found = m_entries.find(key); found != m_entries.end())
        unlink(found->second);
    cost = std::max<std::int64_t>(cost, 0);
    if (cost > m_costLimit)
        return;
    // With limit 100 and 80 held, a cost of 30 evicts until at most 70 remain.
    while (!m_order.empty() && (m_cost > m_costLimit - cost || std::int64_t(m_entries.size()) >= m_countLimit))
        unlink(m_order.begin());
    m_order.push_back(Entry {key, image, cost});
    m_entries.emplace(key, std::prev(m_order.end()));
    m_cost += cost;
}

void ThumbnailCache::remove(const QString& key)
{
    if (const auto found = m_entries.find(key); found != m_entries.end())
        unlink(found->second);
}

void ThumbnailCache::removeAll()
{
    m_order.clear();
    m_entries.clear();
    m_cost = 0;
}

} // namespace vf
