#pragma once

#include "Platform/URL.h"
#include "Views/ContainerDragItem.h"

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace vf {

// The data of a drag from a file view. Plain files are in `text/uri-list` from the start; the
// offered items of copies join it only when a receiver asks for it at the drop, fetched and
// copied out then while a local event loop keeps the windows live. An item that fails is left
// out and its failure shown on the source's window. Main thread only.
class FileDragData final : public QMimeData {
    Q_OBJECT

public:
    explicit FileDragData(std::vector<ContainerDragItem::Writer> writers);

    const std::vector<ContainerDragItem::Writer>& writers() const noexcept { return m_writers; }
    // The plain files, in order: what this program's own views take from the list.
    std::vector<URL> plainURLs() const;

    // The widget whose window shows a failure; without one the failure has a window of its own.
    QPointer<QWidget> source;
    // Runs the fetches where the user sees them; without one they run unseen.
    ContainerDragItem::Fetch fetch;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    bool offersItems() const;
    // The list with the offered items copied out, made on the first ask.
    QByteArray completeList() const;
    void showFailures(const std::vector<ContainerDragItem::Written>& written) const;

    std::vector<ContainerDragItem::Writer> m_writers;
    mutable std::optional<QByteArray> m_completeList;
    mutable bool m_writing = false;
};

} // namespace vf
