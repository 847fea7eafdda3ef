#pragma once

#include "Platform/URL.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace vf {

class DragFacts;
class UserDefaults;

// Opens the folder under the pointer during a drag once the pointer rested on it for the
// spring-loading delay: the folder's frame flashes twice, then the view's `open` runs. Knows
// nothing of items or panes. Main thread only.
class SpringLoader final : public QObject {
    Q_OBJECT
public:
    using Frame = std::function<std::optional<QRect>(const URL& folder)>;   // in the view's coordinates
    using Open = std::function<void(const URL& folder, int drag)>;

    static constexpr std::chrono::milliseconds flashStep {80};

    // The two settings below are read from `settings`, which must outlive this.
    SpringLoader(const UserDefaults& settings, QWidget* view, Frame frame, Open open, QObject* parent = nullptr);
    ~SpringLoader() override;

    // On every drag update: the folder under the pointer (none when there is none or it may
    // not open) and the drag's number.
    void hover(std::optional<URL> folder, int drag);
    // Ends any timing and removes the flash; `openedAt` stays.
    void stop();
    // Where the pointer was (on screen) when a folder last opened: nothing is timed again until
    // the pointer moves away from it. Owners clear it when a drag leaves, ends or drops.
    std::optional<QPoint> openedAt;

    // Whether a hovered folder may spring open: its fact is in and says it can be opened.
    static bool canOpen(const URL& folder, DragFacts& facts);
    // From the settings "com.apple.springing.enabled" (on when absent) and
    // "com.apple.springing.delay" (0.5 s when absent, clamped to 0–2 s).
    static bool isEnabled(const UserDefaults& settings);
    static std::chrono::milliseconds delay(const UserDefaults& settings);
    // Where the two settings are read, each time they are needed.
    const UserDefaults* settings;

    const std::optional<URL>& folder() const noexcept { return m_folder; }
    bool isTiming() const noexcept { return m_timer != nullptr; }
    QWidget* flash() const noexcept { return m_flash; }
    // The pointer on screen; tests give their own.
    std::function<QPoint()> cursor;

private:
    void schedule(std::chrono::milliseconds interval, std::function<void()> step);
    void startFlash();
    void flashStepDone(QWidget* flash, int step);
    void openNow();
    bool pointerInView() const;

    QPointer<QWidget> m_view;
    Frame m_frame;
    Open m_open;
    std::optional<URL> m_folder;
    int m_drag = 0;
    QTimer* m_timer = nullptr;
    QPointer<QWidget> m_flash;
};

} // namespace vf
