/*
 * Leads the user to one setting: it holds the current request, scrolls the requested widget into
 * view and rings it until a timer clears the request. Panes register widgets through mark();
 * reveal() may come before or after that, and whichever is second schedules the scroll. Each
 * request has a fresh token, which delayed work compares with the current one, so work left from
 * an earlier request does nothing. The countdown starts only after the scroll.
 */
#include "Settings/SettingsFocus.h"

#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace vf {

namespace {

// The ring drawn over a marked widget while its setting is requested; it takes no mouse events.
class SettingRing final : public QWidget {
public:
    SettingRing(QWidget* anchor, SettingsFocus& focus, SettingID id) : QWidget(anchor), m_focus(&focus), m_id(id)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("VellFiles.SettingRing"));
        // The ring is the anchor's child, so it goes when the anchor does; the filter lets it
        // track the anchor's size without subclassing it.
        anchor->installEventFilter(this);
        connect(&focus, &SettingsFocus::requestChanged, this, &SettingRing::follow);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A child added later would be stacked above the ring, so place() raises it again.
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
            place();
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ThemeStyle::accent().resolve(), SettingsFocus::ringWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen paints half its width to each side of the path; a ring 3 wide is inset by 1.5 so
        // that its outer edge is not clipped.
        const qreal inset = SettingsFocus::ringWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), SettingsFocus::ringRadius,
                                SettingsFocus::ringRadius);
    }

private:
    void place()
    {
        setGeometry(parentWidget()->rect());
        raise();
    }

    void follow()
    {
        // Called once at construction too, so a ring made after the request shows at once.
        const auto& request = m_focus ? m_focus->request() : std::nullopt;
        const bool shown = request && request->entry.id == m_id;
        if (shown)
            place();
        setVisible(shown);
    }

    QPointer<SettingsFocus> m_focus;
    SettingID m_id;
};

QScrollArea* enclosingScrollArea(QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            return area;
    return nullptr;
}

} // namespace

SettingsFocus::SettingsFocus(QObject* parent) : QObject(parent)
{
    m_clearing.setSingleShot(true);
    m_clearing.setInterval(highlightDuration);
    connect(&m_clearing, &QTimer::timeout, this, [this] {
        // The exchange empties the stored token whether or not the request is still the one it was
        // set for.
        const auto token = std::exchange(m_clearingToken, std::nullopt);
        if (m_request && token == m_request->token)
            clear();
    });
}

SettingsFocus::~SettingsFocus() = default;

QString SettingsFocus::objectName(SettingID id)
{
    return QStringLiteral("VellFiles.Setting.") + SettingIDs::rawValue(id);
}

void SettingsFocus::setRequest(std::optional<Request> request)
{
    // Listeners can still read the old request during this signal, and the new one during
    // requestChanged.
    Q_EMIT requestAboutToChange();
    m_request = std::move(request);
    Q_EMIT requestChanged();
}

void SettingsFocus::reveal(const SettingEntry& entry)
{
    // Also stops a running countdown, which would otherwise keep startClearing() from starting one
    // for the new request.
    clear();
    setRequest(Request {QUuid::createUuid(), entry});
    // If the pane is not built yet there is no anchor, and registerAnchor() schedules the scroll
    // instead.
    if (anchor(entry.id))
        scrollLater(entry.id);
}

void SettingsFocus::clear()
{
    m_clearing.stop();
    m_clearingToken.reset();
    if (m_request)
        setRequest(std::nullopt);
}

void SettingsFocus::mark(QWidget* widget, SettingID id)
{
    widget->setObjectName(objectName(id));
    new SettingRing(widget, *this, id);
    registerAnchor(widget, id);
}

void SettingsFocus::registerAnchor(QWidget* widget, SettingID id)
{
    m_anchors.insert(id, widget);
    if (m_request && m_request->entry.id == id)
        scrollLater(id);
}

void SettingsFocus::unregisterAnchor(QWidget* widget, SettingID id)
{
    const auto found = m_anchors.constFind(id);
    // A newer widget may have taken over the id; its entry must survive the old widget's removal.
    if (found != m_anchors.cend() && found->data() == widget)
        m_anchors.erase(found);
}

QWidget* SettingsFocus::anchor(SettingID id) const
{
    return m_anchors.value(id).data();
}

std::optional<QUuid> SettingsFocus::clearingToken() const
{
    return m_clearing.isActive() ? m_clearingToken : std::nullopt;
}

void SettingsFocus::setHighlightDuration(std::chrono::milliseconds duration)
{
    m_clearing.setInterval(duration);
}

// Needs a current request, as it reads its token. The zero timer puts the scroll off until control
// is back in the event loop; by then the request may have changed or the widget may be gone, so
// both are checked again.
void SettingsFocus::scrollLater(SettingID id)
{
    const QUuid token = m_request->token;
    QTimer::singleShot(0, this, [this, token, anchor = QPointer<QWidget>(anchor(id))] {
        if (m_request && m_request->token == token && anchor)
            scrollTo(token, anchor);
    });
}

void SettingsFocus::scrollTo(const QUuid& token, QWidget* anchor)
{
    QWidget* window = anchor->window();
    if (!window->isVisible())
        return;
    if (QLayout* layout = window->layout())
        layout->activate();
    // Nested layouts post their own requests; handling them now gives the anchor its final place
    // before it is measured.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (anchor->width() <= 0 || anchor->height() <= 0)
        return;
    if (QScrollArea* area = enclosingScrollArea(anchor)) {
        // Half the spare room as margin centres the anchor: a 40 high row in a 400 high viewport
        // gets 180 above and below. An anchor larger than the viewport gets 0.
        const QSize room = area->viewport()->size() - anchor->size();
        area->ensureWidgetVisible(anchor, std::max(0, room.width() / 2), std::max(0, room.height() / 2));
    }
    startClearing(token);
}

void SettingsFocus::startClearing(const QUuid& token)
{
    // A second scroll for the same request does not prolong the highlight.
    if (m_clearing.isActive())
        return;
    m_clearingToken = token;
    m_clearing.start();
}

} // namespace vf
