#include "BrowserView/PanePresentation.h"

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserServices.h"
#include "Browser/GridController.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneSorting.h"
#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Prefs/FolderViewSettings.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderViewOptions.h"

#include <algorithm>
#include <cmath>

namespace vf {

PanePresentation::PanePresentation(Parts parts) : m_parts(parts) {}

Prefs& PanePresentation::panePreferences() const
{
    return m_parts.services.preferences();
}

bool PanePresentation::canCustomizeFolderPresentation() const
{
    const BrowserLoading& loading = m_parts.loading;
    if (m_parts.ordering.isShowingResults() || loading.error || !loading.directory)
        return false;
    const URL& folder = *loading.directory;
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
    if (!current || current->key != wanted.sort.key || current->ascending != wanted.sort.ascending)
        m_parts.sorting.applySort(wanted.sort.key, wanted.sort.ascending, false);
    rememberFolderPresentation();
    refreshOptions();
}

FolderViewOptions* PanePresentation::folderOptions() const
{
    return m_folderOptions;
}

void PanePresentation::setFolderOptions(FolderViewOptions* options)
{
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
    if (m_parts.loading.isLoaded)
        m_parts.services.folderViews().save(folderPresentation(), *m_parts.loading.directory);
    else
        m_pending = folderPresentation();
}

double PanePresentation::clampedIconSize(double size, double fallback)
{
    if (!std::isfinite(size))
        return fallback;
    return std::clamp(size, FolderPresentation::smallestIconSize, FolderPresentation::largestIconSize);
}

void PanePresentation::setIconSize(double size, bool remember)
{
    Prefs& prefs = m_parts.services.preferences();
    const double shown = clampedIconSize(size, prefs.gridIconSize());
    m_parts.modes.setIconSize(shown);
    if (GridController* grid = m_parts.modes.presentations().gridController())
        grid->setIconSize(shown, false);
    if (!remember || m_parts.ordering.isShowingResults())
        return;
    if (hasCustomFolderPresentation())
        rememberFolderPresentation();
    else
        prefs.setGridIconSize(shown);
    refreshOptions();
}

void PanePresentation::refreshOptions()
{
    if (m_folderOptions)
        m_folderOptions->refresh();
}

} // namespace vf
