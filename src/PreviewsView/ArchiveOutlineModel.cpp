/*
 * Presents a tree of archive nodes to Qt's item views without copying it. Each valid index carries
 * its node's raw pointer, so a view's question goes from the index to the node and on to its
 * children or parent, while the shared root keeps the tree alive. The root has the invalid index
 * and is not a row itself. setRoot swaps the tree within a model reset, which tells views to drop
 * indexes pointing into the old one.
 */
#include "PreviewsView/ArchiveOutlineModel.h"

#include "PreviewsView/FallbackPreview.h"
#include "Support/Format.h"

#include <QApplication>
#include <QFont>
#include <QStyle>

namespace vf {

namespace {

// The theme's icon for the node's type, or the style's plain file or folder icon without one.
QIcon icon(const ArchiveNode& node)
{
    const QIcon themed = typeIcon(node.contentType());
    if (!themed.isNull())
        return themed;
    return QApplication::style()->standardIcon(node.isDirectory ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

} // namespace

// Starts with an empty folder as the root, as setRoot also does for null, so m_root can be
// dereferenced without a check.
ArchiveOutlineModel::ArchiveOutlineModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_root(std::make_shared<ArchiveNode>(QString(), true))
{
}

void ArchiveOutlineModel::setRoot(std::shared_ptr<ArchiveNode> root)
{
    beginResetModel();
    m_root = root ? std::move(root) : std::make_shared<ArchiveNode>(QString(), true);
    endResetModel();
}

ArchiveNode* ArchiveOutlineModel::node(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<ArchiveNode*>(index.internalPointer()) : m_root.get();
}

// Searches the siblings for the row, so the cost grows with the size of the folder; parent() pays
// it too. Null, the root and a node not found among its parent's children give the invalid index.
QModelIndex ArchiveOutlineModel::index(const ArchiveNode* node) const
{
    if (!node || !node->parent)
        return {};
    const auto& siblings = node->parent->children;
    for (std::size_t row = 0; row < siblings.size(); ++row) {
        if (siblings[row].get() == node)
            return createIndex(int(row), 0, const_cast<ArchiveNode*>(node));
    }
    return {};
}

QModelIndex ArchiveOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    const ArchiveNode* owner = node(parent);
    if (row < 0 || column < 0 || column >= Column::columns || std::size_t(row) >= owner->children.size())
        return {};
    return createIndex(row, column, owner->children[std::size_t(row)].get());
}

QModelIndex ArchiveOutlineModel::parent(const QModelIndex& child) const
{
    // For a top-level node the parent is the root, whose index is invalid, as Qt expects at the
    // top. Other parents are given in column 0.
    return child.isValid() ? index(node(child)->parent) : QModelIndex();
}

int ArchiveOutlineModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, otherwise the same subtree would also hang under Size and Date
    // Modified. The invalid index has column -1 and goes on to the root.
    if (parent.column() > 0)
        return 0;
    return int(node(parent)->children.size());
}

int ArchiveOutlineModel::columnCount(const QModelIndex&) const
{
    return Column::columns;
}

bool ArchiveOutlineModel::hasChildren(const QModelIndex& parent) const
{
    const ArchiveNode* n = node(parent);
    // An empty folder answers false, so it gets no expand arrow.
    return parent.column() <= 0 && n->isDirectory && !n->children.empty();
}

QVariant ArchiveOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const ArchiveNode& n = *node(index);
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == Column::name)
            return n.name;
        if (index.column() == Column::size)
            return Format::bytes(n.size);
        // Only the date column is left here; a node without a date shows a dash.
        return n.modified ? Format::date(n.modified) : QStringLiteral("—");
    case Qt::DecorationRole:
        return index.column() == Column::name ? QVariant(icon(n)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Column::size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                              : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole: {
        // An empty answer leaves the name in the view's own font.
        if (index.column() == Column::name)
            return {};
        QFont font;
        font.setPointSize(9);
        if (index.column() == Column::size)
            font.setStyleHint(QFont::Monospace);
        return font;
    }
    default:
        return {};
    }
}

QVariant ArchiveOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // The same alignment as in data(), so each title lines up with its values.
    if (role == Qt::TextAlignmentRole)
        return section == Column::size ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Column::name:
        return tr("Name", "Column title");
    case Column::size:
        return tr("Size", "Column title");
    case Column::date:
        return tr("Date Modified", "Column title");
    default:
        return {};
    }
}

Qt::ItemFlags ArchiveOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Set for files and empty folders, and for the Size and Date Modified cells of any row, since
    // hasChildren() is false beyond column 0.
    if (!hasChildren(index))
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace vf
