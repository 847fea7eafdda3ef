/*
 * Presents a listing's visible items to a Qt tree view, with each valid index carrying a raw
 * pointer to its item. Going down, a parent index gives an item, the listing gives that item's
 * children and the row picks one. Going up, the item's parent is found in a table of rows that the
 * first lookup after a reset fills. The items and their order belong to the listing, so reload()
 * must follow a rebuild before any older index is used again.
 */
#include "PreviewingView/PreviewOutlineModel.h"

#include "Support/FileTime.h"
#include "Support/Format.h"

#include <QDateTime>

#include <algorithm>

namespace vf {

PreviewOutlineModel::PreviewOutlineModel(const PreviewListing& listing, IconOf iconOf, QObject* parent)
    : QAbstractItemModel(parent)
    , m_listing(listing)
    , m_iconOf(std::move(iconOf))
{
}

QString PreviewOutlineModel::identifier(int column)
{
    switch (column) {
    case size: return QStringLiteral("previewSize");
    case kind: return QStringLiteral("previewKind");
    case date: return QStringLiteral("previewDate");
    default: return QStringLiteral("previewName");
    }
}

// Falls back to the name for any other column, as identifier() does, so a new column needs a case
// in both.
PreviewListing::Key PreviewOutlineModel::key(int column)
{
    switch (column) {
    case size: return PreviewListing::Key::size;
    case kind: return PreviewListing::Key::kind;
    case date: return PreviewListing::Key::modified;
    default: return PreviewListing::Key::name;
    }
}

void PreviewOutlineModel::reload()
{
    // The table's keys are raw pointers to items that a rebuilt listing may have freed, so they
    // are dropped within the reset. The next indexOf() fills the table again.
    beginResetModel();
    m_rows.clear();
    m_rowsIndexed = false;
    endResetModel();
}

// Numbers the roots, then the children of each visible node that has been read. Rows count from 0
// under each parent: a folder's third child is stored as 2, whatever is listed above it.
void PreviewOutlineModel::indexRows() const
{
    m_rowsIndexed = true;
    const auto add = [this](const PreviewItem::List& rows) {
        for (std::size_t row = 0; row < rows.size(); ++row)
            m_rows.emplace(rows[row].get(), int(row));
    };
    add(m_listing.roots());
    for (const std::shared_ptr<PreviewItem>& node : m_listing.nodes()) {
        if (node->children && m_listing.isVisible(node.get()))
            add(m_listing.children(node.get()));
    }
}

PreviewItem* PreviewOutlineModel::item(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<PreviewItem*>(index.internalPointer()) : nullptr;
}

QModelIndex PreviewOutlineModel::indexOf(const PreviewItem* item, int column) const
{
    if (!item || !m_listing.isVisible(item))
        return {};
    if (!m_rowsIndexed)
        indexRows();
    const auto found = m_rows.find(item);
    if (found == m_rows.end())
        return {};
    return createIndex(found->second, column, const_cast<PreviewItem*>(item));
}

QModelIndex PreviewOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    // Children hang under column 0 alone, the convention of Qt's tree models; rowCount() and
    // hasChildren() keep the same rule.
    if (column < 0 || column >= columns || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    // An invalid parent becomes a null item here, which asks the listing for the top level.
    const PreviewItem::List& rows = rowsOf(item(parent));
    if (std::size_t(row) >= rows.size())
        return {};
    return createIndex(row, column, rows[std::size_t(row)].get());
}

QModelIndex PreviewOutlineModel::parent(const QModelIndex& child) const
{
    const PreviewItem* shown = item(child);
    if (!shown)
        return {};
    // An item without a living parent yields the invalid index, which Qt reads as the top level.
    // Otherwise the answer is in column 0, the column that index() accepts as a parent.
    const std::shared_ptr<PreviewItem> parent = shown->parent.lock();
    return parent ? indexOf(parent.get()) : QModelIndex();
}

int PreviewOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(rowsOf(item(parent)).size());
}

int PreviewOutlineModel::columnCount(const QModelIndex&) const
{
    return Column::columns;
}

bool PreviewOutlineModel::hasChildren(const QModelIndex& parent) const
{
    const PreviewItem* shown = item(parent);
    if (!parent.isValid())
        return !m_listing.roots().empty();
    if (parent.column() != 0 || !shown || !shown->isFolder())
        return false;
    // A folder not read yet shows its disclosure, so that opening it reads it.
    return !shown->children || !rowsOf(shown).empty();
}

QVariant PreviewOutlineModel::data(const QModelIndex& index, int role) const
{
    const PreviewItem* shown = item(index);
    if (!shown)
        return {};
    if (role == Qt::TextAlignmentRole)
        return index.column() == size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == dimmedRole) {
        const FileEntry* file = shown->entry();
        return file && file->isHidden();
    }
    if (role == Qt::DecorationRole) {
        if (index.column() != name || !m_iconOf)
            return {};
        return m_iconOf(*shown);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case name: return shown->name();
    case size: {
        // A folder shows the dash whatever size it reports, and so does a file of unknown size. A
        // file of 0 bytes has a size and is formatted as such.
        const std::optional<std::int64_t> bytes = shown->isFolder() ? std::nullopt : shown->size();
        return bytes ? Format::bytes(*bytes) : QStringLiteral("—");
    }
    case kind: return shown->kind();
    case date: {
        const std::optional<FileEntry::Date> modified = shown->modified();
        return Format::date(modified ? std::optional(dateTime(*modified)) : std::nullopt);
    }
    default: return {};
    }
}

QVariant PreviewOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case name: return tr("Name");
        case size: return tr("Size");
        case kind: return tr("Kind");
        // The section was held to 0 to 3 above, so this is the date column.
        default: return tr("Date Modified");
        }
    }
    // Size and date sort largest and newest first at the first click.
    if (role == Qt::InitialSortOrderRole)
        return section == size || section == date ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (role == Qt::TextAlignmentRole && section == size)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags PreviewOutlineModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

} // namespace vf
