#include "BrowserView/ListingModel.h"

#include "BrowserView/ListColumns.h"
#include "Platform/URL.h"
#include "Support/Format.h"

#include <QDateTime>

#include <chrono>
#include <functional>

namespace vf {
namespace {

const QString ellipsis = QStringLiteral("…");
const QString dash = QStringLiteral("—");

std::optional<QDateTime> dateTime(const std::optional<FileEntry::Date>& date)
{
    if (!date)
        return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

} // namespace

ListingModel::ListingModel(QObject* parent) : QAbstractItemModel(parent) {}

void ListingModel::reset(FileNodes rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_children.clear();
    m_requested.clear();
    m_rowIndex.clear();
    m_rowIndex.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rowIndex.insert(m_rows[i].get(), static_cast<int>(i));
        // Folders whose children are already read keep showing them: no insertion is needed
        // when the view fetches them right after the reset.
        if (m_rows[i]->children)
            m_children.insert(m_rows[i].get(), *m_rows[i]->children);
    }
    endResetModel();
}

void ListingModel::insert(FileNodes rows, const std::vector<int>& inserted)
{
    // Insert run by run, so every step is a consistent state of the model.
    std::size_t i = 0;
    while (i < inserted.size()) {
        std::size_t end = i + 1;
        while (end < inserted.size() && inserted[end] == inserted[end - 1] + 1)
            ++end;
        const int first = inserted[i];
        const int last = inserted[end - 1];
        beginInsertRows({}, first, last);
        m_rows.insert(m_rows.begin() + first, rows.begin() + first, rows.begin() + last + 1);
        endInsertRows();
        i = end;
    }
    m_rowIndex.clear();
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        m_rowIndex.insert(m_rows[r].get(), static_cast<int>(r));
}

void ListingModel::reorder(FileNodes rows)
{
    // Only a new order of the same rows keeps indexes; anything else is a reset.
    const auto sameNodes = [](const FileNodes& a, const FileNodes& b) {
        if (a.size() != b.size())
            return false;
        QSet<const FileNode*> before;
        for (const auto& n : a)
            before.insert(n.get());
        for (const auto& n : b) {
            if (!before.contains(n.get()))
                return false;
        }
        return true;
    };
    if (!sameNodes(m_rows, rows)) {
        reset(std::move(rows));
        return;
    }
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    std::vector<std::pair<std::shared_ptr<FileNode>, int>> moved;
    moved.reserve(static_cast<std::size_t>(from.size()));
    for (const QModelIndex& index : from)
        moved.emplace_back(node(index), index.column());
    m_rows = std::move(rows);
    m_rowIndex.clear();
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        m_rowIndex.insert(m_rows[r].get(), static_cast<int>(r));
    // Shown children take the order the listing gave them, when they are still the same children.
    std::function<void(const FileNodes&)> follow = [&](const FileNodes& list) {
        for (const auto& n : list) {
            const auto it = m_children.find(n.get());
            if (it == m_children.end())
                continue;
            if (n->children && sameNodes(*it, *n->children))
                *it = *n->children;
            follow(*it);
        }
    };
    follow(m_rows);
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto& [n, column] : moved)
        to.append(n ? indexOf(n.get(), column) : QModelIndex());
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
}

void ListingModel::childrenChanged(const std::shared_ptr<FileNode>& node)
{
    const QModelIndex index = indexOf(node.get());
    if (!index.isValid())
        return;
    const FileNodes fresh = node->children.value_or(FileNodes {});
    if (const auto it = m_children.find(node.get()); it != m_children.end() && !it->empty()) {
        beginRemoveRows(index, 0, static_cast<int>(it->size()) - 1);
        it->clear();
        endRemoveRows();
    }
    if (fresh.empty()) {
        m_children.insert(node.get(), {});
        return;
    }
    beginInsertRows(index, 0, static_cast<int>(fresh.size()) - 1);
    m_children.insert(node.get(), fresh);
    endInsertRows();
}

