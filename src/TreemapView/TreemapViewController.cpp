/*
 * Turns the pane's entries into treemap items, hands them to the tile map and the legend, and
 * reports selection and opening back to the pane's delegate. Both apply and the setEntries
 * overloads end in setItems, which rebuilds the index, prunes the selection and lays out. Sizes
 * that arrive later through updateFolderSize change m_items in place and wait for a timed
 * relayout. The items, the index, the entries and the selection are matched by Treemap::pathKey,
 * so a lookup must build its key the same way.
 */
#include "TreemapView/TreemapViewController.h"

#include "TreemapView/TreemapLegendView.h"
#include "TreemapView/TreemapView.h"

#include "Browser/BrowserServices.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "Support/Saturating.h"

#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// Unknown, zero and negative sizes add nothing: sizes of 100, none and -5 total 100.
std::int64_t totalOf(const std::vector<TreemapItem>& items)
{
    std::int64_t total = 0;
    for (const TreemapItem& item : items)
        total = saturatingAdd(total, item.bytes && *item.bytes > 0 ? *item.bytes : 0);
    return total;
}

// Fills in identity and kind only; the callers decide on the bytes and the two size flags.
TreemapItem itemOf(const FileEntry& entry)
{
    TreemapItem item;
    item.url = entry.url();
    item.name = entry.displayName();
    item.isFolder = entry.isFolder();
    item.contentType = ContentType::of(entry.contentType());
    return item;
}

} // namespace

TreemapViewController::TreemapViewController(BrowserServices& services, IconOf iconOf)
    : TreemapController(services), m_iconOf(std::move(iconOf))
{
    // Single shot, and started only while idle: starting a running QTimer again resets its wait,
    // so a steady stream of sizes could postpone the relayout without end.
    m_relayoutWork.setSingleShot(true);
    m_relayoutWork.setInterval(relayoutDelayMs);
    connect(&m_relayoutWork, &QTimer::timeout, this, [this] { relayout(true); });
}

TreemapViewController::~TreemapViewController()
{
    // Deleting the root takes the map and the legend with it. If a parent widget destroyed the
    // root first, the guarded pointer is null and the delete does nothing.
    delete m_root.data();
}

void TreemapViewController::loadView()
{
    // Makes repeated calls cheap, so each accessor can call this first. After the root was
    // destroyed from outside, the next call builds a new one.
    if (m_root)
        return;
    m_root = new QWidget;
    m_root->setAutoFillBackground(true);
    m_root->setBackgroundRole(QPalette::Base);
    m_treemapView = new TreemapView(m_services.copies(), m_root);
    m_treemapView->controller = this;
    m_treemapView->iconOf = m_iconOf;
    // The pane focuses the mode's view; the keys belong to the map.
    m_root->setFocusProxy(m_treemapView);
    m_legend = new TreemapLegendView(m_root);
    m_legend->setFixedHeight(30);
    auto* layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives the map all the height that the legend's fixed 30 pixels leave.
    layout->addWidget(m_treemapView, 1);
    layout->addWidget(m_legend);
    // Comes last, so that whatever it sets off finds both child widgets in place.
    noteViewLoaded();
}

QWidget* TreemapViewController::view()
{
    loadView();
    return m_root;
}

QWidget* TreemapViewController::focusView()
{
    return treemapView();
}

TreemapView* TreemapViewController::treemapView()
{
    loadView();
    return m_treemapView;
}

TreemapLegendView* TreemapViewController::legend()
{
    loadView();
    return m_legend;
}

FileCollectionViewDelegate* TreemapViewController::delegate() const
{
    // Gives null when no delegate is set or when it is of another type, so callers test the
    // result.
    return dynamic_cast<FileCollectionViewDelegate*>(fileDelegate.data());
}

std::vector<FileEntry> TreemapViewController::selectedEntries() const
{
    // Without a view there can be no selection, and asking for it does not build one.
    if (!m_treemapView)
        return {};
    // std::set orders its keys by plain byte comparison.
    std::vector<FileEntry> selected;
    for (const std::string& key : m_treemapView->selectedKeys) {
        // A key needs both a current item and an entry. setItems can be called on its own and
        // leaves m_entries alone, so the two maps may differ.
        if (!m_indexByKey.contains(key))
            continue;
        if (const auto entry = m_entries.find(key); entry != m_entries.end())
            selected.push_back(entry->second);
    }
    return selected;
}

