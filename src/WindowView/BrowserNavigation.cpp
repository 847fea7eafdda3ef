/*
 * Turns horizontal scrolls and direct requests into history steps for the pane under a point. A
 * swipe passes the checks in beginSwipe, which builds a handler holding a snapshot of the pane's
 * state; the handler goes to the caller's tracker or is stored and fed by follow. At each step it
 * compares the snapshot with the present state and gives up on a difference. Swipes and direct
 * requests both end in navigate, and share an attempt id that lets a newer action abandon an older
 * swipe.
 */
#include "WindowView/BrowserNavigation.h"

#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneModes.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vf {

// The swipe being followed through the window's wheel events.
struct BrowserNavigation::Following {
    Handler handler;
    double minimum = 0;
    double maximum = 0;
    double width = 1;
    // Signed sum of the horizontal pixel deltas, not clamped itself.
    double travelled = 0;
    // Given up before the fingers lifted: the rest of this touch scrolls as usual.
    bool stopped = false;
};

BrowserNavigation::BrowserNavigation(BrowserNavigationHost& host)
    : m_host(host)
{
}

BrowserNavigation::~BrowserNavigation()
{
    *m_alive = false;
}

std::optional<BrowserNavigation::Direction> BrowserNavigation::swipeDirection(double x, double y, bool rightToLeft)
{
    // Written as a negated less-than so that an exact diagonal and a zero movement give no
    // direction either.
    if (!std::isfinite(x) || !std::isfinite(y) || !(std::abs(y) < std::abs(x)))
        return std::nullopt;
    // With x = 5, left-to-right compares false with true and gives back; right-to-left compares
    // true with true and gives forward.
    return rightToLeft == (x > 0) ? Direction::forward : Direction::back;
}

std::optional<BrowserNavigation::Direction> BrowserNavigation::swipeDirection(double x, double y) const
{
    return swipeDirection(x, y, rightToLeft());
}

bool BrowserNavigation::rightToLeft() const
{
    const QWidget* window = m_host.page();
    return window && window->layoutDirection() == Qt::RightToLeft;
}

bool BrowserNavigation::isEditingText() const
{
    QWidget* focus = QApplication::focusWidget();
    const QWidget* window = m_host.page();
    // Focus in another top-level window does not count as editing here.
    if (!focus || !window || focus->window() != window->window())
        return false;
    if (auto* line = qobject_cast<QLineEdit*>(focus))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<QTextEdit*>(focus))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
        return !plain->isReadOnly();
    return false;
}

Pane* BrowserNavigation::pane(QPointF point) const
{
    QWidget* window = m_host.page();
    if (m_host.isClosed() || !window || m_host.hasSheet())
        return nullptr;
    for (const auto& pane : m_host.panes()) {
        PaneHostViewController& host = pane->host();
        if (!host.isVisible())
            continue;
        // The point is in coordinates of the top-level window, not of the page.
        const QPoint inHost = host.mapFrom(window->window(), point.toPoint());
        // An empty visible region rules out a host that is shown but wholly clipped or covered.
        if (host.rect().contains(inHost) && !host.visibleRegion().isEmpty())
            return pane.get();
    }
    return nullptr;
}

bool BrowserNavigation::canTrackSwipe(QPointF point) const
{
    if (isEditingText())
        return false;
    const Pane* under = pane(point);
    if (!under)
        return false;
    const BrowserViewMode mode = under->browser().modes().currentMode();
    if (mode == BrowserViewMode::columns || mode == BrowserViewMode::gallery)
        return false;
    // History on either side is enough here; beginSwipe then checks the side the movement points
    // to.
    return !under->history.back.empty() || !under->history.forward.empty();
}

bool BrowserNavigation::handle(Direction direction, QPointF point)
{
    Pane* under = pane(point);
    if (!under)
        return false;
    // Replacing the attempt makes a swipe under way give up at its next step, so it cannot add a
    // second history step.
    newAttempt();
    return navigate(direction, *under);
}

bool BrowserNavigation::navigate(Direction direction, Pane& pane)
{
    // An empty list returns before the focus is moved, so a refused step leaves the focus alone.
    const auto& list = direction == Direction::back ? pane.history.back : pane.history.forward;
    if (list.empty() || !m_host.page())
        return false;
    if (FileOutlineView* focus = pane.browser().outline())
        focus->setFocus(Qt::OtherFocusReason);
    return m_host.navigateHistory(direction, pane);
}

