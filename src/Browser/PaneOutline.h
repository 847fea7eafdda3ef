#pragma once

#include <QString>

#include <optional>

namespace vf {

class FileNode;

// A pane's outline view, as far as the pane model reads rows and changes columns. Main thread only.
class PaneOutline {
public:
    virtual ~PaneOutline() = default;
    // The row that shows the node, none when it is not shown.
    virtual std::optional<int> row(const FileNode& node) const = 0;
    // The width of the column, none when the outline has no such column (hidden or not).
    virtual std::optional<double> columnWidth(const QString& identifier) const = 0;
    virtual void setColumnWidth(const QString& identifier, double width) = 0;
    virtual void setColumnHidden(const QString& identifier, bool hidden) = 0;
};

} // namespace vf
