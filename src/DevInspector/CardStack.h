#pragma once

#include <QWidget>

class QVBoxLayout;

namespace vf {

// A card's content: views one under the other, 6 apart unless a view asks for another gap
// after it; a gap after the last view adds nothing. Main thread.
class CardStack final : public QWidget {
    Q_OBJECT
public:
    explicit CardStack(QWidget* parent = nullptr);

    // Spans the width unless `ownWidth`, then keeps its own width at the leading edge.
    void add(QWidget* view, bool ownWidth = false);
    // The gap after the view added last.
    void setSpacingAfterLast(int gap);
    // Removes and deletes every view.
    void clear();
    std::vector<QWidget*> views() const;
    bool isEmpty() const noexcept { return m_count == 0; }

    static constexpr int defaultSpacing = 6;

private:
    QVBoxLayout* m_layout;
    int m_count = 0;
    int m_pendingGap = defaultSpacing;
};

// The view moved in from the leading edge by `distance`, never past the trailing edge.
QWidget* inset(QWidget* view, int distance);

} // namespace vf
