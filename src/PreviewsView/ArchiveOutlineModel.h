/*
 * Declares a three-column Qt item model over a shared tree of archive nodes, with one method to
 * get from an index to its node and one to get back.
 */
#pragma once

#include "Previews/ArchiveLister.h"

#include <QAbstractItemModel>

#include <memory>

namespace vf {

// The archive's tree as an outline: Name, Size, Date Modified. Read-only; items are the nodes.
class ArchiveOutlineModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    // The values are the column numbers; the last enumerator is their count, 3.
    enum Column { name, size, date, columns };

    explicit ArchiveOutlineModel(QObject* parent = nullptr);

    // Replaces the whole tree.
    void setRoot(std::shared_ptr<ArchiveNode> root);
    const ArchiveNode& root() const noexcept { return *m_root; }
    // The root for an invalid index. The tree owns the node, so the pointer may dangle once
    // setRoot has replaced the tree.
    ArchiveNode* node(const QModelIndex& index) const;
    QModelIndex index(const ArchiveNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Not null, even after setRoot was given null.
    std::shared_ptr<ArchiveNode> m_root;
};

} // namespace vf
