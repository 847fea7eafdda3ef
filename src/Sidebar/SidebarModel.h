#pragma once

#include "Sidebar/SidebarItem.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace vf {

// The places outline's rows: the sections at the top level, their rows below. Section rows can
// be neither selected nor dragged. Main thread only.
class SidebarModel final : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { SymbolRole = Qt::UserRole + 1, TintRole, IsSectionRole };

    using QAbstractItemModel::QAbstractItemModel;

    // Replaces every section and row.
    void setSections(std::vector<std::shared_ptr<SidebarSection>> sections);
    const std::vector<std::shared_ptr<SidebarSection>>& sections() const noexcept { return m_sections; }

    SidebarSection* section(const QModelIndex& index) const;
    SidebarItem* item(const QModelIndex& index) const;
    QModelIndex indexOf(const SidebarSection* section) const;
    QModelIndex indexOf(const SidebarItem* item) const;
    // The section holding the row (by object); none for a stranger.
    SidebarSection* sectionOf(const SidebarItem* item) const;
    // The row changed in place: its views draw it again.
    void itemChanged(const SidebarItem* item);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<std::shared_ptr<SidebarSection>> m_sections;
};

} // namespace vf
