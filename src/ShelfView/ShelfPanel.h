#pragma once

#include "Copies/CopyProviders.h"

#include <QGuiApplication>
#include <QSize>
#include <QString>
#include <QWidget>

namespace vf {

class FrameAutosave;
class IconCache;
class ShelfWell;
class UserDefaults;

// The small floating panel around the shelf's well. On X11 it stays above other windows, never
// takes focus and is first placed at the right edge of the screen; on Wayland the compositor
// decides all three, so it is a plain tool window there. Closing only hides it: the items stay.
// The application makes one on first use and keeps it. Main thread only.
class ShelfPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr char frameAutosaveName[] = "VellFilesShelf";
    static constexpr QSize contentSize {240, 210};
    // The first placement's distance from the right edge of the screen.
    static constexpr int edgeMargin = 24;

    // `platform` is the windowing system's name as Qt gives it ("xcb", "wayland", ...).
    ShelfPanel(IconCache& icons, CopyProviders live, UserDefaults& defaults,
               const QString& platform = QGuiApplication::platformName());
    ~ShelfPanel() override;

    ShelfWell& well() const noexcept { return *m_well; }
    // Hides the panel when it is visible; otherwise places it (the first time) and shows it
    // without taking focus.
    void toggle();

    // The window flags on a windowing system.
    static Qt::WindowFlags flagsFor(const QString& platform);
    // Whether the program may place its windows there (Wayland ignores it).
    static bool placesItself(const QString& platform);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    ShelfWell* m_well = nullptr;
    FrameAutosave* m_frameAutosave = nullptr;
    bool m_placesItself = true;
    // A saved frame was restored, or the panel was placed once.
    bool m_placed = false;
};

} // namespace vf
