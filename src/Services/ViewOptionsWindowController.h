#pragma once

namespace vf {

class FolderViewSettings;

// The view options window over the per-folder view settings. Stand-in: it shows nothing.
class ViewOptionsWindowController {
public:
    explicit ViewOptionsWindowController(FolderViewSettings& settings) : m_settings(settings) {}
    FolderViewSettings& settings() const noexcept { return m_settings; }

private:
    FolderViewSettings& m_settings;
};

} // namespace vf
