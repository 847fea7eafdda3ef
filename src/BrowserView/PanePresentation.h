#pragma once

#include "Settings/FolderPresentationPane.h"

#include <QPointer>

#include <optional>

namespace vf {

class BrowserLoading;
class BrowserOrdering;
class BrowserServices;
class PaneModes;
class PaneSorting;

// The pane's side of a folder keeping its own presentation: which folders may keep one, the
// presentation shown, the View Options model's changes, and the icon size the user sets. Main
// thread only.
class PanePresentation final : public FolderPresentationPane {
public:
    struct Parts {
        QObject& pane;
        BrowserServices& services;
        const BrowserLoading& loading;
        const BrowserOrdering& ordering;
        PaneModes& modes;
        PaneSorting& sorting;
    };

    explicit PanePresentation(Parts parts);

    QObject* paneObject() override { return &m_parts.pane; }
    Prefs& panePreferences() const override;
    // A local folder whose read did not fail, outside copies and opened archives, with no results shown.
    bool canCustomizeFolderPresentation() const override;
    bool isFolderLoaded() const override;
    std::optional<URL> paneFolder() const override;
    FolderPresentation folderPresentation() const override;
    void customizeFolderPresentation(const FolderPresentationChange& change) override;
    FolderViewOptions* folderOptions() const override;
    void setFolderOptions(FolderViewOptions* options) override;

    // A presentation waiting for the folder's listing counts as the folder's own.
    bool hasCustomFolderPresentation() const;
    // Stores what the pane shows for a loaded folder; one still loading keeps it as pending.
    void rememberFolderPresentation();
    const std::optional<FolderPresentation>& pendingFolderPresentation() const noexcept { return m_pending; }
    // A size that is not finite becomes the default; others are clamped to the grid's range.
    // `remember` stores it for a folder with its own presentation, else makes it the default;
    // results remember nothing.
    void setIconSize(double size, bool remember);
    static double clampedIconSize(double size, double fallback);

private:
    void refreshOptions();

    Parts m_parts;
    std::optional<FolderPresentation> m_pending;
    QPointer<FolderViewOptions> m_folderOptions;
};

} // namespace vf