void TreemapViewController::apply(FileCollectionContent content, const FileCollectionMetadata& metadata,
                                  bool animated)
{
    // Only folders that privacy keeps from being measured would count here, and Linux has no such
    // folders: ones that can never be measured (copies, links, mount points) are unavailable instead.
    m_unmeasured = 0;
    // Without a disk-size source the plain sizes are used. In both branches the flag is set before
    // setEntries, because the relayout at its end passes it to the legend.
    if (!metadata.diskSize) {
        m_showsAllocatedSize = false;
        setEntries(content.entries, metadata.size, metadata.canMeasure, animated);
        return;
    }
    m_showsAllocatedSize = true;
    std::vector<TreemapItem> items;
    items.reserve(content.entries.size());
    for (const FileEntry& entry : content.entries) {
        TreemapItem item = itemOf(entry);
        const DiskSizeMeasurement measurement = metadata.diskSize(entry);
        switch (measurement.kind) {
        case DiskSizeMeasurement::Kind::measured:
            item.bytes = measurement.bytes;
            break;
        case DiskSizeMeasurement::Kind::partial:
            item.bytes = measurement.bytes;
            item.sizeIncomplete = true;
            break;
        // Nothing is set, so the item stays without bytes and unflagged; updateFolderSize can fill
        // it in later.
        case DiskSizeMeasurement::Kind::measuring:
            break;
        case DiskSizeMeasurement::Kind::unavailable:
            item.sizeUnavailable = true;
            break;
        }
        items.push_back(std::move(item));
    }
    setEntries(content.entries, std::move(items), animated);
}

void TreemapViewController::setEntries(const std::vector<FileEntry>& entries,
                                       const std::function<std::optional<std::int64_t>(const FileEntry&)>& size,
                                       const std::function<bool(const FileEntry&)>& canMeasure, bool animated)
{
    std::vector<TreemapItem> items;
    items.reserve(entries.size());
    for (const FileEntry& entry : entries) {
        TreemapItem item = itemOf(entry);
        // The callback's answer comes first, even for a directory. Next, anything but a directory
        // takes its own size, or 0 when it has none. A directory that can be measured keeps no
        // bytes for now.
        if (std::optional<std::int64_t> bytes = size ? size(entry) : std::nullopt) {
            item.bytes = bytes;
        } else if (!entry.isDirectory()) {
            item.bytes = entry.size().value_or(0);
        } else if (canMeasure && !canMeasure(entry)) {
            // Never measured: waiting for it would keep "Measuring" up for ever.
            item.sizeUnavailable = true;
        }
        items.push_back(std::move(item));
    }
    setEntries(entries, std::move(items), animated);
}

void TreemapViewController::setEntries(const std::vector<FileEntry>& entries, std::vector<TreemapItem> items,
                                       bool animated)
{
    m_entries.clear();
    m_entries.reserve(entries.size());
    // With duplicate keys the first entry stays, as the first item does in m_indexByKey, so both
    // maps point to the same one.
    for (const FileEntry& entry : entries)
        m_entries.try_emplace(Treemap::pathKey(entry.url()), entry);
    setItems(std::move(items), animated);
}

void TreemapViewController::setItems(std::vector<TreemapItem> items, bool animated)
{
    loadView();
    m_items = std::move(items);
    m_indexByKey.clear();
    m_indexByKey.reserve(m_items.size());
    // The index holds positions, so it has to be rebuilt whenever m_items is replaced. Changing an
    // item in place keeps it valid.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_indexByKey.try_emplace(Treemap::pathKey(m_items[i].url), i);
    std::erase_if(m_treemapView->selectedKeys, [this](const std::string& key) { return !m_indexByKey.contains(key); });
    relayout(animated);
}

