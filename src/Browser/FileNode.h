#pragma once

#include "Model/FileEntry.h"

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

    FileEntry entry;
    std::weak_ptr<FileNode> parent;   // none for top-level nodes and group headers
    // None until the folder's children were loaded.
    std::optional<std::vector<std::shared_ptr<FileNode>>> children;
    // Positions in the displayed name matched by the filter in force.
    std::vector<int> matchIndices;
    std::optional<QString> groupTitle;    // only on the header of a result group
    std::optional<QString> groupDetail;

    bool isGroupHeader() const noexcept { return groupTitle.has_value(); }
};

using FileNodes = std::vector<std::shared_ptr<FileNode>>;

} // namespace vf
