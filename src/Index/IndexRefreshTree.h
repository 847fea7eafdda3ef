#pragma once

#include "Index/IndexRefresh.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vf {

// Refresh requests for many folders keyed by path: requests for one folder merge, each keeps the
// smallest event ID behind it, and a tree grown too large turns busy subtrees into one deep
// refresh of their top folder, so a storm of events costs memory per folder, not per event.
class IndexRefreshTree {
public:
    struct Entry {
        std::string path;
        IndexRefresh refresh = IndexRefresh::directory(false);
        std::uint64_t firstEventID = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Delivery {
        std::unordered_map<std::string, IndexRefresh> folders;
        std::unordered_map<std::string, std::uint64_t> folderEventIDs;
    };

    IndexRefreshTree();

    std::int64_t count() const noexcept { return m_count; }
    bool hasDeep() const noexcept { return m_hasDeep; }
    bool isEmpty() const noexcept { return m_count == 0; }
    std::optional<std::uint64_t> minEventID() const;

    void insert(std::string_view path, const IndexRefresh& refresh, std::uint64_t eventID = 0);
    void removeAll(bool keepingCapacity = false);

    std::unordered_map<std::string, IndexRefresh> folders() const;
    std::unordered_map<std::string, std::uint64_t> folderEventIDs() const;
    Delivery collectDelivery() const;
    std::vector<std::pair<std::string, IndexRefresh>> sortedWork() const;
    std::vector<Entry> sortedEntries() const;

    void collapse(const std::vector<std::string>& roots, std::int64_t limit);

private:
    struct Node {
        std::optional<IndexRefresh> refresh;
        std::uint64_t firstEventID = 0;
        bool isCollapsed = false;
        std::map<std::string, Node> children;
    };

    template<class Visit>
    static void walk(const Node& node, std::string& path, Visit& visit);
    // Turns the node into a deep request covering its whole subtree.
    void collapseNode(Node& node);
    // Deep requests within the roots absorb what lies below them.
    void absorbDeep(Node& node, const std::string& path, bool within, const std::set<std::string>& roots);

    Node m_root;
    std::int64_t m_count = 0;
    bool m_hasDeep = false;
};

} // namespace vf
