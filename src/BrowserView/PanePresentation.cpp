#include "BrowserView/PanePresentation.h"

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserServices.h"
#include "Browser/GridController.h"
#include "BrowserView/PaneModes.h"
#include "Copies/CopyProviders.h"
#include "Places/ArchiveCache.h"
#include "Prefs/FolderPresentation.h"
#include "Prefs/Prefs.h"

#include <algorithm>
#include <cmath>

namespace vf {

PanePresentation::PanePresentation(BrowserServices& services, const BrowserLoading& loading,
                                   const BrowserOrdering& ordering, PaneModes& modes)
    : m_services(services), m_loading(loading), m_ordering(ordering), m_modes(modes)
{
}

bool PanePresentation::canCustomizeFolderPresentation() const
{
    if (m_ordering.isShowingResults() || m_loading.error || !m_loading.directory)
        return false;
    const URL& folder = *m_loading.directory;
    return folder.isFileURL() && !m_services.copies().contains(folder) && !m_services.archiveCache().contains(folder);
}

double PanePresentation::clampedIconSize(double size, double fallback)
{
    if (!std::isfinite(size))
        return fallback;
    return std::clamp(size, FolderPresentation::smallestIconSize, FolderPresentation::largestIconSize);
}

void PanePresentation::setIconSize(double size, bool remember)
{
    Prefs& prefs = m_services.preferences();
    const double shown = clampedIconSize(size, prefs.gridIconSize());
    m_modes.setIconSize(shown);
    if (GridController* grid = m_modes.presentations().gridController())
        grid->setIconSize(shown, false);
    if (remember && !m_ordering.isShowingResults())
        prefs.setGridIconSize(shown);
}

} // namespace vf
