#pragma once

#include "Browser/FileCollectionController.h"
#include "Platform/URL.h"

#include <QObject>

#include <cstddef>
#include <optional>
#include <vector>

namespace vf {

class ListingModel;

// Writes down how the top-level rows of a pane's list model change after the pane handed its
// whole content to a view mode, so that the mode can follow the changes step by step instead of
// taking every row again. A reset, a new layout or a move of rows breaks the log off: the next
// hand-over is whole again. Costs the changed rows only. Main thread only.
class CollectionChangeLog final : public QObject {
public:
    explicit CollectionChangeLog(ListingModel& model, QObject* parent = nullptr);

    // Starts over after the whole content of `folder`, `count` items, went to `receiver`.
    void restart(const void* receiver, const URL& folder, std::size_t count);
    // Writes nothing down until the next restart.
    void breakOff();
    // Whether a receiver follows the rows now.
    bool isWriting() const noexcept { return m_receiver != nullptr; }
    // Whether the steps written down bring `receiver` from what it was handed to `count` items
    // of `folder`.
    bool follows(const void* receiver, const std::optional<URL>& folder, std::size_t count) const;
    // The steps so far; the log goes on from here for the same receiver.
    FileCollectionChanges take(bool complete);

private:
    void inserted(int first, int last);
    void removed(int first, int last);
    void changed(int first, int last);

    ListingModel& m_model;
    const void* m_receiver = nullptr;
    std::optional<URL> m_folder;
    std::size_t m_count = 0;   // items once the steps are taken
    std::vector<FileCollectionChanges::Step> m_steps;
    // The steps' rows together: past the items themselves a whole hand-over costs less.
    std::size_t m_rowsWritten = 0;
};

} // namespace vf
