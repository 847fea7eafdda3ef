#pragma once

#include "Prefs/SavedSearch.h"

#include <QList>

namespace vf {

class Prefs;

// The ordered list of saved searches, kept as JSON data under one preference key. Holds no copy:
// every read decodes the stored data again. Main thread only.
class SavedSearches final {
public:
    static constexpr char key[] = "savedSearches";

    explicit SavedSearches(Prefs& preferences) : m_preferences(preferences) {}

    // The stored list. Elements that cannot be read are skipped; data that is not a JSON array
    // reads as the empty list.
    QList<SavedSearch> all() const;
    // Stores the list and posts "VellFilesSavedSearchesChanged", also when nothing changed.
    void setAll(const QList<SavedSearch>& searches);
    // Appends the search unless an equal one is stored (then false, and nothing is written).
    bool save(const SavedSearch& search);
    // Removes every equal entry and stores the rest, also when nothing was removed.
    void remove(const SavedSearch& search);

private:
    Prefs& m_preferences;
};

} // namespace vf
