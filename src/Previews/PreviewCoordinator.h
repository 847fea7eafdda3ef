#pragma once

namespace vf {

class BrowserServices;

// Stand-in for what presents previews for the panes, until the preview panel exists: it previews
// nothing.
class PreviewCoordinator {
public:
    explicit PreviewCoordinator(BrowserServices& services) : m_services(&services) {}
    BrowserServices* services() const noexcept { return m_services; }

private:
    BrowserServices* m_services;
};

} // namespace vf
