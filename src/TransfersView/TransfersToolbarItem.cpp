/*
 * Keeps one toolbar item in step with the transfer queue and opens the list of jobs under it. Each
 * change notice from the queue runs refresh(), which derives icon, tooltip and visibility from the
 * queue's current state, so no progress is stored here apart from the icon key last drawn. The
 * popover is built on first use around the view of a TransfersViewController and kept between
 * openings. Failures count as seen once the popover is open, so togglePopover() and refresh() both
 * report that to the queue.
 */
#include "TransfersView/TransfersToolbarItem.h"

#include "Platform/NotificationCenter.h"
#include "Queue/TransferQueue.h"
#include "Toolbar/Toolbar.h"
#include "TransfersView/TransfersViewController.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>

namespace vf {

namespace {

// A popup under the item that closes on a click elsewhere. A click on the item itself only
// closes it: the press is not handed on, so the item does not open it again at once.
class Popover final : public QWidget {
public:
    // Takes a function instead of a widget pointer because the item's button is looked up at the
    // moment of the click; a null result means there is no button to test against.
    explicit Popover(std::function<QWidget*()> anchor)
        : QWidget(nullptr, Qt::Popup)
        , m_anchor(std::move(anchor))
    {
        setObjectName(QStringLiteral("transfersPopover"));
        // Closing just hides the popup, so the view and its rows are still there at the next
        // opening.
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    // A thin edge sets the popover off from the window under it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::Mid));
        // drawRect() with a one-pixel pen reaches one pixel past the given size: a popup 100 wide
        // needs a rectangle 99 wide to keep its right edge visible.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!rect().contains(event->position().toPoint())) {
            QWidget* anchor = m_anchor ? m_anchor() : nullptr;
            const bool onAnchor = anchor && anchor->isVisible()
                && QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()).contains(event->globalPosition().toPoint());
            setAttribute(Qt::WA_NoMouseReplay, onAnchor);
        }
        // The base class closes a popup on a press outside it, so the replay attribute has to be
        // set before this call.
        QWidget::mousePressEvent(event);
    }

private:
    std::function<QWidget*()> m_anchor;
};

// Job titles hold file names: a tooltip shows them as they are, never as markup.
QString asToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping turns markup characters into entities, and "white-space:pre" keeps the line break
    // between title and status that rich text would otherwise fold into a space.
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

QString TransfersToolbarItem::localizedLabel()
{
    return QCoreApplication::translate("TransfersToolbarItem", "Transfers",
                                       "Toolbar item and popover title: copies, moves and archives in progress");
}

TransfersToolbarItem::TransfersToolbarItem(TransferQueue& queue, QString identifier, QObject* parent)
    : ToolbarItem(std::move(identifier), parent)
    , m_queue(queue)
    , m_controller(new TransfersViewController(queue, this))
{
    setLabel(localizedLabel());
    setPaletteLabel(localizedLabel());
    onActivate = [](ToolbarItem& item) { static_cast<TransfersToolbarItem&>(item).togglePopover(); };
    m_queue.notifications().observe(QString::fromLatin1(TransferQueue::kDidChange), this,
                                    [this](const Notification&) { refresh(); }, &m_queue);
    // No notice has come yet at this point; this call gives the item its first image, tooltip and
    // visibility.
    refresh();
}

TransfersToolbarItem::~TransfersToolbarItem()
{
    // The popup has no parent, so it is deleted here. The controller is a child of this item and
    // still alive, so it can drop its row pointers when the view inside the popup goes.
    delete m_popover.data();
}

void TransfersToolbarItem::setOnReveal(std::function<void(QueueJob&)> handler)
{
    // Copied first and moved second; the other way round this member would be left with a
    // moved-from function.
    m_onReveal = handler;
    m_controller->onReveal = std::move(handler);
}

