/*
 * Keeps a copy of one pane's presentation, folder name and editable state, and announces each
 * change with a signal. bind, unbind and the settings' change notification all end in refresh,
 * which reads the pane and compares it with the copies. Choices travel the other way: they go to
 * the pane, and the copies change only at the next refresh.
 */
#include "Settings/FolderViewOptions.h"

#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderPresentationPane.h"

namespace vf {

FolderViewOptions::FolderViewOptions(FolderViewSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings), m_presentation(settings.defaultPresentation())
{
    Prefs& preferences = settings.preferences();
    preferences.notifications().observe(QLatin1String(NotificationName::folderViewSettingsChanged), this,
                                        [this](const Notification&) { refresh(); }, &preferences);
}

FolderViewOptions::~FolderViewOptions()
{
    detach();
}

FolderPresentationPane* FolderViewOptions::pane() const
{
    // The raw pointer can't tell whether the pane still exists, but the QPointer turns null when
    // its object is destroyed. Reach the pane through here, not through m_pane.
    return m_paneObject ? m_pane : nullptr;
}

void FolderViewOptions::detach()
{
    // Another model may have taken the pane over since; its back-reference must then stay.
    if (FolderPresentationPane* followed = pane(); followed && followed->folderOptions() == this)
        followed->setFolderOptions(nullptr);
    m_pane = nullptr;
    m_paneObject = nullptr;
}

void FolderViewOptions::bind(FolderPresentationPane& pane)
{
    detach();
    if (&pane.panePreferences() == &m_settings.preferences()) {
        m_pane = &pane;
        m_paneObject = pane.paneObject();
        pane.setFolderOptions(this);
    }
    refresh();
}

void FolderViewOptions::unbind()
{
    detach();
    refresh();
}

void FolderViewOptions::refresh()
{
    FolderPresentationPane* followed = pane();
    const bool editable = followed && followed->canCustomizeFolderPresentation();
    // Without an editable pane the defaults are published with an empty name.
    FolderPresentation presentation = m_settings.defaultPresentation();
    QString name;
    if (editable) {
        presentation = followed->folderPresentation();
        if (const auto folder = followed->paneFolder())
            name = QString::fromStdString(folder->lastPathComponent());
    }
    // Each copy is stored before its signal, so a slot reads the new value. While
    // presentationChanged runs, the name and the editable flag are still the old ones.
    if (!(presentation == m_presentation)) {
        m_presentation = presentation;
        Q_EMIT presentationChanged();
    }
    if (name != m_folderName) {
        m_folderName = name;
        Q_EMIT folderNameChanged();
    }
    if (editable != m_canEditFolder) {
        m_canEditFolder = editable;
        Q_EMIT canEditFolderChanged();
    }
}

void FolderViewOptions::choose(const FolderPresentationChange& change)
{
    if (FolderPresentationPane* followed = pane(); followed && followed->canCustomizeFolderPresentation())
        followed->customizeFolderPresentation(change);
}

void FolderViewOptions::chooseMode(BrowserViewMode mode)
{
    choose({.mode = mode});
}

void FolderViewOptions::chooseSort(SortKey key)
{
    choose({.sortKey = key});
}

void FolderViewOptions::chooseAscending(bool ascending)
{
    choose({.ascending = ascending});
}

void FolderViewOptions::chooseIconSize(double size)
{
    choose({.iconSize = size});
}

FolderPresentationPane* FolderViewOptions::loadedEditablePane() const
{
    FolderPresentationPane* followed = pane();
    if (!followed || !followed->isFolderLoaded() || !followed->canCustomizeFolderPresentation())
        return nullptr;
    return followed;
}

void FolderViewOptions::reset()
{
    FolderPresentationPane* followed = loadedEditablePane();
    const auto folder = followed ? followed->paneFolder() : std::nullopt;
    if (folder)
        m_settings.remove(*folder);
}

void FolderViewOptions::useAsDefaults()
{
    // Stores the copy from the last refresh, not a fresh reading of the pane.
    if (loadedEditablePane())
        m_settings.useAsDefaults(m_presentation);
}

} // namespace vf
