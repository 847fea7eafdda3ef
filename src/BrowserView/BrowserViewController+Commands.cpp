#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/FileOutlineView.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "GridView/GridViewController.h"
#include "Platform/AlertWindow.h"
#include "Support/Sounds.h"
#include "WindowSheets/SheetPresenter.h"
#include "Settings/FolderViewOptions.h"
#include "Settings/ViewOptionsWindowController.h"
#include "Views/TagEditorController.h"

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

bool BrowserViewController::respondsTo(const QByteArray& action) const
{
    return PaneCommands::respondsTo(action);
}

bool BrowserViewController::validateCommand(CommandItem& item)
{
    return m_commands->validate(item);
}

void BrowserViewController::performCommand(const CommandItem& item)
{
    m_commands->perform(item);
}

bool BrowserViewController::isEditingText() const
{
    if (m_nameEditor->isEditing())
        return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && m_view && focus->window() == m_view->window() && isTextEditor(focus);
}

QWidget* BrowserViewController::viewWindow() const
{
    return m_view ? m_view->window() : nullptr;
}

bool BrowserViewController::hasShelf() const
{
    return bool(m_services.addToShelf());
}

void BrowserViewController::addToShelf(const std::vector<URL>& items)
{
    if (m_services.addToShelf() && !items.empty())
        m_services.addToShelf()(items);
}

bool BrowserViewController::hasViewOptions() const
{
    return m_services.hasViewOptions();
}

void BrowserViewController::showViewOptions()
{
    auto* controller = qobject_cast<ViewOptionsWindowController*>(m_services.viewOptions());
    if (!controller)
        return;
    controller->folderOptions().bind(*m_presentation);
    controller->showWindow();
}

bool BrowserViewController::hasAppUpdates() const
{
    return bool(m_services.appUpdates());
}

void BrowserViewController::checkAppsForUpdates()
{
    const std::vector<URL> apps = m_contextMenu->selectedApps();
    QWidget* window = SheetPresenter::windowOf(m_view);
    if (apps.empty() || !m_services.appUpdates() || !window || SheetPresenter::hasAttachedSheet(window)) {
        Sounds::beep();
        return;
    }
    const QPointer<BrowserViewController> self(this);
    QWidget* sheet = m_services.appUpdates()(apps, window, [self](const URL& file) {
        if (self)
            self->reveal(file);
    });
    if (auto* dialog = qobject_cast<QDialog*>(sheet))
        SheetPresenter::presentDialog(dialog, window);
}

QPointer<TagEditorController> BrowserViewController::editTags()
{
    if (!m_contextMenu->canTagSelection() || !m_view)
        return nullptr;
    const std::vector<URL> urls = selectedURLs();
    // Below the first selected item where it shows, else below the pane's top edge.
    QWidget* anchorView = m_view;
    QRect anchor(0, 0, m_view->width(), 0);
    if (FileCollectionController* shown = m_modes->shown()) {
        if (const std::optional<QRect> global = shown->screenRect(urls.front()))
            anchor = QRect(m_view->mapFromGlobal(global->topLeft()), global->size());
    } else if (m_outline) {
        if (const std::shared_ptr<FileNode> node = m_listing.node(urls.front())) {
            const QRect row = m_outline->visualRect(m_model->indexOf(node.get()));
            if (row.isValid() && m_outline->viewport()->rect().intersects(row)) {
                anchorView = m_outline->viewport();
                anchor = row;
            }
        }
    }
    QPointer<BrowserViewController> self(this);
    auto* editor = new TagEditorController(urls, m_services.undoManager(), m_services.tags(),
                                           [self]() -> std::shared_ptr<AlertWindow> {
                                               return self ? self->alertWindow() : nullptr;
                                           },
                                           m_view->window());
    editor->show(anchor, anchorView);
    return editor;
}

std::optional<URL> BrowserViewController::targetDirectory() const
{
    if (m_ordering.isShowingResults())
        return std::nullopt;
    // The columns put new and dropped items into the active column's folder.
    if (const ColumnController* columns = m_modes->presentations().columnController();
        columns && m_modes->currentMode() == BrowserViewMode::columns) {
        if (std::optional<URL> folder = columns->activeFolder())
            return folder;
    }
    return m_loading.directory;
}

} // namespace vf
