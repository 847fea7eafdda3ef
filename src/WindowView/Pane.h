#pragma once

#include "Platform/URL.h"

#include <memory>

namespace vf {

class BrowserServices;
class BrowserViewController;

// One pane of a browser window: its view and what the window knows about it. Main thread only.
class Pane final {
public:
    Pane(URL location, BrowserServices& services);
    ~Pane();
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;

    BrowserViewController& browser() const noexcept { return *m_browser; }
    // The folder the pane is in.
    const URL& location() const noexcept { return m_location; }
    void setLocation(URL location) { m_location = std::move(location); }

private:
    std::unique_ptr<BrowserViewController> m_browser;
    URL m_location;
};

} // namespace vf
