#pragma once

#include <QTreeView>

#include <functional>

namespace vf {

// The preview list: a tree of the listing with Name, Size, Kind and Date Modified. Return opens
// the selected item; a double click opens rather than expands. Main thread only.
class PreviewOutlineView final : public QTreeView {
    Q_OBJECT
public:
    // Base row heights by density 0, 1 and 2, for names of 13 points.
    static constexpr int rowHeights[3] {22, 26, 32};
    // The row height for a density (held within 0 to 2) and a name text size.
    static int rowHeight(qint64 density, double nameTextSize);

    explicit PreviewOutlineView(QWidget* parent = nullptr);

    void setRowHeight(int height);
    int rowHeight() const noexcept { return m_rowHeight; }

    std::function<void()> onOpen;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_rowHeight = rowHeights[1];
};

} // namespace vf
