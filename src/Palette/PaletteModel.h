#pragma once

#include "Palette/PaletteRanker.h"

#include <QAbstractListModel>

#include <vector>

namespace vf {

// The rows a pick list shows, copied from its ranker when they change; the cell paints them.
class PaletteModel final : public QAbstractListModel {
public:
    enum Role {
        SubtitleRole = Qt::UserRole + 1,
        // The shortcut, or the kind's tag when there is none.
        AccessoryRole,
        // The title's highlighted positions (grapheme clusters), as a QList<int>.
        MatchesRole,
    };

    explicit PaletteModel(QObject* parent = nullptr);

    // Replaces every row (the list reloads).
    void setRows(std::vector<PaletteRanker::Row> rows);
    const std::vector<PaletteRanker::Row>& rows() const noexcept { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<PaletteRanker::Row> m_rows;
};

} // namespace vf
