#include "BrowserView/BrowserViewCommandsHost.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/ArchiveOpening.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/BrowserViewHosts.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneListingTopics.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PanePresentation.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneState.h"
#include "Platform/AlertWindow.h"
#include "Settings/FolderViewOptions.h"
#include "Settings/ViewOptionsWindowController.h"
#include "Support/Sounds.h"
#include "Views/TagEditorController.h"
#include "WindowSheets/SheetPresenter.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace vf {

namespace {

bool isTextEditor(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

std::int64_t BrowserViewCommandsHost::navigationRevision() const
{
    return m_pane.m_state->navigationRevision;
}

std::vector<URL> BrowserViewCommandsHost::selectedURLs() const
{
    return m_pane.selectedURLs();
}

std::vector<FileEntry> BrowserViewCommandsHost::selectedFileEntries() const
{
    return m_pane.m_selectionFacts->entries();
}

PaneSelectionFacts& BrowserViewCommandsHost::selectionFacts()
{
    return *m_pane.m_selectionFacts;
}

std::optional<URL> BrowserViewCommandsHost::targetDirectory() const
{
    return m_pane.targetDirectory();
}

std::optional<URL> BrowserViewCommandsHost::shownFolder() const
{
    return m_pane.m_state->loading.directory;
}

bool BrowserViewCommandsHost::showsResults() const
{
    return m_pane.m_state->ordering.isShowingResults();
}

bool BrowserViewCommandsHost::isLoadingFolder() const
{
    return m_pane.m_state->loading.isLoadingFolder;
}

bool BrowserViewCommandsHost::loadFailed() const
{
    return m_pane.m_state->loading.error != nullptr;
}

bool BrowserViewCommandsHost::isEditingText() const
{
    if (m_pane.m_nameEditor->isEditing())
        return true;
    const QWidget* focus = QApplication::focusWidget();
    const QWidget* view = m_pane.m_state->widgets.view;
    return focus && view && focus->window() == view->window() && isTextEditor(focus);
}

QWidget* BrowserViewCommandsHost::viewWindow() const
{
    const QWidget* view = m_pane.m_state->widgets.view;
    return view ? view->window() : nullptr;
}

std::shared_ptr<AlertWindow> BrowserViewCommandsHost::alertWindow()
{
    return m_pane.alertWindow();
}

std::shared_ptr<AlertWindow> BrowserViewCommandsHost::viewAlertWindow()
{
    return m_pane.m_state->widgets.view ? m_pane.alertWindow() : nullptr;
}

std::shared_ptr<AlertWindow> BrowserViewCommandsHost::shownAlertWindow()
{
    const QWidget* view = m_pane.m_state->widgets.view;
    return view && view->isVisible() ? m_pane.alertWindow() : nullptr;
}

PaneListingApply& BrowserViewCommandsHost::listingApply()
{
    return m_pane.m_listingTopics->listingApply;
}

PaneRereads& BrowserViewCommandsHost::reads()
{
    return m_pane.m_listingTopics->reads;
}

PaneRename& BrowserViewCommandsHost::rename()
{
    return *m_pane.m_rename;
}

PaneFetches& BrowserViewCommandsHost::fetches()
{
    return m_pane.m_hosts->window.fetches();
}

PaneInfo& BrowserViewCommandsHost::info()
{
    return *m_pane.m_info;
}

void BrowserViewCommandsHost::setPendingSelection(std::vector<URL> urls)
{
    m_pane.pending.selection = std::move(urls);
}

void BrowserViewCommandsHost::setCommandWork(std::shared_ptr<PaneTask> work)
{
    m_pane.m_topics->commandWork = std::move(work);
}

void BrowserViewCommandsHost::showArchiveCopy(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy)
{
    ArchiveOpening::open(archive, copy, m_pane);
}

void BrowserViewCommandsHost::reveal(const URL& item)
{
    m_pane.m_hosts->window.reveal(item);
}

void BrowserViewCommandsHost::navigateContainerFolder(const URL& folder)
{
    m_pane.m_hosts->window.openFolder(folder);
}

void BrowserViewCommandsHost::reloadFolder()
{
    m_pane.m_listingTopics->reads.reloadFolder();
}

void BrowserViewCommandsHost::renameConfirmed(const URL& url, const std::string& name)
{
    Q_EMIT m_pane.renameCommitted(url, name);
}

QPointer<TagEditorController> BrowserViewCommandsHost::editTags()
{
    QWidget* view = m_pane.m_state->widgets.view;
    if (!m_pane.m_topics->contextMenu.canTagSelection() || !view)
        return nullptr;
    const std::vector<URL> urls = selectedURLs();
    // Below the first selected item where it shows, else below the pane's top edge.
    QWidget* anchorView = view;
    QRect anchor(0, 0, view->width(), 0);
    FileOutlineView* outline = m_pane.m_state->widgets.outline;
    if (FileCollectionController* shown = m_pane.m_modes->shown()) {
        if (const std::optional<QRect> global = shown->screenRect(urls.front()))
            anchor = QRect(view->mapFromGlobal(global->topLeft()), global->size());
    } else if (outline) {
        if (const std::shared_ptr<FileNode> node = m_pane.m_state->listing.node(urls.front())) {
            const QRect row = outline->visualRect(m_pane.m_state->model.indexOf(node.get()));
            if (row.isValid() && outline->viewport()->rect().intersects(row)) {
                anchorView = outline->viewport();
                anchor = row;
            }
        }
    }
    QPointer<BrowserViewController> pane(&m_pane);
    BrowserServices& services = m_pane.m_services;
    auto* editor = new TagEditorController(urls, services.undoManager(), services.tags(),
                                           [pane]() -> std::shared_ptr<AlertWindow> {
                                               return pane ? pane->alertWindow() : nullptr;
                                           },
                                           view->window());
    editor->show(anchor, anchorView);
    return editor;
}

bool BrowserViewCommandsHost::hasShelf() const
{
    return bool(m_pane.m_services.addToShelf());
}

void BrowserViewCommandsHost::addToShelf(const std::vector<URL>& items)
{
    if (m_pane.m_services.addToShelf() && !items.empty())
        m_pane.m_services.addToShelf()(items);
}

bool BrowserViewCommandsHost::hasViewOptions() const
{
    return m_pane.m_services.hasViewOptions();
}

void BrowserViewCommandsHost::showViewOptions()
{
    auto* controller = qobject_cast<ViewOptionsWindowController*>(m_pane.m_services.viewOptions());
    if (!controller)
        return;
    controller->folderOptions().bind(*m_pane.m_presentation);
    controller->showWindow();
}

bool BrowserViewCommandsHost::hasAppUpdates() const
{
    return bool(m_pane.m_services.appUpdates());
}

void BrowserViewCommandsHost::checkAppsForUpdates()
{
    BrowserServices& services = m_pane.m_services;
    const std::vector<URL> apps = m_pane.m_topics->contextMenu.selectedApps();
    QWidget* window = SheetPresenter::windowOf(m_pane.m_state->widgets.view);
    if (apps.empty() || !services.appUpdates() || !window || SheetPresenter::hasAttachedSheet(window)) {
        Sounds::beep();
        return;
    }
    const QPointer<BrowserViewController> pane(&m_pane);
    QWidget* sheet = services.appUpdates()(apps, window, [pane](const URL& file) {
        if (pane)
            BrowserViewWindowHost::of(*pane).reveal(file);
    });
    if (auto* dialog = qobject_cast<QDialog*>(sheet))
        SheetPresenter::presentDialog(dialog, window);
}

} // namespace vf
