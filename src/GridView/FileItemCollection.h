#pragma once

#include "Model/FileEntry.h"

#include <QAbstractListModel>

#include <vector>

namespace vf {

// The items of a collection view: one row per entry. A new listing of the same folder that keeps
// the order of the items it shares with the last one is applied as removals and insertions, so
// selection and scroll position stay; anything else reloads.
class FileItemCollection final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const FileEntry& entry(int row) const { return m_entries[std::size_t(row)]; }
    const std::vector<FileEntry>& entries() const noexcept { return m_entries; }
    std::optional<int> row(const URL& url) const;

    // Answers whether it reloaded.
    bool apply(std::vector<FileEntry> entries, bool reload);

private:
    bool applyInPlace(std::vector<FileEntry>& entries, std::unordered_map<URL, int>& incoming);
    // The row index, made when first asked after a reload: a listing that grows batch by batch
    // is reloaded many times and looked up rarely meanwhile.
    const std::unordered_map<URL, int>& rows() const;

    std::vector<FileEntry> m_entries;
    mutable std::unordered_map<URL, int> m_rows;
    mutable bool m_rowsStale = false;
};

} // namespace vf