void ListingModel::refresh(const FileNode* node)
{
    const QModelIndex first = indexOf(node, 0);
    if (first.isValid())
        Q_EMIT dataChanged(first, first.siblingAtColumn(columnCount() - 1));
}

const FileNodes* ListingModel::childrenOf(const FileNode* node) const
{
    if (node == nullptr)
        return &m_rows;
    const auto it = m_children.constFind(node);
    return it == m_children.constEnd() ? nullptr : &*it;
}

std::shared_ptr<FileNode> ListingModel::node(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto* parentNode = static_cast<const FileNode*>(index.internalPointer());
    const FileNodes* list = childrenOf(parentNode);
    if (list == nullptr || index.row() < 0 || static_cast<std::size_t>(index.row()) >= list->size())
        return nullptr;
    return (*list)[static_cast<std::size_t>(index.row())];
}

int ListingModel::rowOf(const FileNode* node) const
{
    if (const auto it = m_rowIndex.constFind(node); it != m_rowIndex.constEnd())
        return *it;
    const auto parentNode = node->parent.lock();
    const FileNodes* list = childrenOf(parentNode.get());
    if (list == nullptr || parentNode == nullptr)
        return -1;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].get() == node)
            return static_cast<int>(i);
    }
    return -1;
}

QModelIndex ListingModel::indexOf(const FileNode* node, int column) const
{
    if (node == nullptr)
        return {};
    const int row = rowOf(node);
    if (row < 0)
        return {};
    const bool topLevel = m_rowIndex.contains(node);
    const FileNode* parentNode = topLevel ? nullptr : node->parent.lock().get();
    // The internal pointer names the parent, whose snapshot holds the row.
    return createIndex(row, column, const_cast<FileNode*>(parentNode));
}

QModelIndex ListingModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columnCount() || row < 0)
        return {};
    const FileNode* parentNode = nullptr;
    if (parent.isValid()) {
        const auto p = node(parent);
        if (!p || parent.column() != 0)
            return {};
        parentNode = p.get();
    }
    const FileNodes* list = childrenOf(parentNode);
    if (list == nullptr || static_cast<std::size_t>(row) >= list->size())
        return {};
    return createIndex(row, column, const_cast<FileNode*>(parentNode));
}

QModelIndex ListingModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalPointer() == nullptr)
        return {};
    return indexOf(static_cast<const FileNode*>(child.internalPointer()), 0);
}

int ListingModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_rows.size());
    if (parent.column() != 0)
        return 0;
    const auto p = node(parent);
    const FileNodes* list = p ? childrenOf(p.get()) : nullptr;
    return list == nullptr ? 0 : static_cast<int>(list->size());
}

int ListingModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() && parent.column() != 0 ? 0 : ListColumns::count();
}

bool ListingModel::isExpandable(const FileNode& node) const
{
    return node.isGroupHeader() || (m_foldersExpand && node.entry.isFolder());
}

bool ListingModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !m_rows.empty();
    if (parent.column() != 0)
        return false;
    const auto p = node(parent);
    if (!p || !isExpandable(*p))
        return false;
    const FileNodes* list = childrenOf(p.get());
    // Unread folders show a disclosure triangle; reading starts only when one is expanded.
    return list == nullptr || !list->empty();
}

bool ListingModel::canFetchMore(const QModelIndex& parent) const
{
    const auto p = node(parent);
    return p && parent.column() == 0 && isExpandable(*p) && !m_children.contains(p.get())
        && !m_requested.contains(p.get());
}

void ListingModel::fetchMore(const QModelIndex& parent)
{
    const auto p = node(parent);
    if (!p || !canFetchMore(parent))
        return;
    if (p->children) {
        childrenChanged(p);
        return;
    }
    m_requested.insert(p.get());
    if (m_hooks.loadChildren)
        m_hooks.loadChildren(p);
}

