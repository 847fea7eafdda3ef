#pragma once

namespace vf {

class Prefs;

// Stand-in for the per-folder view settings over the preferences, until the settings windows
// exist: it keeps nothing of its own.
class FolderViewSettings {
public:
    explicit FolderViewSettings(Prefs& preferences) : m_preferences(preferences) {}
    Prefs& preferences() const noexcept { return m_preferences; }

private:
    Prefs& m_preferences;
};

} // namespace vf
