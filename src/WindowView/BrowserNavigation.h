#pragma once

#include "Window/HistoryDirection.h"

#include <QPointF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWheelEvent;
class QWidget;

namespace vf {

class Pane;

// What following gestures and the mouse's extra buttons needs of a window.
class BrowserNavigationHost {
public:
    virtual bool isClosed() const = 0;
    // The window's page; none once it is gone.
    virtual QWidget* page() const = 0;
    // Whether a sheet (a window-modal dialog) blocks the window.
    virtual bool hasSheet() const = 0;
    virtual const std::vector<std::unique_ptr<Pane>>& panes() const = 0;
    // One step back or forward in a pane's history; whether it stepped.
    virtual bool navigateHistory(HistoryDirection direction, Pane& pane) = 0;

protected:
    ~BrowserNavigationHost() = default;
};

// Back and forward by gesture and by the mouse's extra buttons, for the pane under the pointer
// (not necessarily the active one). A horizontal touchpad scroll is followed as a swipe; it steps
// once, when released past half of the pane's width. The window's event hook hands events here.
// Made and owned by its window. Main thread only.
class BrowserNavigation {
public:
    using Direction = HistoryDirection;

    // Where a gesture is: moving, ended by lifting the fingers, or given up.
    enum class Phase { changed, ended, cancelled };
    // Follows a gesture: given the amount (a fraction of the page, within [minimum, maximum]), the
    // phase and whether it is complete; answers whether following should stop.
    using Handler = std::function<bool(double amount, Phase phase, bool complete)>;
    // Starts following a gesture between the bounds; the default one follows the window's wheel
    // events until they end.
    using Track = std::function<void(double minimum, double maximum, Handler handler)>;

    explicit BrowserNavigation(BrowserNavigationHost& host);
    ~BrowserNavigation();
    BrowserNavigation(const BrowserNavigation&) = delete;
    BrowserNavigation& operator=(const BrowserNavigation&) = delete;

    // The gesture or click being handled; every new one, and every slow folder opening, replaces
    // it, which abandons a gesture under way.
    const QUuid& attempt() const noexcept { return m_attempt; }
    void newAttempt() { m_attempt = QUuid::createUuid(); }

    // Direction of a horizontal movement; none for a mostly vertical or non-finite one. Positive x
    // goes back in a left-to-right layout.
    static std::optional<Direction> swipeDirection(double x, double y, bool rightToLeft);
    std::optional<Direction> swipeDirection(double x, double y) const;

    // One step for the pane under a window point (a mouse button); true when it stepped.
    bool handle(Direction direction, QPointF point);
    // Whether a pane is under a window point (none while the window shows a sheet).
    bool isOverPane(QPointF point) const { return pane(point) != nullptr; }
    // Whether a swipe may start at a window point.
    bool canTrackSwipe(QPointF point) const;
    // Offers a scroll event (window coordinates) as the start of a swipe; true when taken.
    bool beginSwipe(const QWheelEvent& event, QPointF point, bool enabled, const Track& track = {});

    // Feeds the window's wheel events to the swipe being followed; true when the event belongs to
    // it and is used up.
    bool follow(const QWheelEvent& event);
    bool isFollowing() const noexcept { return bool(m_following); }

private:
    struct Following;

    bool rightToLeft() const;
    bool isEditingText() const;
    Pane* pane(QPointF point) const;
    bool navigate(Direction direction, Pane& pane);
    void trackWheel(double minimum, double maximum, Handler handler, Pane& pane);

    BrowserNavigationHost& m_host;
    QUuid m_attempt = QUuid::createUuid();
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<Following> m_following;
};

} // namespace vf
