#pragma once

#include "Browser/KeyedEntry.h"
#include "Model/FileEntry.h"

#include <QCollator>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

// One row of a pane's outline. Its identity is the row's identity: a node is reused when the
// same item comes back in a later listing, so expansion and selection survive reloads. Main
// thread only.
class FileNode {
public:
    explicit FileNode(FileEntry entry) : entry(std::move(entry)) {}
    // A node with its name's collation key made away from the GUI thread.
    explicit FileNode(KeyedEntry keyed);

    FileEntry entry;
    std::weak_ptr<FileNode> parent;   // none for top-level nodes and group headers
    // None until the folder's children were read.
    std::optional<std::vector<std::shared_ptr<FileNode>>> children;
    // Positions in the displayed name matched by the filter in force.
    std::vector<int> matchIndices;
    std::optional<QString> groupTitle;    // only on the header of a result group
    std::optional<QString> groupDetail;

    bool isGroupHeader() const noexcept { return groupTitle.has_value(); }

    // The collation key of the entry's display name: the one the read made, else made on first
    // use, and made again once the display name changed.
    const QCollatorSortKey& nameKey() const;
    // Takes a read's entry and its key in place of the current entry.
    void update(KeyedEntry keyed);

private:
    mutable std::optional<QCollatorSortKey> m_nameKey;
    mutable QString m_keyedName;   // the display name the key was made for
};

using FileNodes = std::vector<std::shared_ptr<FileNode>>;

} // namespace vf
