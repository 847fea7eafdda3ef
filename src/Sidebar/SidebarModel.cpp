/*
 * Presents sections and their rows to Qt views as a tree of two levels. An index holds no pointer,
 * only a number that tells its level and section, so the methods that make indexes and those that
 * read them have to agree on that coding. The numbers are positions in the section list, which is
 * why replacing the list goes through a model reset. Lookups from an object to its index scan the
 * lists and compare addresses, not titles or targets.
 */
#include "Sidebar/SidebarModel.h"

namespace vf {

// A section's index carries 0, a row's the number of its section plus 1.
void SidebarModel::setSections(std::vector<std::shared_ptr<SidebarSection>> sections)
{
    // The list may change only between these two calls. The reset makes persistent indexes
    // invalid, and old rows die here unless someone else shares them.
    beginResetModel();
    m_sections = std::move(sections);
    endResetModel();
}

SidebarSection* SidebarModel::section(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() != 0 || index.row() >= int(m_sections.size()))
        return nullptr;
    return m_sections[std::size_t(index.row())].get();
}

SidebarItem* SidebarModel::item(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == 0)
        return nullptr;
    // Undoes the plus 1: an id of 3 means a row of m_sections[2].
    const std::size_t sectionRow = std::size_t(index.internalId() - 1);
    if (sectionRow >= m_sections.size())
        return nullptr;
    const auto& items = m_sections[sectionRow]->items;
    return index.row() < int(items.size()) ? items[std::size_t(index.row())].get() : nullptr;
}

QModelIndex SidebarModel::indexOf(const SidebarSection* section) const
{
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (m_sections[i].get() == section)
            return createIndex(int(i), 0, quintptr(0));
    }
    return {};
}

QModelIndex SidebarModel::indexOf(const SidebarItem* item) const
{
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        const auto& items = m_sections[i]->items;
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (items[row].get() == item)
                return createIndex(int(row), 0, quintptr(i + 1));
        }
    }
    return {};
}

SidebarSection* SidebarModel::sectionOf(const SidebarItem* item) const
{
    for (const auto& section : m_sections) {
        for (const auto& row : section->items) {
            if (row.get() == item)
                return section.get();
        }
    }
    return nullptr;
}

void SidebarModel::itemChanged(const SidebarItem* item)
{
    // An item that is not in the model gives an invalid index, and no signal goes out.
    if (const QModelIndex index = indexOf(item); index.isValid())
        Q_EMIT dataChanged(index, index);
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < int(m_sections.size()) ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    // For a row as parent section() gives null, so the tree ends at the second level.
    const SidebarSection* owner = section(parent);
    if (!owner || row >= int(owner->items.size()))
        return {};
    // Under the section at row 2 the id is 3, which parent() turns back into row 2. Without the
    // plus 1, rows of the first section would look like sections.
    return createIndex(row, 0, quintptr(parent.row() + 1));
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.column() != 0)
        return 0;
    const SidebarSection* owner = section(parent);
    return owner ? int(owner->items.size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (const SidebarSection* owner = section(index)) {
        if (role == Qt::DisplayRole)
            return owner->title;
        if (role == IsSectionRole)
            return true;
        return {};
    }
    const SidebarItem* row = item(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->title;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return row->help ? QVariant(*row->help) : QVariant();
    case SymbolRole:
        return row->symbol;
    case TintRole:
        // An invalid value means no tint; SidebarCellView::paint() then takes its own icon colour
        // and the larger icon size.
        return row->tint ? QVariant(*row->tint) : QVariant();
    case IsSectionRole:
        return false;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (section(index))
        return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (item(index))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // The invalid index, which stands for the root, ends up here and still takes drops.
    return Qt::ItemIsDropEnabled;
}

} // namespace vf