bool ListingModel::isDimmed(const FileEntry& entry) const
{
    return entry.isHidden() || (m_hooks.isDimmed && m_hooks.isDimmed(entry));
}

QString ListingModel::sizeText(const FileEntry& entry) const
{
    if (!entry.isDirectory())
        return Format::bytes(entry.size().value_or(0));
    const bool measurable = m_hooks.canMeasure ? m_hooks.canMeasure(entry)
                                               : !entry.isSymlink() && !entry.isVolume();
    if (!measurable)
        return dash;
    const std::optional<std::int64_t> size = m_hooks.folderSize ? m_hooks.folderSize(entry) : std::nullopt;
    return size ? Format::bytes(*size) : ellipsis;
}

QString ListingModel::text(const FileNode& node, int column) const
{
    const FileEntry& entry = node.entry;
    if (node.isGroupHeader())
        return column == ListColumns::nameColumn ? *node.groupTitle : QString();
    const QLatin1String id(ListColumns::all()[static_cast<std::size_t>(column)].identifier);
    if (id == QLatin1String("name"))
        return entry.listName(m_showsExtensions);
    if (id == QLatin1String("modified"))
        return Format::date(dateTime(entry.modified()));
    if (id == QLatin1String("created"))
        return Format::date(dateTime(entry.created()));
    if (id == QLatin1String("added"))
        return Format::date(dateTime(entry.added()));
    if (id == QLatin1String("extension"))
        return displayString(entry.url().pathExtension());
    if (id == QLatin1String("dimensions") || id == QLatin1String("width") || id == QLatin1String("height")
        || id == QLatin1String("duration"))
        return m_hooks.mediaText ? m_hooks.mediaText(entry, id) : dash;
    if (id == QLatin1String("tags"))
        return m_hooks.tags ? m_hooks.tags(entry).join(QStringLiteral(", ")) : QString();
    if (id == QLatin1String("size"))
        return sizeText(entry);
    if (id == QLatin1String("location"))
        return Format::tildePath(entry.url().deletingLastPathComponent());
    return entry.kind();
}

QVariant ListingModel::data(const QModelIndex& index, int role) const
{
    const auto n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text(*n, index.column());
    case Qt::DecorationRole:
        if (index.column() == ListColumns::nameColumn && m_hooks.icon)
            return m_hooks.icon(n->entry);
        return {};
    case Qt::TextAlignmentRole:
        if (n->isGroupHeader())
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        if (const QLatin1String id(ListColumns::all()[static_cast<std::size_t>(index.column())].identifier);
            id == QLatin1String("size"))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        else if (id == QLatin1String("dimensions") || id == QLatin1String("width") || id == QLatin1String("height")
                 || id == QLatin1String("duration"))
            return QVariant::fromValue(ListColumns::all()[static_cast<std::size_t>(index.column())].alignment);
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case dimmedRole:
        return !n->isGroupHeader() && isDimmed(n->entry);
    case matchesRole: {
        QList<int> matches(n->matchIndices.begin(), n->matchIndices.end());
        return QVariant::fromValue(matches);
    }
    case groupDetailRole:
        return n->groupDetail.value_or(QString());
    case groupHeaderRole:
        return n->isGroupHeader();
    default:
        return {};
    }
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return ListColumns::title(section);
    const ListColumns::Column& column = ListColumns::all()[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(column.alignment);
    // A click on a column sorts first in its own direction (Size largest first).
    if (role == Qt::InitialSortOrderRole)
        return QVariant::fromValue(column.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    return {};
}

Qt::ItemFlags ListingModel::flags(const QModelIndex& index) const
{
    const auto n = node(index);
    if (!n)
        return Qt::NoItemFlags;
    // Group headers cannot be selected.
    if (n->isGroupHeader())
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Only the pane opens an editor (the view has no edit triggers): the name of an inline rename.
    if (index.column() == ListColumns::nameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

} // namespace vf
