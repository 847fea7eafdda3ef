/*
 * Keeps one folder's presentation in memory for tests that need a pane without a window. A
 * customization is merged into the shown presentation and saved for the folder; a settings
 * notification runs the other way, reloading it and refreshing the attached options model. The
 * preferences and settings are held by reference and must outlive the pane.
 */
#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderPresentationPane.h"
#include "Settings/FolderViewOptions.h"

#include <QObject>

namespace vf::test {

// A pane that shows a folder's own presentation or the defaults, as the real pane does.
class FakePane final : public QObject, public FolderPresentationPane {
public:
    FakePane(Prefs& preferences, FolderViewSettings& settings, URL folder)
        : m_preferences(preferences), m_settings(settings), m_folder(std::move(folder))
    {
        preferences.notifications().observe(QLatin1String(NotificationName::folderViewSettingsChanged), this,
                                             [this](const Notification&) { restore(); }, &preferences);
        restore();
    }

    QObject* paneObject() override { return this; }
    Prefs& panePreferences() const override { return m_preferences; }
    bool canCustomizeFolderPresentation() const override { return loaded && !results; }
    bool isFolderLoaded() const override { return loaded; }
    std::optional<URL> paneFolder() const override { return m_folder; }
    FolderPresentation folderPresentation() const override { return shown; }
    void customizeFolderPresentation(const FolderPresentationChange& change) override
    {
        ++customized;
        // Only the fields set in the change are taken over. A change with just an icon size keeps
        // the mode and sort as shown, and the merged whole is saved.
        if (change.mode)
            shown.mode = *change.mode;
        if (change.sortKey)
            shown.sort.key = *change.sortKey;
        if (change.ascending)
            shown.sort.ascending = *change.ascending;
        if (change.iconSize)
            shown.iconSize = *change.iconSize;
        m_settings.save(shown, m_folder);
    }
    FolderViewOptions* folderOptions() const override { return options; }
    void setFolderOptions(FolderViewOptions* model) override { options = model; }

    void restore()
    {
        // The folder's own stored presentation wins, and the defaults apply only when it has none.
        // The options model is null until one is attached, as during construction.
        shown = m_settings.stored(m_folder).value_or(m_settings.defaultPresentation());
        if (options)
            options->refresh();
    }

    // Tests set these directly: clearing loaded or setting results turns customizing off, and
    // customized counts the calls.
    bool loaded = true;
    bool results = false;
    int customized = 0;
    FolderPresentation shown;
    FolderViewOptions* options = nullptr;

private:
    Prefs& m_preferences;
    FolderViewSettings& m_settings;
    URL m_folder;
};

} // namespace vf::test
