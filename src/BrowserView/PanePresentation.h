#pragma once

#include "Settings/FolderPresentationPane.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

#include <optional>

namespace vf {

class BrowserLoading;
class BrowserOrdering;
class BrowserServices;
class PaneModes;
class PaneSorting;
class URL;
struct Notification;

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
    ~PanePresentation();
    PanePresentation(const PanePresentation&) = delete;
    PanePresentation& operator=(const PanePresentation&) = delete;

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

    // A change the user made (mode, sort, icon size) goes to the folder's own entry when it
    // keeps one, else `asDefault` makes it every other folder's; results remember nothing.
    void rememberChange(const std::function<void(Prefs&)>& asDefault);
    // Shows `folder`'s stored presentation, or the defaults; a mode or sort the pane was opened
    // with wins. `showing` false: the listing is not in yet, so nothing shown is re-sorted.
    void restoreFolderPresentation(const URL& folder, bool showing);
    // The listing arrived: a choice made while it loaded is stored for the folder.
    void storePendingFolderPresentation();
    void dropPendingFolderPresentation() { m_pending.reset(); }
    // Results gave way to the folder: a change of its entry while they showed applies now.
    void resultsLeft();

private:
    void refreshOptions();
    bool isCustomizable(const URL& folder) const;
    void folderViewSettingsChanged(const Notification& notification);

    Parts m_parts;
    std::optional<FolderPresentation> m_pending;
    QPointer<FolderViewOptions> m_folderOptions;
    bool m_changedInResults = false;
    QMetaObject::Connection m_observer;
};

} // namespace vf
