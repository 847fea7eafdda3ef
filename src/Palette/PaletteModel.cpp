/*
 * Holds the rows a pick list shows and answers the view's role queries from that copy.
 */
#include "Palette/PaletteModel.h"

namespace vf {

PaletteModel::PaletteModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void PaletteModel::setRows(std::vector<PaletteRanker::Row> rows)
{
    // A reset makes the view drop its selection and current index, so they have to be set again
    // afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int PaletteModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PaletteModel::data(const QModelIndex& index, int role) const
{
    // An index outside the current rows gets an empty value here, before it could reach into
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PaletteRanker::Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.item.title;
    case Qt::ToolTipRole:
        return row.item.subtitle.isEmpty() ? row.item.title : row.item.title + u'\n' + row.item.subtitle;
    case Qt::DecorationRole:
        return row.item.icon;
    case SubtitleRole:
        return row.item.subtitle;
    case AccessoryRole:
        return row.item.shortcut && !row.item.shortcut->isEmpty() ? *row.item.shortcut
                                                                  : PaletteItem::label(row.item.kind);
    case MatchesRole:
        // QList<int> is the type PaletteCell::paint() asks the variant for.
        return QVariant::fromValue(QList<int>(row.matches.begin(), row.matches.end()));
    default:
        return {};
    }
}

} // namespace vf
