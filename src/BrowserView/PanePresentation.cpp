/*
 * Reads, changes and stores how one folder is shown in a pane: view mode, sort and icon size. A
 * change is applied to the mode, sorting and grid objects first, and the state they then report is
 * what gets saved, so applying must come before remembering. While the folder's listing is still
 * loading, the choice waits in a single pending slot that storePendingFolderPresentation empties.
 * Changes to the stored settings come back as notifications and are shown through
 * restoreFolderPresentation, or held back by a flag until resultsLeft runs.
 */
#include "BrowserView/PanePresentation.h"

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserServices.h"
#include "Browser/GridController.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneSorting.h"
#include "Copies/CopyProviders.h"
#include "Platform/NotificationCenter.h"
#include "Places/ArchiveCache.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderViewOptions.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vf {

PanePresentation::PanePresentation(Parts parts) : m_parts(parts)
{
    Prefs& preferences = m_parts.services.preferences();
    // The callback captures this object but is bound to the pane, so the connection is kept for
    // the destructor to cut.
    m_observer = preferences.notifications().observe(
        QLatin1String(NotificationName::folderViewSettingsChanged), &m_parts.pane,
        [this](const Notification& notification) { folderViewSettingsChanged(notification); }, &preferences);
}

PanePresentation::~PanePresentation()
{
    QObject::disconnect(m_observer);
}

Prefs& PanePresentation::panePreferences() const
{
    return m_parts.services.preferences();
}

bool PanePresentation::canCustomizeFolderPresentation() const
{
    const BrowserLoading& loading = m_parts.loading;
    // The test for a directory has to stay ahead of the dereference below.
    if (m_parts.ordering.isShowingResults() || loading.error || !loading.directory)
        return false;
    return isCustomizable(*loading.directory);
}

// Looks only at where the folder lies, not at the loading state, so restoreFolderPresentation can
// ask about a folder whose listing is not in yet.
bool PanePresentation::isCustomizable(const URL& folder) const
{
    return folder.isFileURL() && !m_parts.services.copies().contains(folder)
        && !m_parts.services.archiveCache().contains(folder);
}

bool PanePresentation::isFolderLoaded() const
{
    return m_parts.loading.isLoaded;
}

std::optional<URL> PanePresentation::paneFolder() const
{
    return m_parts.loading.directory;
}

// Built from the live mode and ordering objects, not from the store. When no sort is chosen the
// default one fills the gap, so the result is complete enough to save.
FolderPresentation PanePresentation::folderPresentation() const
{
    FolderPresentation presentation;
    presentation.mode = m_parts.modes.mode();
    if (const std::optional<BrowserOrdering::Choice> choice = m_parts.ordering.choice())
        presentation.sort = {choice->key, choice->ascending};
    else
        presentation.sort = m_parts.services.folderViews().defaultPresentation().sort;
    presentation.iconSize = m_parts.modes.iconSize();
    return presentation;
}

// Lays the fields that the change sets over what is shown now, then applies those that differ. A
// change holding nothing but ascending = false leaves mode and icon size untouched and applies the
// sort with its present key.
void PanePresentation::customizeFolderPresentation(const FolderPresentationChange& change)
{
    if (!canCustomizeFolderPresentation())
        return;
    FolderPresentation wanted = folderPresentation();
    wanted.mode = change.mode.value_or(wanted.mode);
    wanted.sort.key = change.sortKey.value_or(wanted.sort.key);
    wanted.sort.ascending = change.ascending.value_or(wanted.sort.ascending);
    wanted.iconSize = change.iconSize.value_or(wanted.iconSize);
    if (wanted.iconSize != m_parts.modes.iconSize())
        setIconSize(wanted.iconSize, false);
    if (wanted.mode != m_parts.modes.mode())
        m_parts.modes.setMode(wanted.mode, false);
    const std::optional<BrowserOrdering::Choice> current = m_parts.ordering.choice();
    // With no sort chosen yet the wanted one is applied even if it equals the default.
    if (!current || current->key != wanted.sort.key || current->ascending != wanted.sort.ascending)
        m_parts.sorting.applySort(wanted.sort.key, wanted.sort.ascending, false);
    // Saving reads the state back through folderPresentation, so it has to follow all three steps.
    // The folder gets an entry of its own even when nothing differed.
    rememberFolderPresentation();
    refreshOptions();
}

FolderViewOptions* PanePresentation::folderOptions() const
{
    return m_folderOptions;
}

void PanePresentation::setFolderOptions(FolderViewOptions* options)
{
    // Kept in a QPointer: once the model is destroyed it reads as null, and refreshOptions then
    // does nothing.
    m_folderOptions = options;
}

bool PanePresentation::hasCustomFolderPresentation() const
{
    const std::optional<URL>& folder = m_parts.loading.directory;
    return m_pending || (folder && m_parts.services.folderViews().stored(*folder));
}

