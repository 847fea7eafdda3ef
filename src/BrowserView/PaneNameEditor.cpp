#include "BrowserView/PaneNameEditor.h"

#include "BrowserView/PaneListingApply.h"
#include "BrowserView/PaneModes.h"
#include "ColumnView/ColumnBrowserViewController.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserPendingActions.h"
#include "Browser/BrowserPresentations.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/NameCellField.h"
#include "BrowserView/PaneServers.h"
#include "BrowserView/PaneSorting.h"
#include "Copies/CopyProviders.h"
#include "Platform/CommandDispatcher.h"
#include "Trash/Trash.h"

namespace vf {

PaneNameEditor::PaneNameEditor(PaneNameEditorHost& host, Parts parts) : m_host(host), m_parts(parts) {}

PaneNameEditor::~PaneNameEditor() = default;

void PaneNameEditor::follow(FileCellDelegate& cells)
{
    connect(&cells, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
                editingEnded(editor, hint == QAbstractItemDelegate::RevertModelCache);
            });
}

void PaneNameEditor::release()
{
    if (m_parts.cells)
        disconnect(m_parts.cells, nullptr, this, nullptr);
    m_field.reset();
}

bool PaneNameEditor::canRenameSelection() const
{
    // Not while a name is edited or the folder loads; several items would be a batch rename.
    if (m_renaming.isEditing() || m_host.isLoadingFolder())
        return false;
    return !m_host.selectedURLs().empty() && m_parts.pane.currentMode() != BrowserViewMode::treemap;
}

void PaneNameEditor::beginRename(const URL& url)
{
    // Items of read-only copies (containers, archives opened as folders) keep their names; the
    // program keeps no server copies yet, whose items would be renamed on the server. Trashed
    // items keep theirs too.
    if (!m_host.canCommitRename() || (m_parts.copies.contains(url) && !m_parts.servers.isServerFolder(url))
        || Trash::isInTrash(url))
        return;
    m_host.view();
    if (FileCollectionController* shown = m_parts.presentations.controller(m_parts.pane.currentMode(), m_parts.pane)) {
        shown->select({url}, true);
        shown->beginRename(url);
        return;
    }
    const auto node = m_parts.listing.node(url);
    if (!node)
        return;
    FileOutlineView* outline = m_parts.outline;
    FileCellDelegate* cells = m_parts.cells;
    const QModelIndex index = m_parts.model.indexOf(node.get(), ListColumns::nameColumn);
    // A child of a collapsed folder has no row.
    if (!index.isValid() || (index.parent().isValid() && !outline->isExpanded(index.parent())))
        return;
    if (m_renaming.isEditing())
        cancel();
    m_host.select({node->entry.url()}, true);
    cells->armEditor(index);
    static_cast<QAbstractItemView*>(outline)->edit(index);
    QLineEdit* editor = cells->takeEditor();
    if (!editor)
        return;
    QPointer<FileOutlineView> closing(outline);
    m_field = std::make_shared<NameCellField>(editor, [closing](QWidget* field) {
        if (closing)
            closing->closeEditorUncommitted(field);
    });
    m_renaming.begin(node, m_field, this, true);
}

void PaneNameEditor::cancel()
{
    const std::shared_ptr<FileNode> node = m_renaming.cancel();
    m_field.reset();
    if (node)
        m_parts.model.refresh(node.get());
}

bool PaneNameEditor::validatesRename()
{
    CommandItem rename("renameSelection:");
    return m_host.validateCommand(rename);
}

bool PaneNameEditor::renameInColumnsWhenShown(const URL& url, const URL& folder)
{
    auto* columns = dynamic_cast<ColumnBrowserViewController*>(m_parts.presentations.columnController());
    if (!columns || m_parts.pane.currentMode() != BrowserViewMode::columns || m_host.showsResults())
        return false;
    columns->renameWhenShown(url, folder);
    return true;
}

void PaneNameEditor::beginPendingRename()
{
    BrowserPendingActions& pending = m_parts.pending;
    if (!pending.rename || !m_parts.listing.node(*pending.rename))
        return;
    const URL url = *pending.rename;
    pending.rename.reset();
    beginRename(url);
}

void PaneNameEditor::editingEnded(QWidget* editor, bool cancelled)
{
    if (!m_field || m_field->editor() != editor)
        return;
    const std::shared_ptr<NameCellField> field = std::move(m_field);
    // Escape puts the current name back: the edit then ends with nothing to rename.
    if (cancelled && m_renaming.node())
        field->setText(BrowserRenaming::editedText(m_renaming.node()->entry.name()));
    field->markClosed();
    auto ended = m_renaming.end(*field);
    if (!ended)
        return;
    const auto& [node, name] = *ended;
    if (!m_host.listingApply().applyHeldListing())
        m_parts.model.refresh(node.get());
    // A resort that came due during the edit runs now.
    m_parts.sorting.renameEnded();
    if (FileOutlineView* outline = m_parts.outline)
        outline->setFocus(Qt::OtherFocusReason);
    // Text left as it was renames nothing, even where trimming would change the name.
    if (name == BrowserRenaming::editedText(node->entry.name()).trimmed())
        return;
    const std::string bytes = BrowserRenaming::typedName(name, node->entry.name());
    if (bytes.empty() || bytes == node->entry.name())
        return;
    m_host.rename().renameItem(node->entry.url(), bytes);
}

} // namespace vf
