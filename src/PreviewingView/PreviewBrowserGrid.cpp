/*
 * Decides whether the panel shows its outline or its icon grid and, in icons mode, which folder
 * the grid lists. updateMode() swaps the two views and makes the grid on first need; refresh()
 * then fills it with the children of the scope folder, or with the listing's roots when the scope
 * is null. Grid events return through callbacks to the session, which holds the selection and the
 * expanded folders. The mode, the scope and the comic override are kept here.
 */
#include "PreviewingView/PreviewBrowserGrid.h"

#include "Prefs/BookFormat.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewListing.h"
#include "Previewing/PreviewSession.h"
#include "PreviewingView/PreviewCollectionView.h"
#include "PreviewingView/PreviewGridController.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace vf {

// The host holds references, so the session, listing, preferences and both widgets must outlive
// this object.
PreviewBrowserGrid::PreviewBrowserGrid(Host host) : m_host(std::move(host)) {}

// Defined here because the header only forward-declares the grid controller, and its unique_ptr
// needs the complete type to delete it.
PreviewBrowserGrid::~PreviewBrowserGrid() = default;

// The extension is lowercased before the lookup, so a file name in capitals is matched too. The
// old scope belongs to the previous root and is dropped. The mode in force does not change until
// updateMode() runs.
void PreviewBrowserGrid::newRoot()
{
    const std::optional<FileEntry>& root = m_host.session.root();
    const bool comic =
        root && BookFormat::comics().contains(QString::fromStdString(root->url().pathExtension()).toLower());
    m_comicMode = comic ? std::optional<PreviewViewMode>(PreviewViewMode::icons) : std::nullopt;
    m_scope.reset();
}

bool PreviewBrowserGrid::choose(PreviewViewMode mode)
{
    if (m_host.session.isClosed())
        return false;
    if (!m_comicMode) {
        // The preference's own notice brings the options back here.
        m_host.preferences.setPreviewViewMode(mode);
        return false;
    }
    // Only records the choice; m_mode and the views follow when the options are reapplied.
    m_comicMode = mode;
    return true;
}

PreviewViewMode PreviewBrowserGrid::wanted() const
{
    // A root that holds no items is shown as a list, even when a comic override is set.
    if (!m_host.session.isContainer())
        return PreviewViewMode::list;
    return m_comicMode.value_or(m_host.preferences.previewViewMode());
}

bool PreviewBrowserGrid::updateMode()
{
    const PreviewViewMode next = wanted();
    const PreviewViewMode before = m_mode;
    if (before != PreviewViewMode::icons && next == PreviewViewMode::icons) {
        // The grid opens in the folder that holds the selection.
        const Item& selected = m_host.session.selected();
        // No selection, or a parent that cannot be locked, gives a null scope, which refresh()
        // reads as the root level. The scope is set only on entering icons mode, so a repeated
        // call keeps the folder the user went to.
        m_scope = selected ? selected->parent.lock() : nullptr;
    }
    // Must be set before the lines below, since icons() reads it.
    m_mode = next;
    m_host.outline.setVisible(!icons());
    if (icons())
        ensureGrid();
    if (m_grid) {
        m_grid->view()->setVisible(icons());
        if (!icons())
            m_grid->pause();
    }
    return before != m_mode;
}

void PreviewBrowserGrid::optionsChanged()
{
    if (m_host.session.isClosed())
        return;
    const bool changed = updateMode();
    if (m_grid)
        m_grid->updateAppearance();
    if (changed) {
        refresh(false);
        QWidget* keys = icons() && m_grid ? static_cast<QWidget*>(m_grid->view()) : &m_host.outline;
        // Focus moves only in a visible window.
        if (keys->window()->isVisible())
            keys->setFocus(Qt::OtherFocusReason);
    }
}

void PreviewBrowserGrid::appearanceChanged()
{
    if (m_grid)
        m_grid->updateAppearance();
}

void PreviewBrowserGrid::selectionChanged()
{
    // Nothing is passed on in list mode; refresh() hands over the selection when the grid comes
    // back.
    if (icons() && m_grid)
        m_grid->select(m_host.session.selected().get());
}

PreviewGridController& PreviewBrowserGrid::ensureGrid()
{
    if (m_grid)
        return *m_grid;
    // Made before the grid, which keeps a plain pointer to it. It is also declared before the
    // grid, so it is destroyed after it.
    if (m_host.archiveAccess)
        m_memberThumbnails = std::make_unique<PreviewArchiveThumbnails>(m_host.archiveAccess);
    m_grid = std::make_unique<PreviewGridController>(m_host.preferences, m_host.thumbnails, m_host.iconOf);
    m_grid->archiveThumbnails = m_memberThumbnails.get();
    m_grid->onDrag = m_host.drag;
    m_grid->onSelection = [this](const Item& item) {
        // An empty grid selection selects the folder being shown instead. Events that arrive in
        // list mode are dropped.
        if (icons() && !m_host.session.isClosed())
            m_host.session.select(item ? item : m_scope);
    };
    m_grid->onActivate = [this](const Item& item) { activate(item); };
    m_grid->onClose = m_host.close;
    m_grid->onContextMenu = m_host.menu;
    if (QLayout* layout = m_host.listHost.layout())
        layout->addWidget(m_grid->view());
    return *m_grid;
}

void PreviewBrowserGrid::refresh(bool resetScroll)
{
    if (!icons())
        return;
    const PreviewItem::List& items = m_scope ? m_host.listing.children(m_scope.get()) : m_host.listing.roots();
    const Item& selected = m_host.session.selected();
    // A selection outside the shown items moves to the scope folder. The scope itself may stay
    // selected, although it is not among its own children.
    if (selected && selected != m_scope && std::ranges::find(items, selected) == items.end())
        m_host.session.select(m_scope);
    // The selection is read again, because the call above may have changed it.
    ensureGrid().apply(items, m_host.session.selected(), resetScroll);
}

void PreviewBrowserGrid::activate(const Item& item)
{
    // An item the grid no longer holds is ignored.
    if (!icons() || m_host.session.isClosed() || !m_grid || !item
        || std::ranges::find(m_grid->items(), item) == m_grid->items().end())
        return;
    if (!item->isFolder()) {
        m_host.session.select(item);
        m_host.open();
        return;
    }
    m_scope = item;
    m_host.clearQuery();
    (void)m_host.session.expand(item);
    // Runs after the folder is expanded and before refresh(), which takes the folder's children
    // from the listing.
    m_host.listing.rebuild(m_host.session.roots(), true);
    m_host.session.select(item);
    refresh(true);
    m_host.updateViewControls();
}

void PreviewBrowserGrid::goToParent()
{
    if (!icons() || !m_scope || m_host.session.isClosed())
        return;
    // Keeps the folder alive and at hand while m_scope moves to its parent. Leaving B inside A
    // makes A the scope and selects B, which refresh() then finds among A's children.
    const Item scope = m_scope;
    m_host.session.collapse(*scope);
    m_scope = scope->parent.lock();
    m_host.session.select(scope);
    refresh(true);
    m_host.updateViewControls();
}

void PreviewBrowserGrid::close()
{
    // The grid is closed but not destroyed; releasing the scope lets go of its item.
    if (m_grid)
        m_grid->close();
    m_scope.reset();
}

} // namespace vf
