#pragma once

#include "Platform/URL.h"
#include "ShelfView/ShelfWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class BrowserWindowController;
class ShelfPanel;

// The application's one shelf, made on first use and kept for the life of the process, working
// with the front-most browser window of the moment. Main thread only.
class AppShelf final {
public:
    using Windows = std::function<std::vector<BrowserWindowController*>()>;

    // `windows` lists the open browser windows front-most first.
    AppShelf(BrowserServices& services, Windows windows);
    ~AppShelf();

    ShelfPanel& panel();
    // Whether the panel exists and shows; never makes it.
    bool isVisible() const;
    void toggle();
    // "Add to Shelf": the items go on the shelf, which shows when it was hidden.
    void add(const std::vector<URL>& items);

    // What the shelf uses of a browser window and its active pane.
    static ShelfWindow windowOf(BrowserWindowController& controller);

private:
    std::optional<ShelfWindow> activeWindow() const;

    BrowserServices& m_services;
    Windows m_windows;
    std::unique_ptr<ShelfPanel> m_panel;
};

} // namespace vf
