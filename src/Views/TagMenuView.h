#pragma once

#include "Tags/FinderTag.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace vf {

// The row of the standard tags' colour circles in a context menu. A circle carries a check mark
// when every selected item has its tag; pointing at one enlarges it and names the action below;
// a click closes the menu and hands the tag to the owner.
class TagMenuView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 46;
    static constexpr double side = 16;

    // `applied` maps lower-case tag names to whether every selected item has that tag.
    TagMenuView(const std::map<QString, bool>& applied, std::function<void(const FinderTag&)> onPick,
                QWidget* parent = nullptr);

    const std::vector<FinderTag>& tags() const noexcept { return m_tags; }
    bool isApplied(std::size_t index) const { return m_applied.at(index); }
    std::optional<std::size_t> hovered() const noexcept { return m_hovered; }
    QString caption() const;
    // The circle's square, and the larger area a click picks it in (neighbours' areas touch).
    static QRectF circle(std::size_t index);
    static QRectF hitArea(std::size_t index);
    // The circle whose area holds the point; half-open, so a point on the far edges picks none.
    std::optional<std::size_t> index(QPointF point) const;
    QString actionTitle(std::size_t index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(std::optional<std::size_t> index);
    void pick(std::size_t index);

    std::vector<FinderTag> m_tags;
    std::vector<bool> m_applied;
    std::function<void(const FinderTag&)> m_onPick;
    QLabel* m_caption;
    std::optional<std::size_t> m_hovered;
};

// One circle as the accessibility tools see it: a button that picks its tag when pressed.
// The row takes the pointer; this element only answers to accessibility actions.
class TagCircleElement final : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

} // namespace vf
