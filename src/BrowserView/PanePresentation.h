#pragma once

namespace vf {

class BrowserLoading;
class BrowserOrdering;
class BrowserServices;
class PaneModes;

// The pane's side of a folder keeping its own presentation: which folders may keep one, and the
// icon size the user sets. Main thread only.
class PanePresentation {
public:
    PanePresentation(BrowserServices& services, const BrowserLoading& loading, const BrowserOrdering& ordering,
                     PaneModes& modes);

    // A local folder whose read did not fail, outside copies and opened archives, with no results shown.
    bool canCustomizeFolderPresentation() const;
    // A size that is not finite becomes the default; others are clamped to the grid's range.
    // `remember` makes it the default unless results show.
    void setIconSize(double size, bool remember);
    static double clampedIconSize(double size, double fallback);

private:
    BrowserServices& m_services;
    const BrowserLoading& m_loading;
    const BrowserOrdering& m_ordering;
    PaneModes& m_modes;
};

} // namespace vf
