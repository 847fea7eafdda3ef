#pragma once

#include "Queue/QueueJob.h"

#include <QDialog>

#include <vector>

class QTreeWidget;

namespace vf {

// Every item a job could not carry out, with its folder and the reason, in a window of its own
// that stays beside the program; "Copy as Text" puts the list on the clipboard. Main thread only.
class TransferFailuresWindow final : public QDialog {
    Q_OBJECT
public:
    TransferFailuresWindow(const QString& jobTitle, std::vector<FailedItem> items, QWidget* parent = nullptr);

    QTreeWidget* list() const noexcept { return m_list; }
    // The list as lines of text: name, folder and reason of each item.
    QString asText() const;
    void copyAsText() const;

private:
    std::vector<FailedItem> m_items;
    QTreeWidget* m_list;
};

} // namespace vf
