#pragma once

#include "Prefs/FolderPresentation.h"

#include <QString>

#include <optional>

namespace vf {

class Prefs;
class URL;

// The folders' own presentations, one user-defaults entry per folder beside the preferences,
// announced by NotificationName::folderViewSettingsChanged on the preferences' centre with the
// preferences as sender. Main thread only.
class FolderViewSettings {
public:
    static constexpr char keyPrefix[] = "folderPresentation.";
    // The user info key naming the changed folder; absent when every folder's defaults changed.
    static constexpr char folderKeyInfo[] = "folderKey";

    explicit FolderViewSettings(Prefs& preferences) : m_preferences(preferences) {}
    Prefs& preferences() const noexcept { return m_preferences; }

    // "folderPresentation." + Base64 of the folder's path bytes after lexical folding. The bytes
    // are taken as they are: Linux names two spellings of "café" as two folders, and a name that
    // is no UTF-8 still gets a key of its own.
    static QString key(const URL& folder);
    // What a folder without an entry shows, read from the preferences each time.
    FolderPresentation defaultPresentation() const;
    // None when the folder has no entry or it fails validation; a refused entry stays as it is.
    std::optional<FolderPresentation> stored(const URL& folder) const;
    // Writes and announces only a valid presentation that differs from the stored one.
    void save(const FolderPresentation& presentation, const URL& folder);
    // Removes the folder's entry, if any, and announces it for that folder in any case.
    void remove(const URL& folder);
    // Makes a valid presentation the default of every folder without an entry.
    void useAsDefaults(const FolderPresentation& presentation);

private:
    void changed(const std::optional<QString>& folderKey);

    Prefs& m_preferences;
};

} // namespace vf
