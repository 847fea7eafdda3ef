#pragma once

#include "AI/SearchFilter.h"
#include "Index/IndexSearch.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vf::IndexSearch {

// Results by key, for the life of their owner. Holds at most 65: past 64 it is emptied whole
// before the next is stored. Any thread; the search runs outside the lock.
class ResultCache {
public:
    static constexpr std::size_t clearedPast = 64;

    Result value(const std::string& key, const IsCancelled& isCancelled, const std::function<Result()>& compute);
    std::size_t count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Result> m_results;
};

// One place to search: a store, optionally limited to a folder lying `depth` levels below the
// folder the user searches.
struct Source {
    std::shared_ptr<const IndexStore> store;
    std::optional<std::string> scopePath;
    int depth = 0;
    std::shared_ptr<ResultCache> cache;
};

struct Understood {
    std::vector<IndexHit> hits;
    std::int64_t total = 0;
    std::optional<SearchFilter> interpretation;
};

// A typed request over the sources: an English request runs a names pass (50 at most) and a
// reading pass side by side, names first; query-language text runs as it is. Blocks.
Understood understand(const QString& text, const std::vector<Source>& sources, int limit,
                      const IsCancelled& isCancelled = {}, const QDateTime& now = QDateTime::currentDateTime());

} // namespace vf::IndexSearch
