#pragma once

#include "BrowserView/PaneFilterDisplay.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneReactions.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneSorting.h"

namespace vf {

class BrowserViewController;

// The pane as the topics that show its listing see it: the view modes, the name editor, sorting,
// the late facts, reads and their reactions, the listing's apply, results and the filter's
// display. It builds the pane's root widget and follows the list's selection. Each topic is given
// only its narrow host interface; this object answers them over the pane's controller. Main
// thread only.
class BrowserViewListingHost final : public PaneModesHost,
                                     public PaneNameEditorHost,
                                     public PaneSortingHost,
                                     public PaneItemFactsHost,
                                     public PaneResultsViewHost,
                                     public PaneFilterDisplayHost,
                                     public PaneListingApplyHost,
                                     public PaneReadsHost,
                                     public PaneReactionsHost {
public:
    explicit BrowserViewListingHost(BrowserViewController& pane) noexcept : m_pane(pane) {}

    // Builds the pane's root widget: the list over the empty state, with the filter's pill.
    void buildView();
    // The list's selection changed: what waits for the next listing may give way, and the
    // window hears of it.
    void outlineSelectionDidChange();

    QWidget* view() override;
    QWidget* builtView() const override;
    void raiseOverlays() override;
    BrowserViewControllerDelegate* delegate() const override;
    std::int64_t navigationRevision() const noexcept override;
    std::vector<URL> selectedURLs() const override;
    void select(const std::vector<URL>& urls, bool scroll) override;
    std::optional<URL> targetDirectory() const override;
    BrowserFiltering& filtering() noexcept override;
    FilterPill* filterPill() const override;
    QMenu* makeContextMenu() override;
    PaneListingApply& listingApply() noexcept override;
    void followModeSelection() override;
    PaneSelectionFacts& selectionFacts() noexcept override;
    PaneResultsView& results() noexcept override;
    PaneItemFacts& itemFacts() noexcept override;
    PaneKeys& keys() noexcept override;
    PaneRename& rename() noexcept override;
    PaneNameEditor& nameEditor() noexcept override;
    PaneDrops& drops() noexcept override;
    PaneQuickLook& quickLook() override;
    PaneRereads& reads() override;
    void rememberPresentationChange(const std::function<void(Prefs&)>& asDefault) override;
    void rememberIconSize(double size) override;
    bool canCommitRename() const override;
    bool showsResults() const override;
    bool isLoadingFolder() const override;
    bool validateCommand(CommandItem& item) override;
    void contentDidChange() override;
    void selectionDidChange() override;
    void noteNavigationContextChanged() override;
    void cancelPendingActions() override;
    void landedAt(const URL& at, const URL& asked) override;
    void showFolderPresentation(const URL& folder, bool unlessChosen) override;
    void resultsLeft() override;
    void folderListingApplied() override;

private:
    void wireOutlineKeys();

    BrowserViewController& m_pane;
};

} // namespace vf
