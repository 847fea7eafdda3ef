/*
 * Moves selection, focus and renaming along the chain of columns. A target row may not be loaded
 * yet, so select, reveal, moveRight and renameWhenShown leave a waiting intent behind, which
 * paneLoaded carries out and which paneFailed or a newer action can drop. A reveal goes one column
 * at a time: selecting a folder opens the next column, and the load of that column resumes
 * continueReveal. Changes of the active column are reported through reportSelection and
 * reportLocation.
 */
#include "ColumnView/ColumnBrowserViewController.h"

#include "Browser/BrowserRenaming.h"
#include "Browser/BrowserServices.h"
#include "GridView/FileCollectionViewDelegate.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vf {

namespace {

std::string key(const URL& url)
{
    return ColumnPane::pathKey(url);
}

std::string standardizedKey(const URL& url)
{
    return ColumnPane::pathKey(url.lexicallyStandardized());
}

} // namespace

void ColumnBrowserViewController::select(const std::vector<URL>& urls, bool scroll)
{
    if (m_panes.empty())
        return;
    if (!urls.empty()) {
        const std::string parent = standardizedKey(urls.front().deletingLastPathComponent());
        const bool oneParent = std::ranges::all_of(
            urls, [&](const URL& url) { return standardizedKey(url.deletingLastPathComponent()) == parent; });
        if (oneParent) {
            // Searches from the deepest column down to index 1; the root column is dealt with
            // after the loop.
            for (int i = int(m_panes.size()) - 1; i >= 1; --i) {
                ColumnPane* pane = m_panes[std::size_t(i)];
                if (standardizedKey(pane->folder) != parent)
                    continue;
                m_activeIndex = i;
                const bool listed = !pane->entries().empty()
                                    && std::ranges::all_of(urls, [&](const URL& url) { return pane->row(url).has_value(); });
                if (listed) {
                    pane->select(urls, scroll);
                } else {
                    // Stored before the reload, so that the pane's report finds it in paneLoaded.
                    m_selectWhenLoaded = WaitingSelection {pane, urls, scroll};
                    pane->reload(nullptr);
                }
                return;
            }
        }
    }
    ColumnPane* root = m_panes.front();
    // A single item that the root does not list and that belongs to another folder needs a chain
    // of columns. An unlisted item directly in the root folder stays with the root column.
    if (urls.size() == 1 && !root->row(urls.front())
        && (!m_root || key(urls.front().deletingLastPathComponent()) != key(*m_root))) {
        reveal(urls.front());
        return;
    }
    root->select(urls, scroll);
}

void ColumnBrowserViewController::reveal(const URL& url)
{
    if (!m_root || m_panes.empty())
        return;
    std::optional<std::vector<URL>> chain = applications().revealChain(url, *m_root, m_panes.front()->entries());
    if (!chain)
        return;
    m_pendingReveal = std::move(*chain);
    // Keeps the root column, from which the chain is walked again.
    removeColumns(0);
    continueReveal();
}

void ColumnBrowserViewController::continueReveal()
{
    if (m_pendingReveal.empty() || m_panes.empty())
        return;
    const URL next = m_pendingReveal.front();
    ColumnPane* last = m_panes.back();
    if (!last->isLoaded())
        return;
    if (!last->row(next)) {
        // A partial listing may still bring the row, so the chain waits; a complete one without it
        // ends the reveal.
        if (!last->hasPartialListing())
            m_pendingReveal.clear();
        return;
    }
    // Taken off before selecting, so a nested call through selectionChanged sees the next step.
    // For the chain A, A/B the root selects A, and the column of A then selects B and gets the
    // focus.
    m_pendingReveal.erase(m_pendingReveal.begin());
    const bool already = last->selectedKeys() == std::vector<std::string> {key(next)};
    const bool finished = m_pendingReveal.empty();
    last->select({next}, true);
    // Opens the next column by hand, in case selecting the same row again brings no change.
    if (already)
        selectionChanged(*last, false);
    if (finished)
        focus(*last);
}

