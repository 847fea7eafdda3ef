#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vf {

// Lays its items out left to right in lines that wrap at its width, with `spacing` between
// neighbours and `lineSpacing` between lines; each item takes its size hint, cut to the width.
// Asks its layout for the height its width needs. Main thread.
class FlowView final : public QWidget {
    Q_OBJECT
public:
    FlowView(int spacing, int lineSpacing, QWidget* parent = nullptr);

    // Takes the item as a child, after the ones added before.
    void addItem(QWidget* item);
    std::vector<QWidget*> items() const;
    int spacing() const noexcept { return m_spacing; }
    int lineSpacing() const noexcept { return m_lineSpacing; }

    // Without a width yet the lines are those of a width of 10000.
    static constexpr int unknownWidth = 10000;
    int heightFor(int width) const;
    // Where each item goes at the width, in the order of `items()`.
    std::vector<QRect> frames(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    int m_spacing;
    int m_lineSpacing;
    int m_lastWidth = 0;
    std::vector<QPointer<QWidget>> m_items;
};

} // namespace vf
