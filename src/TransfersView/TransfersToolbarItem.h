#pragma once

#include "Queue/QueueJob.h"
#include "Toolbar/ToolbarItem.h"
#include "TransfersView/TransferRing.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace vf {

class TransferQueue;
class TransfersViewController;

// The toolbar item that sums up the transfer queue: a progress ring for the active jobs, a check
// mark (orange exclamation mark after failures the list has not shown yet) once all have ended, a tooltip about them, and a
// popover with the list under it. Visible only while the queue holds a job. Main thread only.
class TransfersToolbarItem final : public ToolbarItem {
    Q_OBJECT
public:
    static constexpr char itemIdentifier[] = "transfers";
    // "Transfers": the item's label, palette label, image description and the popover's title.
    static QString localizedLabel();

    explicit TransfersToolbarItem(TransferQueue& queue, QString identifier = QString::fromLatin1(itemIdentifier),
                                  QObject* parent = nullptr);
    ~TransfersToolbarItem() override;

    // What "Show in Folder" does for a job; also given to the popover's list.
    const std::function<void(QueueJob&)>& onReveal() const noexcept { return m_onReveal; }
    void setOnReveal(std::function<void(QueueJob&)> handler);

    TransferQueue& queue() const noexcept { return m_queue; }
    TransfersViewController& controller() const noexcept { return *m_controller; }
    // The popup that shows the list; made on first use.
    QWidget* popover();
    bool isPopoverShown() const;
    const std::optional<TransferRing::Key>& shownIcon() const noexcept { return m_shownIcon; }
    // How often the image was replaced.
    int imageChanges() const noexcept { return m_imageChanges; }

    // Closes a shown popover; otherwise reloads the list and shows it under the item.
    void togglePopover();
    void refresh();

private:
    void closePopover();

    std::function<void(QueueJob&)> m_onReveal;
    TransferQueue& m_queue;
    TransfersViewController* m_controller;
    QPointer<QWidget> m_popover;
    std::optional<TransferRing::Key> m_shownIcon;
    int m_imageChanges = 0;
};

} // namespace vf