void PanePresentation::rememberFolderPresentation()
{
    if (!canCustomizeFolderPresentation())
        return;
    // A second change during loading overwrites the first pending one, since each holds the
    // complete presentation.
    if (m_parts.loading.isLoaded)
        m_parts.services.folderViews().save(folderPresentation(), *m_parts.loading.directory);
    else
        m_pending = folderPresentation();
}

double PanePresentation::clampedIconSize(double size, double fallback)
{
    // This test comes first because NaN compares false with both bounds and would slip through
    // std::clamp. The fallback is returned as it is, without clamping.
    if (!std::isfinite(size))
        return fallback;
    return std::clamp(size, FolderPresentation::smallestIconSize, FolderPresentation::largestIconSize);
}

void PanePresentation::setIconSize(double size, bool remember)
{
    Prefs& prefs = m_parts.services.preferences();
    const double shown = clampedIconSize(size, prefs.gridIconSize());
    // The modes take the clamped size before anything is remembered, because folderPresentation
    // reads it from there. This also holds when there is no grid controller.
    m_parts.modes.setIconSize(shown);
    if (GridController* grid = m_parts.modes.presentations().gridController())
        grid->setIconSize(shown, false);
    if (remember)
        rememberChange([shown](Prefs& defaults) { defaults.setGridIconSize(shown); });
}

// The change must already be in effect when this is called: the folder's own entry is written from
// the state shown, not from an argument.
void PanePresentation::rememberChange(const std::function<void(Prefs&)>& asDefault)
{
    if (m_parts.ordering.isShowingResults())
        return;
    if (hasCustomFolderPresentation())
        rememberFolderPresentation();
    else
        asDefault(m_parts.services.preferences());
    refreshOptions();
}

void PanePresentation::restoreFolderPresentation(const URL& folder, bool showing)
{
    const FolderViewSettings& store = m_parts.services.folderViews();
    std::optional<FolderPresentation> stored;
    // A folder that may not keep a presentation gets the defaults without a look at its entry.
    if (isCustomizable(folder))
        stored = store.stored(folder);
    const FolderPresentation shown = stored.value_or(store.defaultPresentation());
    // If the pane was opened in list mode and the entry says grid, the list wins, yet the icon
    // size still comes from the entry, as it has no such override.
    const BrowserViewMode mode = m_parts.modes.initialMode().value_or(shown.mode);
    const BrowserOrdering::Choice sort =
        m_parts.sorting.initialSort().value_or(BrowserOrdering::Choice {shown.sort.key, shown.sort.ascending});
    setIconSize(shown.iconSize, false);
    if (showing) {
        m_parts.modes.setMode(mode, false);
        // An empty choice compares unequal to any sort, so it is applied then too.
        if (m_parts.ordering.choice() != sort)
            m_parts.sorting.applySort(sort.key, sort.ascending, false);
    } else {
        m_parts.modes.setFolderMode(mode);
        m_parts.sorting.chooseForListing(sort);
        m_parts.modes.installActiveView();
    }
    refreshOptions();
}

void PanePresentation::storePendingFolderPresentation()
{
    // The slot is emptied before the check, so a choice that can't be stored is dropped and does
    // not carry over to the next folder.
    const std::optional<FolderPresentation> pending = std::exchange(m_pending, std::nullopt);
    if (pending && canCustomizeFolderPresentation())
        m_parts.services.folderViews().save(*pending, *m_parts.loading.directory);
    refreshOptions();
}

void PanePresentation::resultsLeft()
{
    // The flag is cleared by the test itself, so one change leads to one restore at most.
    if (!std::exchange(m_changedInResults, false) || !m_parts.loading.directory)
        return;
    restoreFolderPresentation(*m_parts.loading.directory, false);
    refreshOptions();
}

void PanePresentation::folderViewSettingsChanged(const Notification& notification)
{
    const std::optional<URL>& folder = m_parts.loading.directory;
    if (!folder)
        return;
    const QVariant key = notification.userInfo.value(QLatin1String(FolderViewSettings::folderKeyInfo));
    // A notification that names another folder is ignored. One without a string key is taken to
    // concern this folder as well.
    if (key.typeId() == QMetaType::QString && key.toString() != FolderViewSettings::key(*folder))
        return;
    if (m_parts.ordering.isShowingResults()) {
        m_changedInResults = true;
        return;
    }
    if (!m_parts.loading.isLoaded || !canCustomizeFolderPresentation())
        return;
    // Both must be forgotten before restoring, otherwise the mode and sort the pane was opened
    // with would win over the entry that just changed.
    m_parts.modes.forgetInitialMode();
    m_parts.sorting.forgetInitialSort();
    restoreFolderPresentation(*folder, true);
}

void PanePresentation::refreshOptions()
{
    if (m_folderOptions)
        m_folderOptions->refresh();
}

} // namespace vf
