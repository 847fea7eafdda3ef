#pragma once

#include "Model/FileEntry.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vf {

class ArchiveNode;

// One node of the preview panel's tree: an item on disk or an entry inside an archive. Items are
// told apart by identity, never by content: two items for one path are two nodes, and every map
// or set of items is keyed by the item's address. Main thread only.
class PreviewItem {
public:
    // An entry inside an archive: its node (kept alive by the listing's root) and the names from
    // the archive's root down to it, its own name last.
    struct Member {
        std::shared_ptr<const ArchiveNode> root;
        const ArchiveNode* node = nullptr;
        std::vector<QString> path;
    };
    using Source = std::variant<FileEntry, Member>;
    using List = std::vector<std::shared_ptr<PreviewItem>>;

    PreviewItem(Source source, const std::shared_ptr<PreviewItem>& parent);

    // Replaced only by fetched().
    Source source;
    // The node one level up; empty on the root level. Children never own their parent.
    std::weak_ptr<PreviewItem> parent;
    // Absent until the folder was listed, then set once and kept (collapsing keeps it).
    std::optional<List> children;
    // The place of a root item in a browsed notebook's table of contents.
    std::optional<std::int64_t> notebookPosition;

    const FileEntry* entry() const noexcept { return std::get_if<FileEntry>(&source); }
    const Member* member() const noexcept { return std::get_if<Member>(&source); }

    // Shown, filtered and sorted by.
    QString name() const;
    // Folders come first, expand in the list and are read by the session; a link never counts.
    bool isFolder() const;
    std::optional<std::int64_t> size() const;
    std::optional<FileEntry::Date> modified() const;
    QString kind() const;

    // The fetched copy of a placeholder replaces the entry, only for a file item of exactly
    // that path (compared by bytes).
    void fetched(const FileEntry& entry);
    // For a member, one new item per child of its node, in the node's order; nothing for a file.
    std::optional<List> archiveChildren(const std::shared_ptr<PreviewItem>& self) const;

    // The collation key of name(), made once: sorting compares bytes, not texts. The session
    // makes the keys of listed items away from the main thread.
    const std::string& nameKey() const;
    void setNameKey(std::string key) { m_nameKey = std::move(key); }
    // name() as the filter compares it (case and marks folded), made once.
    const QString& filterName() const;
    void setFilterName(QString name) { m_filterName = std::move(name); }

private:
    mutable std::optional<std::string> m_nameKey;
    mutable std::optional<QString> m_filterName;
};

} // namespace vf
