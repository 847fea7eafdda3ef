#pragma once

#include "Platform/URL.h"

#include <optional>

namespace vf {

// The states of the host of the fallback card, apart from its widgets: a surface once closed is
// never used again, so the host closes it when it leaves its window or the window closes, and
// makes a fresh one showing the same file when it enters a window again. Main thread only.
class QuickLookHostState {
public:
    // What the host makes and drives; one surface at a time.
    class Surface {
    public:
        virtual ~Surface() = default;
        // False when no surface could be made.
        virtual bool makeSurface() = 0;
        virtual void showItem(const std::optional<URL>& url) = 0;
        virtual void closeSurface() = 0;
        virtual void dropSurface() = 0;
        virtual void reloadItem() = 0;
    };
    using Window = const void*;

    explicit QuickLookHostState(Surface& surface) : m_surface(surface) {}

    // False when closed, outside a window or no surface could be made; such a file is not
    // remembered.
    bool show(const URL& url);
    void clear();
    // Closes the surface, at most once.
    void close();
    void refreshPreviewItem();

    // Window moves, as the widget sees them: before leaving for another (or no) window, after
    // entering one, and when the observed window is about to close.
    void willMoveToWindow(Window window);
    void didMoveToWindow(Window window);
    void windowWillClose();

    bool isClosed() const noexcept { return m_isClosed; }
    bool hasSurface() const noexcept { return m_hasSurface; }
    const std::optional<URL>& shownURL() const noexcept { return m_shownURL; }
    Window observedWindow() const noexcept { return m_observedWindow; }

private:
    Surface& m_surface;
    std::optional<URL> m_shownURL;
    Window m_observedWindow = nullptr;
    bool m_hasSurface = false;
    bool m_isClosed = false;
};

} // namespace vf
