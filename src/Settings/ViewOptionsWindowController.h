#pragma once

namespace vf {

class FolderViewSettings;

// Stand-in for the view options window over the per-folder view settings: it shows nothing.
class ViewOptionsWindowController {
public:
    explicit ViewOptionsWindowController(FolderViewSettings& settings) : m_settings(settings) {}
    FolderViewSettings& settings() const noexcept { return m_settings; }

private:
    FolderViewSettings& m_settings;
};

} // namespace vf