QWidget* TransfersToolbarItem::popover()
{
    if (!m_popover) {
        // The QPointer lets the popup outlast the item without calling into a dead object.
        auto* popup = new Popover([self = QPointer(this)]() -> QWidget* {
            auto* toolbar = self ? qobject_cast<Toolbar*>(self->parent()) : nullptr;
            return toolbar ? toolbar->widgetFor(self) : nullptr;
        });
        auto* layout = new QVBoxLayout(popup);
        // One pixel on each side stays free of the view, so the edge drawn by paintEvent() is not
        // covered.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(m_controller->view());
        m_popover = popup;
    }
    return m_popover;
}

bool TransfersToolbarItem::isPopoverShown() const
{
    return m_popover && m_popover->isVisible();
}

void TransfersToolbarItem::togglePopover()
{
    if (isPopoverShown()) {
        closePopover();
        return;
    }
    QWidget* popup = popover();
    // The rows must be current before the size is taken, since the position below depends on the
    // popup's width and height.
    m_controller->reload();
    popup->adjustSize();
    // Under the item's button, centred on it and kept on its screen.
    auto* toolbar = qobject_cast<Toolbar*>(parent());
    QWidget* anchor = toolbar ? toolbar->widgetFor(this) : nullptr;
    QPoint at;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (anchor && anchor->isVisible()) {
        const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
        at = QPoint(bottom.x() - popup->width() / 2, bottom.y() + 4);
        screen = anchor->screen();
    } else if (toolbar) {
        at = toolbar->mapToGlobal(QPoint(toolbar->width() - popup->width(), toolbar->height()));
        screen = toolbar->screen();
    }
    if (screen) {
        const QRect room = screen->availableGeometry();
        // std::clamp needs a lower bound no greater than the upper one, hence the std::max for a
        // popup wider than the screen. With a room from 0 to 1919 and a popup 362 wide, a wanted x
        // of 1619 becomes 1557.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popup->width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - popup->height())));
    }
    popup->move(at);
    popup->show();
    // The list now shows every failure: the item needs no longer call for attention.
    m_queue.markFailuresSeen();
}

void TransfersToolbarItem::closePopover()
{
    if (m_popover)
        m_popover->close();
}

void TransfersToolbarItem::refresh()
{
    // Failures shown while the popover is open are seen at once; a later one marks the item again.
    if (isPopoverShown())
        m_queue.markFailuresSeen();
    const TransferRing::Key key(m_queue.overallProgress(), m_queue.hasUnseenFailures());
    // Notices come far more often than the icon changes; comparing keys saves drawing an identical
    // image. The empty optional makes the first call draw.
    if (!m_shownIcon || *m_shownIcon != key) {
        m_shownIcon = key;
        ++m_imageChanges;
        setImage(key.step ? QStringLiteral("arrow.right") : key.hasFailures ? QStringLiteral("exclamationmark.circle")
                                                                            : QStringLiteral("checkmark.circle"),
                 TransferRing::image(key));
    }

    std::vector<const QueueJob*> active;
    for (const auto& job : m_queue.jobs()) {
        if (isActive(job->state()))
            active.push_back(job.get());
    }
    QString tip;
    if (active.size() == 1)
        tip = asToolTip(active.front()->title() + QLatin1Char('\n') + active.front()->statusText());
    else if (active.size() > 1)
        tip = QCoreApplication::translate("TransfersToolbarItem", "%1 jobs in progress", "plural").arg(active.size());
    else if (m_queue.hasFailures())
        tip = QCoreApplication::translate("TransfersToolbarItem", "Transfers — some items failed");
    else
        tip = localizedLabel();
    setToolTip(tip);

    const bool hidden = m_queue.jobs().empty();
    // Acts on a change of visibility only. When the last job leaves the queue, an open popover
    // closes along with its item.
    if (hidden != isHidden()) {
        setHidden(hidden);
        if (hidden && isPopoverShown())
            closePopover();
    }
}

} // namespace vf
