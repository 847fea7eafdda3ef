#include "BrowserView/BrowserViewController.h"

#include "ColumnView/ColumnBrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/WidgetAlertWindow.h"
#include "Trash/Trash.h"

#include <QMetaMethod>

namespace vf {

bool BrowserViewController::canCommitRename() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&BrowserViewController::renameCommitted));
}

bool BrowserViewController::canRenameSelection() const
{
    // Not while a name is edited or the folder loads; several items would be a batch rename.
    if (m_inlineRename.isEditing() || m_loading.isLoadingFolder)
        return false;
    return !selectedURLs().empty() && currentMode() != BrowserViewMode::treemap;
}

void BrowserViewController::beginRename(const URL& url)
{
    // Items of read-only copies (containers, archives opened as folders) keep their names; the
    // program keeps no server copies yet, whose items would be renamed on the server. Trashed
    // items keep theirs too.
    if (!canCommitRename() || (m_services.copies().contains(url) && !m_servers->isServerFolder(url)) || Trash::isInTrash(url))
        return;
    view();
    if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        shown->select({url}, true);
        shown->beginRename(url);
        return;
    }
    const auto node = m_listing.node(url);
    if (!node)
        return;
    const QModelIndex index = m_model->indexOf(node.get(), ListColumns::nameColumn);
    // A child of a collapsed folder has no row.
    if (!index.isValid() || (index.parent().isValid() && !m_outline->isExpanded(index.parent())))
        return;
    if (m_inlineRename.isEditing())
        cancelInlineRename();
    select({node->entry.url()}, true);
    m_cells->armEditor(index);
    static_cast<QAbstractItemView*>(m_outline)->edit(index);
    QLineEdit* editor = m_cells->takeEditor();
    if (!editor)
        return;
    QPointer<FileOutlineView> outline(m_outline);
    m_nameField = std::make_shared<NameCellField>(editor, [outline](QWidget* closing) {
        if (outline)
            outline->closeEditorUncommitted(closing);
    });
    m_inlineRename.begin(node, m_nameField, this, true);
}

void BrowserViewController::cancelInlineRename()
{
    const std::shared_ptr<FileNode> node = m_inlineRename.cancel();
    m_nameField.reset();
    if (node)
        m_model->refresh(node.get());
}

bool BrowserViewController::validatesRename()
{
    CommandItem rename("renameSelection:");
    return validateCommand(rename);
}

bool BrowserViewController::renameInColumnsWhenShown(const URL& url, const URL& folder)
{
    auto* columns = dynamic_cast<ColumnBrowserViewController*>(m_presentations.columnController());
    if (!columns || currentMode() != BrowserViewMode::columns || m_ordering.isShowingResults())
        return false;
    columns->renameWhenShown(url, folder);
    return true;
}

void BrowserViewController::beginPendingRename()
{
    if (!pending.rename || !m_listing.node(*pending.rename))
        return;
    const URL url = *pending.rename;
    pending.rename.reset();
    beginRename(url);
}

void BrowserViewController::editingEnded(QWidget* editor, bool cancelled)
{
    if (!m_nameField || m_nameField->editor() != editor)
        return;
    const std::shared_ptr<NameCellField> field = std::move(m_nameField);
    // Escape puts the current name back: the edit then ends with nothing to rename.
    if (cancelled && m_inlineRename.node())
        field->setText(BrowserRenaming::editedText(m_inlineRename.node()->entry.name()));
    field->markClosed();
    auto ended = m_inlineRename.end(*field);
    if (!ended)
        return;
    const auto& [node, name] = *ended;
    if (!applyHeldListing())
        m_model->refresh(node.get());
    // A resort that came due during the edit runs now.
    m_sorting->renameEnded();
    if (m_outline)
        m_outline->setFocus(Qt::OtherFocusReason);
    // Text left as it was renames nothing, even where trimming would change the name.
    if (name == BrowserRenaming::editedText(node->entry.name()).trimmed())
        return;
    const std::string bytes = BrowserRenaming::typedName(name, node->entry.name());
    if (bytes.empty() || bytes == node->entry.name())
        return;
    m_rename->renameItem(node->entry.url(), bytes);
}

std::shared_ptr<AlertWindow> BrowserViewController::alertWindow()
{
    if (!m_alertWindow)
        m_alertWindow = std::make_shared<WidgetAlertWindow>(view());
    return m_alertWindow;
}

bool BrowserViewController::applyHeldListing()
{
    std::optional<BrowserRenaming::HeldListing> held = m_inlineRename.takeHeldListing(m_loading.reads().generation());
    if (held)
        apply(std::move(held->listing), {.preservingState = held->preservingState,
                                         .fromTop = held->fromTop,
                                         .sortedBy = held->sortedBy,
                                         .complete = held->complete,
                                         .progressive = held->progressive});
    if (m_filtering->deferredText())
        m_filtering->match(m_filtering->matchingText().value_or(*m_filtering->deferredText()), true);
    return held.has_value();
}

} // namespace vf