bool BrowserNavigation::beginSwipe(const QWheelEvent& event, QPointF point, bool enabled, const Track& track)
{
    // A stopped swipe stays stored for the rest of its touch, which keeps the same touch from
    // starting another.
    if (!enabled || (m_following && m_following->stopped))
        return false;
    const Qt::ScrollPhase phase = event.phase();
    if (event.pixelDelta().isNull() || (phase != Qt::ScrollBegin && phase != Qt::ScrollUpdate))
        return false;
    if (!canTrackSwipe(point))
        return false;
    Pane* under = pane(point);
    if (!under)
        return false;
    const QPointF delta = event.pixelDelta();
    const std::optional<Direction> direction = swipeDirection(delta.x(), delta.y());
    if (!direction)
        return false;
    if ((*direction == Direction::back ? under->history.back : under->history.forward).empty())
        return false;

    // The new id must be made before it is copied, or the handler would see a mismatch at once and
    // stop.
    newAttempt();
    const QUuid attempt = m_attempt;
    const int paneRevision = under->navigationRevision();
    const std::int64_t viewRevision = under->browser().navigationRevision();
    const BrowserViewMode mode = under->browser().modes().currentMode();
    // Shared because the handler is copied: every copy must see that the gesture has finished, so
    // it steps at most once.
    const auto finished = std::make_shared<bool>(false);
    const double s = rightToLeft() ? -1.0 : 1.0;
    // A side without history gets the bound 0. Left-to-right with only back history gives the
    // range 0 to 1; right-to-left with the same history gives -1 to 0.
    const double backBound = under->history.back.empty() ? 0.0 : s;
    const double forwardBound = under->history.forward.empty() ? 0.0 : -s;

    // Returns true when following should stop. The order of checks matters: the alive flag comes
    // before any use of self, and the pane is looked up by address among the host's panes before
    // it is dereferenced.
    Handler handler = [alive = std::weak_ptr(m_alive), self = this, under, attempt, paneRevision, viewRevision, mode,
                       finished, s](double amount, Phase stepPhase, bool complete) {
        if (*finished)
            return true;
        const auto living = alive.lock();
        if (!living || !*living)
            return true;
        BrowserNavigationHost& host = self->m_host;
        if (host.isClosed() || self->m_attempt != attempt || !host.page() || host.hasSheet()
            || self->isEditingText())
            return true;
        const auto& panes = host.panes();
        if (std::none_of(panes.begin(), panes.end(), [under](const auto& pane) { return pane.get() == under; }))
            return true;
        if (under->browser().modes().currentMode() != mode || under->navigationRevision() != paneRevision
            || under->browser().navigationRevision() != viewRevision)
            return true;
        if (stepPhase == Phase::cancelled) {
            *finished = true;
            return true;
        }
        if (!complete)
            return false;
        *finished = true;
        // In a pane 800 wide, 400 pixels give 0.5 and step, while 390 give 0.4875 and do not.
        // Multiplying by s makes a positive product mean back in both layouts.
        if (std::isfinite(amount) && std::abs(amount) >= 0.5)
            self->navigate(amount * s > 0 ? Direction::back : Direction::forward, *under);
        return true;
    };

    const double minimum = std::min(backBound, forwardBound);
    const double maximum = std::max(backBound, forwardBound);
    if (track) {
        track(minimum, maximum, std::move(handler));
    } else {
        trackWheel(minimum, maximum, std::move(handler), *under);
        follow(event);
    }
    return true;
}

void BrowserNavigation::trackWheel(double minimum, double maximum, Handler handler, Pane& pane)
{
    auto following = std::make_unique<Following>();
    following->handler = std::move(handler);
    following->minimum = minimum;
    following->maximum = maximum;
    // At least 1, as follow divides by it.
    following->width = std::max(1, pane.host().width());
    m_following = std::move(following);
}

bool BrowserNavigation::follow(const QWheelEvent& event)
{
    if (!m_following)
        return false;
    const Qt::ScrollPhase phase = event.phase();
    Following& gesture = *m_following;
    // Events of a stopped swipe are left to normal scrolling; the first one that is not an update
    // ends the wait.
    if (gesture.stopped) {
        if (phase != Qt::ScrollUpdate)
            m_following.reset();
        return false;
    }
    if (phase == Qt::ScrollBegin) {
        // A new touch while the last one never ended: that one is given up.
        Handler handler = std::move(gesture.handler);
        // This frees what gesture refers to, so the handler was moved out first.
        m_following.reset();
        handler(0, Phase::cancelled, false);
        return false;
    }
    // Momentum and events without a phase drop the swipe without a history step.
    if (phase != Qt::ScrollUpdate && phase != Qt::ScrollEnd) {
        m_following.reset();
        return false;
    }
    gesture.travelled += event.pixelDelta().x();
    // Only the result is clamped. With width 800 and range 0 to 1, moving -200 gives 0, and the
    // next 200 pixels back still give 0.
    const double amount = std::clamp(gesture.travelled / gesture.width, gesture.minimum, gesture.maximum);
    const bool ended = phase == Qt::ScrollEnd;
    // The handler may navigate, which can start other work on this object: it runs last.
    Handler handler = ended ? std::move(gesture.handler) : gesture.handler;
    // Cleared before the final call, so work started by the navigation finds no swipe being
    // followed.
    if (ended)
        m_following.reset();
    const bool stop = handler(amount, ended ? Phase::ended : Phase::changed, ended);
    if (stop && !ended && m_following)
        m_following->stopped = true;
    // The event is used up even if the handler has just asked to stop; only later ones scroll.
    return true;
}

} // namespace vf