void ColumnBrowserViewController::paneLoaded(ColumnPane& pane, bool firstLoad)
{
    // A column taken out of the chain lives on until its deferred deletion and may still report.
    if (indexOf(pane) < 0)
        return;
    if (firstLoad && m_focusWhenLoaded == &pane) {
        m_focusWhenLoaded = nullptr;
        // An empty column drops the waiting focus and leaves it where it was.
        if (!pane.entries().empty()) {
            pane.selectRow(0);
            focus(pane);
        }
    }
    continueReveal();
    if (m_selectWhenLoaded && m_selectWhenLoaded->pane == &pane) {
        const bool all = !pane.entries().empty()
                         && std::ranges::all_of(m_selectWhenLoaded->urls,
                                                [&](const URL& url) { return pane.row(url).has_value(); });
        // Waits for more rows while the listing is partial, unless all wanted ones are there. Once
        // it is complete, the selection goes ahead even if some are missing.
        if (!pane.hasPartialListing() || all) {
            // Taken out first, because selectionChanged resets m_selectWhenLoaded while the pane
            // is still using the URLs.
            const WaitingSelection waiting = *std::exchange(m_selectWhenLoaded, std::nullopt);
            pane.select(waiting.urls, waiting.scroll);
        }
    }
    if (m_renameWhenLoaded == &pane && m_pendingRename && pane.row(*m_pendingRename)) {
        // Copied before dropIntents clears the stored URL.
        const URL url = *m_pendingRename;
        dropIntents();
        pane.select({url}, true);
        beginRename(url);
    }
}

void ColumnBrowserViewController::paneFailed(ColumnPane& pane)
{
    if (m_renameWhenLoaded == &pane)
        dropIntents();
    if (m_selectWhenLoaded && m_selectWhenLoaded->pane == &pane)
        m_selectWhenLoaded.reset();
}

void ColumnBrowserViewController::renameWhenShown(const URL& url, const URL& folder)
{
    const auto found = std::ranges::find_if(
        m_panes, [&](ColumnPane* pane) { return standardizedKey(pane->folder) == standardizedKey(folder); });
    if (found == m_panes.end())
        return;
    ColumnPane* pane = *found;
    // A reveal still in progress would move the selection away from the item to be renamed.
    m_pendingReveal.clear();
    if (m_focusWhenLoaded == pane)
        m_focusWhenLoaded = nullptr;
    m_pendingRename = url;
    m_renameWhenLoaded = pane;
    pane->reload(nullptr);
}

void ColumnBrowserViewController::paneBecameActive(ColumnPane& pane)
{
    const int i = indexOf(pane);
    // Focus returning to the column that is active already must not drop the waiting intents.
    if (i < 0 || i == m_activeIndex)
        return;
    dropIntents();
    m_activeIndex = i;
    reportSelection(false);
    reportLocation();
}

void ColumnBrowserViewController::moveRight(ColumnPane& pane)
{
    const int i = indexOf(pane);
    if (i < 0 || std::size_t(i + 1) >= m_panes.size())
        return;
    ColumnPane* next = m_panes[std::size_t(i + 1)];
    if (!next->isLoaded()) {
        // paneLoaded completes the move once the column has its rows.
        m_focusWhenLoaded = next;
        return;
    }
    if (next->entries().empty())
        return;
    if (!next->tableView()->selectionModel()->hasSelection())
        next->selectRow(0);
    focus(*next);
    revealColumns(true, m_preview ? static_cast<QWidget*>(m_preview) : m_panes.back());
}

void ColumnBrowserViewController::moveLeft(ColumnPane& pane)
{
    const int i = indexOf(pane);
    if (i < 1)
        return;
    // selectionChanged on this pane would make it the active column again, so the flag surrounds
    // the clearing.
    pane.suppressSelection = true;
    pane.tableView()->clearSelection();
    pane.suppressSelection = false;
    // The column being left stays visible; deeper ones and the preview go. From column 2, columns
    // 0 to 2 remain.
    removeColumns(i);
    m_activeIndex = i - 1;
    ColumnPane* parent = m_panes[std::size_t(i - 1)];
    focus(*parent);
    // Focusing the parent made it active already; the reports below cover a parent that had focus.
    m_activeIndex = i - 1;
    revealColumns(true, parent);
    reportSelection(false);
    reportLocation();
}

bool ColumnBrowserViewController::focusParentColumn()
{
    ColumnPane* pane = activePane();
    if (m_activeIndex < 1 || !pane)
        return false;
    moveLeft(*pane);
    // In the parent column the folder just left is usually still selected, and reportLocation
    // would name that one. Here the location becomes the parent column's own folder: with /a and
    // /a/b open, it is /a.
    if (ColumnPane* active = activePane()) {
        m_location = active->folder;
        if (onLocationChange)
            onLocationChange(active->folder);
    }
    return true;
}

