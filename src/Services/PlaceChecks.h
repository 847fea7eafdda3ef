#pragma once

namespace vf {

class Frecency;
class Prefs;

// The background check of which places exist. Stand-in until the places check is built: it
// checks nothing.
class PlaceChecks {
public:
    PlaceChecks(Prefs& preferences, Frecency& visits) : m_preferences(preferences), m_visits(visits) {}
    Prefs& preferences() const noexcept { return m_preferences; }
    Frecency& visits() const noexcept { return m_visits; }

private:
    Prefs& m_preferences;
    Frecency& m_visits;
};

} // namespace vf
