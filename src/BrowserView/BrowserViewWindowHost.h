#pragma once

#include "BrowserView/PaneDrops.h"
#include "BrowserView/PaneInfo.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneQuickLook.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace vf {

class BrowserViewController;
class BrowserViewControllerDelegate;
class PaneDelegate;
class PaneFetches;

// The pane as the topics that reach its window see it: opening, the preview panel, drops and Get
// Info. It holds the window (weakly when it is a QObject), the pane's alert window and its
// fetches, and answers the other topics' questions about them. Main thread only.
class BrowserViewWindowHost final : public PaneOpeningHost,
                                    public PaneQuickLookHost,
                                    public PaneDropHost,
                                    public PaneInfoHost {
public:
    explicit BrowserViewWindowHost(BrowserViewController& pane) noexcept;
    ~BrowserViewWindowHost();

    // The window side of `pane`, as code that works for a pane outside it reaches the window.
    static BrowserViewWindowHost& of(BrowserViewController& pane);

    BrowserViewController& pane() const noexcept { return m_pane; }
    void setDelegate(BrowserViewControllerDelegate* delegate);
    // None once a window that is a QObject has gone.
    BrowserViewControllerDelegate* delegate() const;
    std::shared_ptr<AlertWindow> alertWindow() override;
    PaneFetches& fetches() override;
    // What the pane's other view modes tell the window, as they hold it.
    std::unique_ptr<PaneDelegate> windowSide();
    // Cancels what the fetches do for the navigation context left.
    void navigationContextChanged();
    void cancelSelectionFetch();

    BrowserServices& services() override;
    QObject* object() override;
    std::int64_t navigationRevision() const override;
    PaneSelectionFacts& selectionFacts() override;
    std::vector<URL> selectedURLs() const override;
    std::optional<URL> targetDirectory() const override;
    QWidget* builtView() const override;
    ApplicationsFolders applicationFolders() const override;
    std::optional<QString> chosenTerminal() const override;
    PaneArchives& archives() override;
    bool isLoadingFolder() const override;
    void openFolder(const URL& folder) override;
    void reveal(const URL& item) override;
    void springLoadTo(const URL& folder, int drag) override;
    void showInspector() override;

private:
    BrowserViewController& m_pane;
    BrowserViewControllerDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
    std::shared_ptr<AlertWindow> m_alertWindow;
    std::unique_ptr<PaneFetches> m_fetches;
};

} // namespace vf