bool ColumnBrowserViewController::handleKey(const FileViewKey& key, ColumnPane& pane)
{
    // Backspace and typed text edit the pane's filter, which filters the root column only; in a
    // deeper column typing selects by name there.
    const bool filterKey = key.kind == FileViewKey::backspace || key.kind == FileViewKey::typed;
    if (filterKey && !pane.isRoot)
        return false;
    FileCollectionViewDelegate* host = delegate();
    if (host && host->handleFileViewKey(key))
        return true;
    if (key.kind == FileViewKey::returnKey) {
        open(pane);
        return true;
    }
    return false;
}

bool ColumnBrowserViewController::keepsBackspace(const ColumnPane& pane) const
{
    const FileCollectionViewDelegate* host = delegate();
    return pane.isRoot && host && host->fileViewKeepsBackspace();
}

void ColumnBrowserViewController::open(ColumnPane& pane)
{
    std::vector<FileEntry> files;
    // Selected folders are left out, so a selection of folders alone opens nothing.
    for (const FileEntry& entry : pane.selectedEntries())
        if (!entry.isFolder())
            files.push_back(entry);
    FileCollectionViewDelegate* host = delegate();
    if (!files.empty() && host)
        host->openEntries(std::move(files));
}

QMenu* ColumnBrowserViewController::menu(ColumnPane& pane)
{
    if (const int i = indexOf(pane); i >= 0)
        m_activeIndex = i;
    // Forced, so that the delegate hears of the selection before it builds the menu, even when it
    // is unchanged.
    reportSelection(true);
    FileCollectionViewDelegate* host = delegate();
    return host ? host->fileViewContextMenu() : nullptr;
}

bool ColumnBrowserViewController::beginRename(const URL& url)
{
    cancelRename();
    if (m_panes.empty())
        return false;
    // The deepest column that lists the item wins.
    const auto found = std::find_if(m_panes.rbegin(), m_panes.rend(), [&](ColumnPane* pane) { return pane->row(url).has_value(); });
    if (found == m_panes.rend())
        return false;
    ColumnPane* pane = *found;
    const int row = *pane->row(url);
    const FileEntry entry = pane->entries()[std::size_t(row)];
    ColumnTableView* table = pane->tableView();
    const QModelIndex index = table->model()->index(row, 0);
    table->scrollTo(index);
    const QRect frame = table->visualRect(index);
    const std::string original = entry.name();
    const QString initial = BrowserRenaming::editedText(original);
    auto* field = new InlineRenameField(initial, entry.isFolder(), false, table->viewport());
    field->setFont(pane->typography.font);
    const int height = QFontMetrics(pane->typography.font).height() + 8;
    const int x = frame.left() + ColumnCellView::textStart() - 3;
    // At least 80 wide: a viewport of 200 with x = 28 gives 164, while one of 90 gives 54 and is
    // raised to 80.
    field->setGeometry(x, frame.center().y() - height / 2, std::max(80, table->viewport()->width() - x - 8), height);
    pane->renamingRow = row;
    m_renameField = field;
    // The column can be deleted while the field is open, so the callback checks it first.
    QPointer<ColumnPane> owner(pane);
    field->onEnd = [this, owner] {
        m_renameField = nullptr;
        if (!owner)
            return;
        owner->renamingRow.reset();
        // removeColumns takes a column out of the chain before it cancels the field, so a column
        // on its way out gets neither focus nor deferred changes.
        if (indexOf(*owner) >= 0) {
            if (owner->window()->isActiveWindow())
                focus(*owner);
            owner->applyDeferred();
        }
    };
    // A copy of the URL, so the commit names the edited item even if the rows have changed
    // meanwhile.
    const URL renamed = entry.url();
    field->onCommit = InlineRenameField::committing(original, [this, renamed](const std::string& bytes) {
        if (FileCollectionViewDelegate* host = delegate())
            host->fileViewRename(renamed, bytes);
    });
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectBase();
    return true;
}

void ColumnBrowserViewController::cancelRename()
{
    if (m_renameField)
        m_renameField->cancel();
}

} // namespace vf
