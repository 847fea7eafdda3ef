#include "BrowserView/BrowserViewController.h"

#include "BrowserView/EmptyStateView.h"
#include "BrowserView/FilterPill.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/PaneSides.h"
#include "Prefs/Prefs.h"

#include <QStackedLayout>
#include <QWidget>

namespace vf {

BrowserViewMode BrowserViewController::currentMode() const
{
    return m_ordering.isShowingResults() ? m_results.mode : m_mode;
}

void BrowserViewController::setMode(BrowserViewMode mode, bool remember)
{
    const bool showingResults = m_ordering.isShowingResults();
    if (showingResults && !PaneResults::supports(mode))
        return;
    if (mode == currentMode())
        return;
    const std::int64_t revision = m_navigationRevision;
    const std::vector<URL> selection = selectedURLs();
    if (showingResults) {
        m_results.mode = mode;
    } else {
        m_mode = mode;
        if (remember)
            m_prefs.setViewMode(static_cast<qint64>(mode));
    }
    installActiveView();
    applyHeldListing();
    if (revision != m_navigationRevision || currentMode() != mode)
        return;
    select(selection, true);
    if (QWidget* focus = focusView(); focus && focus->window()->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    if (BrowserViewControllerDelegate* window = delegate())
        window->refreshStatus();
}

QWidget* BrowserViewController::focusView()
{
    if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        if (QWidget* view = shown->view())
            return view;
    }
    return outline();
}

void BrowserViewController::installActiveView()
{
    view();
    m_presentations.install(currentMode(), *this);
}

PaneDelegate* BrowserViewController::paneDelegate()
{
    if (!delegate())
        return nullptr;
    if (!m_windowSide)
        m_windowSide = std::make_unique<WindowSide>(*this);
    return m_windowSide.get();
}

std::optional<QString> BrowserViewController::iconFolderSizeText(const FileEntry& entry)
{
    if (!entry.isDirectory())
        return std::nullopt;
    return m_model->sizeText(entry);
}

void BrowserViewController::addChild(FileCollectionController& controller)
{
    Q_UNUSED(controller);
    // The controllers belong to the presentations; the pane keeps no list of children.
}

void BrowserViewController::attachView(FileCollectionController& controller, bool toSafeArea)
{
    Q_UNUSED(toSafeArea);
    QWidget* shown = controller.view();
    if (!shown || !m_view)
        return;
    // The stack lays every page over the whole pane, above the list.
    auto* stack = static_cast<QStackedLayout*>(m_view->layout());
    stack->addWidget(shown);
    shown->show();
    shown->raise();
    if (m_emptyView) {
        m_emptyView->raise();
        m_emptyView->button()->raise();
    }
    if (m_filterPill)
        m_filterPill->raise();
}

void BrowserViewController::refreshTheme(FileCollectionController& controller)
{
    // The mode's view takes the pane's palette, as the list does.
    if (QWidget* shown = controller.view(); shown && m_view)
        shown->setPalette(m_view->palette());
}

void BrowserViewController::detachView(FileCollectionController& controller)
{
    QWidget* shown = controller.view();
    if (!shown || !m_view)
        return;
    m_view->layout()->removeWidget(shown);
    shown->hide();
}

void BrowserViewController::setListHidden(bool hidden)
{
    if (m_outline)
        m_outline->setVisible(!hidden);
}

PaneFetches& BrowserViewController::fetches()
{
    if (!m_fetches) {
        QPointer<BrowserViewController> self(this);
        m_fetches = std::make_unique<PaneFetches>(
            m_services,
            [self]() -> std::optional<std::int64_t> {
                if (!self)
                    return std::nullopt;
                return self->m_navigationRevision;
            },
            // Failures are shown on the pane's window.
            [self]() -> std::shared_ptr<AlertWindow> { return self ? self->alertWindow() : nullptr; });
    }
    return *m_fetches;
}

void BrowserViewController::enterResults()
{
    if (m_ordering.isShowingResults())
        return;
    cancelPendingActions();
    m_results.folderIconSize = m_iconSize;
    m_ordering.beginResults();
    installActiveView();
    ListOutline outline(*m_model, m_outline);
    m_results.makeRoomForWhere(outline);
    fitNameColumn();
    m_filtering->cancel();
    m_listing.setFilter(QString());
    m_listing.applyFilter();
    syncSortDescriptor();
}

void BrowserViewController::leaveResults()
{
    if (!m_ordering.isShowingResults())
        return;
    m_ordering.endResults();
    if (m_results.folderIconSize) {
        m_iconSize = *m_results.folderIconSize;
        m_results.folderIconSize.reset();
    }
    installActiveView();
    ListOutline outline(*m_model, m_outline);
    m_results.restoreColumns(outline);
    fitNameColumn();
    syncSortDescriptor();
}

} // namespace vf
