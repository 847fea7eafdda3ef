#include "BrowserView/CollectionChangeLog.h"

#include "BrowserView/ListingModel.h"

#include <algorithm>

namespace vf {

using Step = FileCollectionChanges::Step;

CollectionChangeLog::CollectionChangeLog(ListingModel& model, QObject* parent) : QObject(parent), m_model(model)
{
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (!parent.isValid())
            inserted(first, last);
    });
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int first, int last) {
        if (!parent.isValid())
            removed(first, last);
    });
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.isValid() && !topLeft.parent().isValid())
                    changed(topLeft.row(), bottomRight.row());
            });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { breakOff(); });
    connect(&model, &QAbstractItemModel::rowsMoved, this, [this] { breakOff(); });
    connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { breakOff(); });
}

void CollectionChangeLog::restart(const void* receiver, const URL& folder, std::size_t count)
{
    m_receiver = receiver;
    m_folder = folder;
    m_count = count;
    m_steps.clear();
    m_rowsWritten = 0;
}

void CollectionChangeLog::breakOff()
{
    m_receiver = nullptr;
    m_folder.reset();
    m_steps.clear();
    m_rowsWritten = 0;
}

bool CollectionChangeLog::follows(const void* receiver, const std::optional<URL>& folder, std::size_t count) const
{
    return m_receiver && receiver == m_receiver && folder && m_folder == folder && count == m_count;
}

FileCollectionChanges CollectionChangeLog::take(bool complete)
{
    FileCollectionChanges changes;
    changes.steps = std::exchange(m_steps, {});
    changes.complete = complete;
    changes.count = m_count;
    m_rowsWritten = 0;
    return changes;
}

void CollectionChangeLog::inserted(int first, int last)
{
    if (!m_receiver)
        return;
    // Runs of one insertion come top down, each at the rows it keeps: they make one step.
    if (m_steps.empty() || m_steps.back().kind != Step::Kind::insert || first <= m_steps.back().rows.back())
        m_steps.push_back(Step {Step::Kind::insert, {}, {}});
    Step& step = m_steps.back();
    for (int row = first; row <= last; ++row) {
        const std::shared_ptr<FileNode> node = m_model.node(m_model.index(row, 0));
        if (!node || node->isGroupHeader()) {
            breakOff();
            return;
        }
        step.rows.push_back(row);
        // The entry stays the node's: the mode reads what the pane shows.
        step.entries.push_back(std::shared_ptr<const FileEntry>(node, &node->entry));
    }
    m_count += std::size_t(last - first + 1);
    m_rowsWritten += std::size_t(last - first + 1);
    if (m_rowsWritten > m_count)
        breakOff();
}

void CollectionChangeLog::removed(int first, int last)
{
    if (!m_receiver)
        return;
    const int count = last - first + 1;
    // Runs of one removal come top down at the rows they have once the runs above are gone:
    // counted in the rows before the step, they follow its last row.
    int before = 0;
    if (!m_steps.empty() && m_steps.back().kind == Step::Kind::remove
        && first + int(m_steps.back().rows.size()) > m_steps.back().rows.back())
        before = int(m_steps.back().rows.size());
    else
        m_steps.push_back(Step {Step::Kind::remove, {}, {}});
    for (int row = first; row <= last; ++row)
        m_steps.back().rows.push_back(row + before);
    m_count -= std::min(m_count, std::size_t(count));
    m_rowsWritten += std::size_t(count);
    if (m_rowsWritten > m_count)
        breakOff();
}

void CollectionChangeLog::changed(int first, int last)
{
    if (!m_receiver)
        return;
    Step step {Step::Kind::update, {first, last}, {}};
    // A single item read again brings its entry; a column of late facts over many rows only
    // asks for a redraw.
    constexpr int kEntriesLimit = 64;
    if (last - first < kEntriesLimit) {
        for (int row = first; row <= last; ++row) {
            const std::shared_ptr<FileNode> node = m_model.node(m_model.index(row, 0));
            step.entries.push_back(node ? std::shared_ptr<const FileEntry>(node, &node->entry) : nullptr);
        }
    }
    m_steps.push_back(std::move(step));
    // A log kept for a mode put away must not outgrow a whole hand-over.
    if (++m_rowsWritten > m_count)
        breakOff();
}

} // namespace vf
