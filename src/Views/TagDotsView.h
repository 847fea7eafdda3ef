#pragma once

#include "Tags/FinderTag.h"

#include <QWidget>

#include <vector>

class QPainter;

namespace vf {

// A file's tags as small overlapping colour dots beside its name. At most the last three are
// drawn; the accessible text names them all.
class TagDotsView final : public QWidget {
    Q_OBJECT
public:
    explicit TagDotsView(QWidget* parent = nullptr);

    const std::vector<FinderTag>& tags() const noexcept { return m_tags; }
    void setTags(const std::vector<FinderTag>& tags);
    double diameter() const noexcept { return m_diameter; }
    void setDiameter(double diameter);

    // The size the dots take: one dot 11 × 11 at the default diameter, each further one (up to
    // three) 0.55 of a diameter wider.
    static QSizeF size(std::size_t count, double diameter);
    QSize sizeHint() const override;
    // Draws the tags with the top-left of their first dot's box at `origin`, as one group at
    // `alpha`: each dot cuts a one-point gap into the dot before it, so a dimmed group shows no
    // dot through another.
    static void draw(QPainter& painter, const std::vector<FinderTag>& tags, QPointF origin, double diameter, double alpha);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<FinderTag> m_tags;
    double m_diameter = 9;
};

} // namespace vf
