#pragma once

#include "Cloud/CloudStatus.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QPalette;

namespace vf {

// The small cloud-state symbol beside an item's name or on its picture. Local and downloaded
// items show nothing, so a hidden badge takes no room. Linux reports no cloud states, so every
// item's badge stays hidden there; the drawing is kept for the states a store may report.
class CloudBadge {
public:
    static constexpr double shownWidth = 18;
    static constexpr double height = 14;
    static constexpr int symbolSize = 12;

    // Nothing changes when the status is the same.
    void setStatus(std::optional<CloudStatus> status);
    std::optional<CloudStatus> status() const noexcept { return m_status; }
    // The status shown: none for local, downloaded and no status.
    std::optional<CloudStatus> shown() const noexcept { return m_shown; }
    bool isVisible() const noexcept { return m_shown.has_value(); }
    QString symbolName() const;
    // The tooltip and accessible label; empty while hidden.
    QString label() const;
    QSizeF intrinsicSize() const noexcept { return {isVisible() ? shownWidth : 0.0, height}; }

    // A rounded plate behind the symbol, for badges on pictures.
    bool drawsBacking = false;
    // The owning row or cell is selected: the symbol takes the selected text colour.
    bool emphasized = false;

    void paint(QPainter& painter, const QRectF& bounds, const QPalette& palette) const;

private:
    std::optional<CloudStatus> m_status;
    std::optional<CloudStatus> m_shown;
};

} // namespace vf