void TreemapViewController::relayout(bool animated)
{
    const std::int64_t total = totalOf(m_items);
    // Set before the items, so that shares worked out during setItems use the total that belongs
    // to them.
    m_treemapView->totalBytes = total;
    // A map that is not on screen takes its new layout without a transition.
    m_treemapView->setItems(m_items, animated && m_root && m_root->isVisible());
    m_legend->update(m_items, total, m_unmeasured, m_showsAllocatedSize);
}

void TreemapViewController::updateFolderSize(const std::optional<FolderSize>& size, const URL& url)
{
    std::optional<std::int64_t> bytes;
    bool unavailable = false;
    bool incomplete = false;
    // With allocated sizes, a missing measurement clears the bytes and both flags, while a
    // measurement without allocatedBytes marks the item unavailable. With plain sizes both flags
    // end up false.
    if (m_showsAllocatedSize) {
        if (size) {
            bytes = size->allocatedBytes;
            unavailable = !size->allocatedBytes;
            incomplete = !size->allocationComplete;
        }
    } else if (size) {
        bytes = size->bytes;
    }
    const auto found = m_indexByKey.find(Treemap::pathKey(url));
    if (found == m_indexByKey.end())
        return;
    TreemapItem& item = m_items[found->second];
    // An unchanged result starts no timer and so costs no layout.
    if (item.bytes == bytes && item.sizeUnavailable == unavailable && item.sizeIncomplete == incomplete)
        return;
    item.bytes = bytes;
    item.sizeUnavailable = unavailable;
    item.sizeIncomplete = incomplete;
    // Every size of the next 0.15 s is shown by the one relayout already waiting.
    if (!m_relayoutWork.isActive())
        m_relayoutWork.start();
}

void TreemapViewController::select(const std::vector<URL>& urls, bool scroll)
{
    static_cast<void>(scroll);   // the map always shows everything
    loadView();
    std::set<std::string> keys;
    for (const URL& url : urls) {
        std::string key = Treemap::pathKey(url);
        // URLs without a current item are dropped. The keys replace the old selection rather than
        // add to it.
        if (m_indexByKey.contains(key))
            keys.insert(std::move(key));
    }
    m_treemapView->selectedKeys = std::move(keys);
    m_treemapView->update();
    selectionChanged();
}

std::optional<QRect> TreemapViewController::screenRect(const URL& url) const
{
    // None also when the map is hidden, as its tiles then have no place on screen.
    if (!m_treemapView || !m_treemapView->isVisible())
        return std::nullopt;
    const std::optional<TreemapTile> tile = m_treemapView->tile(Treemap::pathKey(url));
    if (!tile)
        return std::nullopt;
    // Rounds outwards to whole pixels: a tile from x 10.4 to 20.6 gives a rectangle from 10 to 21.
    const QRect local = tile->frame.toAlignedRect();
    return QRect(m_treemapView->mapToGlobal(local.topLeft()), local.size());
}

void TreemapViewController::selectionChanged()
{
    if (FileCollectionViewDelegate* pane = delegate())
        pane->fileViewSelectionDidChange(*this);
}

void TreemapViewController::activate(const TreemapTile& tile)
{
    if (!tile.item)
        return;
    // Returns even when onDrill is empty, so a folder is not opened through the delegate.
    if (tile.item->isFolder) {
        if (onDrill)
            onDrill(tile.item->url);
        return;
    }
    const auto entry = m_entries.find(tile.key);
    if (entry == m_entries.end())
        return;
    if (FileCollectionViewDelegate* pane = delegate())
        pane->openEntries({entry->second});
}

bool TreemapViewController::handleKey(const FileViewKey& key)
{
    // The delegate gets the key first; the map handles only Return with exactly one selected key,
    // and only if the delegate declined. That size check also makes reading the first key below
    // valid.
    if (FileCollectionViewDelegate* pane = delegate(); pane && pane->handleFileViewKey(key))
        return true;
    if (key.kind != FileViewKey::returnKey || !m_treemapView || m_treemapView->selectedKeys.size() != 1)
        return false;
    const std::optional<TreemapTile> tile = m_treemapView->tile(*m_treemapView->selectedKeys.begin());
    if (!tile)
        return false;
    activate(*tile);
    return true;
}

} // namespace vf
