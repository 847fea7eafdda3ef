#pragma once

#include "Dev/GitStatusBadge.h"
#include "GridView/GridMetrics.h"
#include "Tags/FinderTag.h"
#include "Views/CloudBadge.h"

#include <QList>

#include <QPixmap>
#include <QRectF>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

class QPainter;
class QPalette;

namespace vf {

struct GridItemState {
    bool selected = false;
    bool emphasized = false;   // the selection is drawn in the focused style
    bool dropTarget = false;
    bool dimmed = false;
    friend bool operator==(const GridItemState&, const GridItemState&) = default;
};

// Draws one cell of the icon grid in its own coordinates: the icon square, up to two centred name
// lines and the detail line. The lines are laid out again only when what they depend on changed.
class GridItemView {
public:
    GridMetrics metrics;
    QString name;
    std::optional<QString> detail;
    QPixmap image;
    // Characters (grapheme positions) of the name that matched the filter, drawn bold.
    QList<int> matches;
    // On the picture's top left corner; hidden when the item has no cloud state to show.
    CloudBadge cloud = [] {
        CloudBadge badge;
        badge.drawsBacking = true;
        return badge;
    }();
    // On the picture's top right corner, on a plate; none outside a work tree and for clean items.
    std::optional<GitBadge> git;
    // Drawn as dots before the last name line.
    std::vector<FinderTag> tags;
    bool isRenaming = false;
    static constexpr double tagDiameter = 8;

    void setWidth(double width);
    double width() const noexcept { return m_width; }
    void setState(GridItemState state);
    const GridItemState& state() const noexcept { return m_state; }

    QRectF iconSquare() const;
    QRectF imageFrame() const;
    // Where the inline rename field goes.
    QRectF nameAreaRect() const;
    double nameWidth() const;
    // The laid-out lines as shown (the second may carry an ellipsis).
    std::vector<QString> lines() const;

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds fadeDuration {220};
    // A picture that replaces a shown one fades in over it when animated.
    void setImage(QPixmap picture, bool animated, Clock::time_point now = Clock::now());
    // How far the fade has come, 0 to 1 (eased out); none when no fade runs.
    std::optional<double> fadeProgress(Clock::time_point now) const;
    QRectF cloudBadgeFrame() const;
    QRectF gitBadgeFrame() const;

    void paint(QPainter& painter, const QPalette& palette, Clock::time_point now = Clock::now()) const;

    // Moves a suggested line break (UTF-16 position) after the last space, "-" or "_" within reach,
    // else before the last ".", so that names break where a reader expects.
    static int friendlierBreak(const QString& text, int suggested);

private:
    void ensureLines() const;
    // The cloud badge on the picture's top left corner, the git badge on its top right.
    void paintBadges(QPainter& painter, const QPalette& palette) const;
    void drawLine(QPainter& painter, std::size_t line, const QRectF& rect, const QColor& text,
                  const QColor& match) const;

    double m_width = 0;
    GridItemState m_state;
    mutable QString m_linesKey;
    mutable std::vector<QString> m_lines;
    mutable std::vector<double> m_widths;
    // Where each line starts in the name; a line shown elided has none (no bold there).
    mutable std::vector<std::optional<int>> m_starts;
    QPixmap m_fadingFrom;
    std::optional<Clock::time_point> m_fadeStart;
};

} // namespace vf
