/*
 * Runs a gallery: a large preview with a name and a detail line above a one-row strip of
 * thumbnails. Listings, clicks and keys settle on a selection, a lead row and an anchor;
 * schedulePreview() then shows the lead's entry, and the pane is told of a changed selection.
 * m_selecting is raised while the code here changes the selection, so that the strip's signal is
 * not handled as well. Row numbers hold only until the next listing or step, so what must outlast
 * a listing is kept by URL. An open rename field holds new listings back until endRename().
 */
#include "GalleryView/GalleryViewController.h"

#include "Browser/BrowserServices.h"
#include "Desktop/Clipboard.h"
#include "GalleryView/GalleryRootView.h"
#include "GridView/DropHighlightView.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "GridView/GridMoves.h"
#include "Browser/BrowserRenaming.h"
#include "GridView/InlineRenameField.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Queue/CopyFetchJob.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "Support/Format.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QApplication>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <climits>
#include <unordered_set>

namespace vf {
namespace {

// An item's key: its path with one trailing "/" removed, so a folder is found either way.
std::string keyOf(const URL& url)
{
    // A lone "/" is left as it is, or the root would get an empty key; "/a/b/" becomes "/a/b".
    std::string path = url.path();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

QFont sizedFont(double points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

} // namespace

GalleryViewController::GalleryViewController(BrowserServices& services, IconOf iconOf)
    : GalleryController(services), m_iconOf(std::move(iconOf))
{
}

// The order matters. The rename field's callbacks are emptied first, because deleting the view
// deletes the field too and must not start endRename() or a commit. The drawings go before the
// view and cancel their own requests.
GalleryViewController::~GalleryViewController()
{
    if (m_renameField)
        m_renameField->onEnd = nullptr, m_renameField->onCommit = nullptr;
    if (m_previewTicket)
        m_services.thumbnails().cancel(m_previewTicket);
    m_pool.clear();
    // Deleting the view moves the focus out of it, which its strip reports here: it finds no view.
    GalleryRootView* root = m_root.data();
    m_root = nullptr;
    delete root;
}

QWidget* GalleryViewController::view()
{
    if (m_root)
        return m_root;
    m_root = new GalleryRootView(*this);
    m_previewBox = new QWidget(m_root);
    m_preview = new QuickLookPreviewView(QuickLookPreviewView::Style::normal, m_previewBox);
    // The name and details are said once, under the preview.
    m_preview->setCaptionShown(false);
    m_preview->hide();
    m_iconView = new QLabel(m_previewBox);
    m_iconView->setAlignment(Qt::AlignCenter);
    m_iconView->setScaledContents(false);
    m_nameLabel = new QLabel(m_root);
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_nameLabel->setFont(sizedFont(15, QFont::DemiBold));
    m_detailLabel = new QLabel(m_root);
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_detailLabel->setFont(sizedFont(12, QFont::Normal));
    m_detailLabel->setForegroundRole(QPalette::PlaceholderText);
    m_separator = new QFrame(m_root);
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);
    m_strip = new GalleryStripView(m_layout, static_cast<GalleryStripHost&>(*this), m_root);
    m_strip->setModel(&m_items);
    m_strip->paintItem = [this](QPainter& painter, int row, const QRectF& frame) { paintItem(painter, row, frame); };
    m_strip->onDoubleClick = [this](int) { openSelection(); };
    // setModel() gives the strip a new selection model, so the revision counter and the signal
    // below are attached after that call.
    followSelectionRevision();
    // Only changes made by the strip itself, such as a click, get through; code here that sets the
    // selection updates lead, preview and report on its own.
    connect(m_strip->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_selecting)
            return;
        selectionChangedByView();
        schedulePreview(false, false);
        scheduleSelectionReport();
    });
    m_dropHighlight = new DropHighlightView(m_root);
    // The pane focuses the mode's view: the keys go to the strip.
    m_root->setFocusProxy(m_strip);
    m_previewWork = new QTimer(this);
    m_previewWork->setSingleShot(true);
    // The rest is measured to the millisecond, not to the coarse timer's 5 %.
    m_previewWork->setTimerType(Qt::PreciseTimer);
    m_services.clipboard().notifications().observe(
        QLatin1String(Clipboard::clipboardChanged), this, [this](const Notification&) { refreshVisibleItems(false); },
        &m_services.clipboard());
    layOut();
    return m_root;
}

QWidget* GalleryViewController::focusView()
{
    view();
    return m_strip;
}

double GalleryViewController::stripHeight() const
{
    const QStyle* style = m_strip ? m_strip->style() : QApplication::style();
    // Bars that stay on screen take their room below the items.
    if (style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, m_strip))
        return stripBase;
    return stripBase + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_strip);
}

// Places everything from the bottom up: the strip keeps its height, then come the separator, the
// details and the name, and the preview box gets what is left, down to zero. In a root 648 wide
// the labels and the box are 600 wide, 24 in from either side.
void GalleryViewController::layOut()
{
    if (!m_root)
        return;
    const QRect area = m_root->rect();
    const int strip = int(stripHeight());
    const int nameHeight = QFontMetrics(m_nameLabel->font()).height();
    const int detailHeight = QFontMetrics(m_detailLabel->font()).height();
    const int width = std::max(0, area.width() - 48);
    const int stripTop = area.height() - strip;
    const int separatorTop = stripTop - 1;
    const int detailTop = separatorTop - 12 - detailHeight;
    const int nameTop = detailTop - 2 - nameHeight;
    const int boxHeight = std::max(0, nameTop - 10 - 16);
    m_previewBox->setGeometry(24, 16, width, boxHeight);
    m_preview->setGeometry(m_previewBox->rect());
    // The smallest limit wins: a box of 600 by 400 allows 480 by its width and 360 by its height,
    // so the side is 360 unless previewSize is smaller.
    const int side = int(std::min({previewSize, 0.8 * width, 0.9 * boxHeight}));
    m_iconView->setGeometry((width - side) / 2, (boxHeight - side) / 2, std::max(side, 0), std::max(side, 0));
    if (!m_iconView->pixmap().isNull() && side > 0)
        m_iconView->setPixmap(m_iconView->pixmap());
    m_nameLabel->setGeometry(24, nameTop, width, nameHeight);
    m_nameLabel->setText(QFontMetrics(m_nameLabel->font()).elidedText(m_name, Qt::ElideMiddle, width));
    m_detailLabel->setGeometry(24, detailTop, width, detailHeight);
    m_separator->setGeometry(0, separatorTop, area.width(), 1);
    m_strip->setGeometry(0, stripTop, area.width(), strip);
    m_dropHighlight->setGeometry(area.adjusted(3, 3, -3, -3));
    if (m_renameField) {
        const QRect label = m_nameLabel->geometry();
        const int field = int(renameFieldWidth(label.width()));
        m_renameField->setGeometry(label.center().x() - field / 2 + 1, label.top() - 3, field, label.height() + 6);
    }
}

// At least 240 and at most the label's own width: a label of 600 gives 360, one of 300 gives 240
// and one of 200 gives 200.
double GalleryViewController::renameFieldWidth(double labelWidth)
{
    return std::min(labelWidth, std::max(240.0, 0.6 * labelWidth));
}

FileCollectionViewDelegate* GalleryViewController::delegate() const
{
    return dynamic_cast<FileCollectionViewDelegate*>(fileDelegate.data());
}

std::optional<int> GalleryViewController::indexOf(const URL& url) const
{
    return rowsOf({url}).front();
}

// Looks all URLs up together, then asks again only for the file URLs that missed, in their other
// spelling: "/a/b/" is tried as "/a/b", and "/a/b" as a folder. The answer keeps the order of the
// URLs, with an empty slot where nothing matched.
std::vector<std::optional<int>> GalleryViewController::rowsOf(const std::vector<URL>& urls) const
{
    std::vector<std::optional<int>> rows = m_items.rowsOf(urls);
    // An item is found with or without one trailing "/" after its path.
    std::vector<URL> other;
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < urls.size(); ++k) {
        if (rows[k] || !urls[k].isFileURL())
            continue;
        const std::string path = urls[k].path();
        if (path.size() < 2)
            continue;
        other.push_back(path.back() == '/' ? URL::fileURL(keyOf(urls[k])) : URL::fileURL(path, true));
        at.push_back(k);
    }
    if (!other.empty()) {
        const std::vector<std::optional<int>> found = m_items.rowsOf(other);
        for (std::size_t k = 0; k < at.size(); ++k)
            rows[at[k]] = found[k];
    }
    return rows;
}

std::vector<FileEntry> GalleryViewController::selectedEntries() const
{
    return m_items.selectedEntries(m_strip ? m_strip->selectionModel() : nullptr);
}

void GalleryViewController::visitSelectedEntries(const std::function<void(const FileEntry&)>& visit) const
{
    m_items.visitSelected(m_strip ? m_strip->selectionModel() : nullptr, visit);
}

void GalleryViewController::followSelectionRevision()
{
    m_items.countSelectionChanges(m_strip->selectionModel(), this, m_selectionRevision);
}

std::size_t GalleryViewController::selectionCount() const
{
    return m_items.selectedCount(m_strip ? m_strip->selectionModel() : nullptr);
}

// A new directory ends an open rename before the entries are set, since setEntries() would
// otherwise hold them back for the field. Keys are compared, so a trailing "/" alone is no change
// of directory.
void GalleryViewController::apply(FileCollectionContent content, const FileCollectionMetadata&, bool)
{
    const auto key = [](const std::optional<URL>& url) { return url ? std::optional<std::string>(keyOf(*url)) : std::nullopt; };
    if (key(m_directory) != key(content.directory) && m_renameField)
        cancelRename();
    m_directory = content.directory;
    m_details = content.details;
    // A complete listing right after a partial one still arrives as more of the same.
    setEntries(std::move(content.entries), !content.complete || m_hasPartialListing);
    // Updated only after the call above has read the previous value: of partial, partial,
    // complete, all three are applied as incremental, and a further complete listing is not.
    m_hasPartialListing = !content.complete;
}

// Replaces the listing and carries selection and lead across as URLs, because the old row numbers
// mean nothing once the model holds the new entries. Entries that are gone drop out of the
// selection, and if none is left the first item is taken. During a rename a later listing
// overwrites the deferred one, so the newest is shown.
void GalleryViewController::setEntries(std::vector<FileEntry> entries, bool incremental)
{
    view();
    // The field stays over its item: what comes meanwhile is shown when the rename ends.
    if (m_renameField) {
        m_deferredEntries = std::move(entries);
        return;
    }
    std::vector<URL> selected;
    visitSelectedEntries([&selected](const FileEntry& entry) { selected.push_back(entry.url()); });
    std::optional<URL> leadURL;
    if (m_lead && *m_lead < m_items.rowCount())
        leadURL = m_items.entry(*m_lead).url();
    const int scrolled = m_strip->horizontalScrollBar()->value();
    m_selecting = true;
    m_items.apply(std::move(entries), !incremental);
    std::vector<int> rows;
    for (const std::optional<int>& row : rowsOf(selected))
        if (row)
            rows.push_back(*row);
    std::ranges::sort(rows);
    if (rows.empty() && m_items.rowCount() > 0)
        rows.push_back(0);
    m_strip->relayout();
    setSelectedRows(rows);
    m_selecting = false;
    const std::optional<int> kept = leadURL ? indexOf(*leadURL) : std::nullopt;
    std::optional<int> lead = kept;
    if (!lead && !rows.empty())
        lead = rows.front();
    // A lead that survived leaves the strip where it was scrolled; a new lead, the first selected
    // row, is brought into view instead.
    if (kept || !lead) {
        m_strip->horizontalScrollBar()->setValue(scrolled);
    } else {
        m_strip->reveal(*lead);
    }
    m_lead = lead;
    m_anchor = lead;
    forgetItemsGone();
    m_strip->viewport()->update();
    schedulePreview(false, false);
    scheduleSelectionReport();
}

// Drops the drawings whose URL has no row any more, which also cancels their requests. The URLs
// are gathered first, so the map is not changed while it is walked.
void GalleryViewController::forgetItemsGone()
{
    std::vector<URL> drawn;
    drawn.reserve(m_pool.size());
    for (const auto& [url, item] : m_pool)
        drawn.push_back(url);
    const std::vector<std::optional<int>> rows = m_items.rowsOf(drawn);
    for (std::size_t k = 0; k < drawn.size(); ++k)
        if (!rows[k])
            m_pool.erase(drawn[k]);
}

// Applies the steps in place and returns whether the item count then matches the expected one.
// While a rename is open or a listing is deferred it returns false before touching anything.
bool GalleryViewController::applyChanges(const FileCollectionChanges& changes)
{
    // A field over an item keeps it in place: what comes meanwhile waits as a whole listing.
    if (m_renameField || m_deferredEntries || !m_strip || !m_directory)
        return false;
    const int scrolled = m_strip->horizontalScrollBar()->value();
    const std::optional<int> leadBefore = m_lead;
    // The selection model carries the selected rows across the steps; the lead is followed here.
    const bool was = std::exchange(m_selecting, true);
    // The rows of a step refer to the state left by the step before, so lead, anchor, drawings and
    // model advance together.
    for (const FileCollectionChanges::Step& step : changes.steps) {
        FileItemCollection::follow(m_lead, step);
        FileItemCollection::follow(m_anchor, step);
        // The drawings of the items that go go with them; the rest stay, however they moved.
        if (step.kind == FileCollectionChanges::Step::Kind::remove)
            for (const int row : step.rows)
                if (row >= 0 && row < m_items.rowCount())
                    m_pool.erase(m_items.entry(row).url());
        // Comes after the drawings are dropped, since the removed rows must still lead to their
        // entries there.
        m_items.apply(step);
    }
    m_hasPartialListing = !changes.complete;
    // The strip keeps one item selected while it has any: the one that took the lead's place.
    if (m_items.rowCount() > 0 && !m_strip->selectionModel()->hasSelection()) {
        // If row 4 of five items led and was removed, four remain and row 3 is taken.
        const int row = std::min(leadBefore.value_or(0), m_items.rowCount() - 1);
        setSelectedRows({row});
        m_lead = row;
        m_anchor = row;
    } else if (m_items.rowCount() == 0) {
        m_lead.reset();
        m_anchor.reset();
    } else if (!m_lead) {
        // The lead went: the first item still selected leads.
        int first = m_items.rowCount() - 1;
        for (const QItemSelectionRange& range : m_strip->selectionModel()->selection())
            first = std::min(first, range.top());
        m_lead = first;
        if (!m_anchor)
            m_anchor = first;
    }
    m_selecting = was;
    // Laid out first and scrolled second, because a scroll bar cuts a value down to the range it
    // has at that moment.
    m_strip->relayout();
    m_strip->horizontalScrollBar()->setValue(scrolled);
    m_strip->viewport()->update();
    schedulePreview(false, false);
    scheduleSelectionReport();
    // Steps that do not add up to the pane's items: the pane hands over the whole content.
    return m_items.rowCount() == int(changes.count);
}

bool GalleryViewController::selectsEveryItem() const
{
    return m_items.rowCount() > 0 && selectionCount() == std::size_t(m_items.rowCount());
}

void GalleryViewController::selectEveryItem(bool scroll)
{
    view();
    std::vector<int> rows(std::size_t(m_items.rowCount()));
    std::iota(rows.begin(), rows.end(), 0);
    setSelectedRows(rows);
    m_lead = rows.empty() ? std::nullopt : std::optional<int>(0);
    m_anchor = m_lead;
    if (scroll && m_lead)
        m_strip->reveal(0);
    schedulePreview(false, false);
    scheduleSelectionReport();
}

// Replaces the selection with these rows and makes the first one given the current item. Lead,
// anchor, preview and report are left to the caller.
void GalleryViewController::setSelectedRows(const std::vector<int>& rows)
{
    // Neighbouring rows go in as one range: a range per item made a big selection cost the
    // selection model minutes.
    std::vector<int> sorted = rows;
    std::ranges::sort(sorted);
    QItemSelection selection;
    // Each pass takes one run, duplicates included: 5, 2, 3, 3 is sorted to 2, 3, 3, 5 and becomes
    // the ranges 2 to 3 and 5 to 5.
    for (std::size_t i = 0, end = 0; i < sorted.size(); i = end) {
        for (end = i + 1; end < sorted.size() && sorted[end] <= sorted[end - 1] + 1;)
            ++end;
        selection.select(m_items.index(sorted[i]), m_items.index(sorted[end - 1]));
    }
    // The old value is put back rather than false, because setEntries() calls this with the flag
    // already raised.
    const bool was = std::exchange(m_selecting, true);
    m_strip->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.empty())
        m_strip->selectionModel()->setCurrentIndex(m_items.index(rows.front()), QItemSelectionModel::NoUpdate);
    m_selecting = was;
    m_strip->viewport()->update();
}

// URLs that are not listed are skipped; if none is found, the present lead is selected, or row 0.
// The first URL found leads, while scrolling goes to the smallest row: if the URLs sit at rows 7
// and 3, row 7 leads and row 3 is revealed.
void GalleryViewController::select(const std::vector<URL>& urls, bool scroll)
{
    view();
    std::vector<int> rows;
    for (const URL& url : urls)
        if (const std::optional<int> row = indexOf(url))
            rows.push_back(*row);
    // The strip keeps one item selected while it has any.
    if (rows.empty() && m_items.rowCount() > 0)
        rows.push_back(m_lead ? std::min(*m_lead, m_items.rowCount() - 1) : 0);
    setSelectedRows(rows);
    m_lead = rows.empty() ? std::nullopt : std::optional<int>(rows.front());
    m_anchor = m_lead;
    if (scroll && !rows.empty())
        m_strip->reveal(*std::ranges::min_element(rows));
    schedulePreview(false, false);
    scheduleSelectionReport();
}

// Returns true even when nothing can move. Extending selects the whole run between anchor and
// target, and the anchor stays, so stepping back shrinks the run again: anchor 5 and target 2 give
// rows 2 to 5.
bool GalleryViewController::move(FileCollectionView::Direction direction, bool extend)
{
    const int count = m_items.rowCount();
    if (!m_strip)
        return true;
    // Without a lead the step starts from the highest selected row.
    std::optional<int> current = m_lead;
    if (!current) {
        for (const QModelIndex& index : m_strip->selectionModel()->selectedIndexes())
            current = std::max(current.value_or(index.row()), index.row());
    }
    // One item to a column: up and down step as left and right do.
    const std::optional<int> moved = GridMoves::target(direction, 1, count, current);
    if (!moved)
        return true;
    const int target = *moved;
    std::vector<int> rows;
    if (extend) {
        if (!m_anchor)
            m_anchor = current.value_or(target);
        const int anchor = std::min(*m_anchor, count - 1);
        for (int row = std::min(anchor, target); row <= std::max(anchor, target); ++row)
            rows.push_back(row);
    } else {
        m_anchor = target;
        rows.push_back(target);
    }
    setSelectedRows(rows);
    m_lead = target;
    // setSelectedRows() made the lowest row of the run current; after extending to the right the
    // target has to be current instead.
    m_strip->selectionModel()->setCurrentIndex(m_items.index(target), QItemSelectionModel::NoUpdate);
    m_strip->reveal(target);
    schedulePreview(false, false);
    scheduleSelectionReport();
    return true;
}

// A click inside a selection can move the lead without changing the selection, so the preview is
// scheduled here too and not only from the selection signal.
void GalleryViewController::noteClick(int row, Qt::KeyboardModifiers modifiers)
{
    if (row < 0 || row >= m_items.rowCount())
        return;
    m_lead = row;
    if (!(modifiers & Qt::ShiftModifier))
        m_anchor = row;
    schedulePreview(false, false);
}

// With lead 2 and rows 4 and 7 selected, row 7 becomes the lead. Without a lead nothing changes
// here.
void GalleryViewController::selectionChangedByView()
{
    // The lead stays while it is selected, else it becomes the highest selected item.
    std::vector<int> rows;
    for (const QModelIndex& index : m_strip->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    if (!m_lead || std::ranges::find(rows, *m_lead) != rows.end())
        return;
    m_lead = rows.empty() ? std::nullopt : std::optional<int>(*std::ranges::max_element(rows));
}

bool GalleryViewController::handleKey(const FileViewKey& key)
{
    return FileItemCollection::handleKey(delegate(), key, [this] { openSelection(); });
}

void GalleryViewController::openSelection()
{
    FileCollectionViewDelegate* pane = delegate();
    if (std::vector<FileEntry> selected = selectedEntries(); pane && !selected.empty())
        pane->openEntries(std::move(selected));
}

// Focus decides the plate's colour, so the flags of the visible items are set again. During
// destruction m_root is already null and nothing happens.
void GalleryViewController::focusChanged()
{
    if (m_root)
        refreshVisibleItems(false);
}

bool GalleryViewController::isEmphasized() const
{
    return m_strip && m_strip->hasFocus() && m_strip->window()->isActiveWindow();
}

bool GalleryViewController::isDimmed(const FileEntry& entry) const
{
    return entry.isHidden() || m_services.clipboard().isCut(entry.url());
}

double GalleryViewController::scale() const
{
    return m_root && m_root->window()->windowHandle() ? m_root->devicePixelRatioF() : 2.0;
}

// The callbacks are set before item.configure() can start a request. They hold a guarded pointer
// and do nothing once the controller is gone.
void GalleryViewController::configure(GalleryThumbnailItem& item, const FileEntry& entry)
{
    QPointer<GalleryViewController> self(this);
    item.onThumbnail = [self](const FileEntry& shown, const QPixmap& image) {
        // The strip's picture stands in on the large view until a better one comes.
        if (self && self->m_previewed && *self->m_previewed == shown && self->m_preview->isHidden()) {
            self->m_iconView->setPixmap(image.scaled(self->m_iconView->size() * image.devicePixelRatio(),
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // Zero tells schedulePreview() that the large view holds a picture and not the entry's
            // icon.
            self->m_previewIcon = 0;
        }
    };
    item.onChange = [self] {
        if (self && self->m_strip)
            self->m_strip->viewport()->update();
    };
    item.configure(entry, thumbnailSize, scale(), m_services.thumbnails(), m_iconOf);
    item.dimmed = isDimmed(entry);
    item.emphasized = isEmphasized();
}

// Drawings are made on demand and kept by URL, so they survive a move to another row. One is
// configured again only when its entry no longer equals the listed one.
GalleryThumbnailItem& GalleryViewController::itemFor(int row)
{
    const FileEntry& entry = m_items.entry(row);
    auto& slot = m_pool[entry.url()];
    if (!slot)
        slot = std::make_unique<GalleryThumbnailItem>();
    if (!slot->entry || !(*slot->entry == entry))
        configure(*slot, entry);
    return *slot;
}

const GalleryThumbnailItem* GalleryViewController::item(const URL& url) const
{
    const auto found = m_pool.find(url);
    return found == m_pool.end() ? nullptr : found->second.get();
}

// Selection and drop target are read afresh at each paint, while dimming and emphasis stay as
// configure() or refreshVisibleItems() last set them.
void GalleryViewController::paintItem(QPainter& painter, int row, const QRectF& frame)
{
    GalleryThumbnailItem& shown = itemFor(row);
    shown.selected = m_strip->selectionModel()->isSelected(m_items.index(row));
    shown.dropTarget = m_strip->dropTarget == row;
    shown.paint(painter, frame, m_strip->palette());
}

void GalleryViewController::refreshVisibleItems(bool reconfigure)
{
    refreshVisibleItems(reconfigure, std::nullopt);
}

// Sets the flags of the items on screen, limited to paths if given; no value means all of them, an
// empty list none. Reconfiguring also looks up their pictures again, and forces the large preview
// anew when its entry is among them.
void GalleryViewController::refreshVisibleItems(bool reconfigure, const std::optional<std::vector<URL>>& paths)
{
    if (!m_strip)
        return;
    const auto listed = [&](const URL& url) {
        return !paths || std::ranges::any_of(*paths, [&](const URL& p) { return keyOf(p) == keyOf(url); });
    };
    const auto [first, last] = m_strip->visibleRange();
    for (int row = first; row < last; ++row) {
        const FileEntry& entry = m_items.entry(row);
        if (!listed(entry.url()))
            continue;
        GalleryThumbnailItem& shown = itemFor(row);
        // itemFor() leaves a drawing alone while its entry is equal, so a forced reload needs this
        // call.
        if (reconfigure)
            configure(shown, entry);
        shown.dimmed = isDimmed(entry);
        shown.emphasized = isEmphasized();
    }
    m_strip->viewport()->update();
    if (reconfigure && (!paths || (m_previewed && listed(m_previewed->url()))))
        schedulePreview(true, true);
}

// m_name keeps the whole name, so that layOut() can elide it anew for another width; it also
// serves as the accessible name, since the label's own text may be cut.
void GalleryViewController::updateLabels(const std::optional<FileEntry>& entry)
{
    m_name = entry ? entry->displayName() : QString();
    m_nameLabel->setText(QFontMetrics(m_nameLabel->font()).elidedText(m_name, Qt::ElideMiddle,
                                                                      std::max(0, m_nameLabel->width())));
    m_nameLabel->setAccessibleName(m_name);
    if (!entry) {
        m_detailLabel->clear();
        m_detailLabel->setToolTip(QString());
        return;
    }
    m_detailLabel->setText(detailText(*entry));
    if (m_details) {
        const std::optional<std::string> copied = m_details->copies.clipboardPath(entry->url());
        m_detailLabel->setToolTip(m_details->text(*entry) + QLatin1Char('\n')
                                  + (copied ? QString::fromStdString(*copied) : QStringLiteral("—")));
    } else {
        m_detailLabel->setToolTip(QString());
    }
}

// Unknown parts are left out, and a directory shows no size even if it has one.
QString GalleryViewController::detailText(const FileEntry& entry) const
{
    QStringList parts {entry.kind()};
    if (const std::optional<std::int64_t> size = entry.size(); size && !entry.isDirectory())
        parts << Format::bytes(*size);
    if (const std::optional<FileEntry::Date> modified = entry.modified())
        parts << Format::longDate(dateTime(*modified));
    if (m_details)
        parts << m_details->text(entry);
    return parts.join(QStringLiteral(" · "));
}

bool GalleryViewController::previewPending() const
{
    return m_previewWork && m_previewWork->isActive();
}

// The interval the timer was started with, not the time left, or -1 when no preview is waiting.
int GalleryViewController::previewWait() const
{
    return previewPending() ? m_previewWork->interval() : -1;
}

// Brings the labels and the large view in line with the lead, or with the first selected entry if
// there is no lead. It works in stages: an icon or cached picture at once, a better picture when
// its request answers, and for anything but a folder the preview widget after a delay. now drops
// that delay; force runs the stages even if the entry is already shown.
void GalleryViewController::schedulePreview(bool now, bool force)
{
    if (!m_root)
        return;
    std::optional<FileEntry> entry;
    if (m_lead && *m_lead < m_items.rowCount())
        entry = m_items.entry(*m_lead);
    else if (std::vector<FileEntry> selected = selectedEntries(); !selected.empty())
        entry = selected.front();
    updateLabels(entry);
    FileThumbnails& thumbnails = m_services.thumbnails();
    const bool capable = entry && FileThumbnails::canThumbnail(*entry, thumbnails.copies());
    if (entry && !capable)
        thumbnails.invalidate(*entry);
    const QIcon icon = entry && m_iconOf ? m_iconOf(*entry) : QIcon();
    if (!force) {
        // An unforced call for the same entry stops here unless the view lags behind: a capable
        // entry that still shows its icon goes on, and so does an incapable one that shows
        // something else. Without this, repeated calls would restart the delay each time.
        const bool showsIcon = m_preview->isHidden() && m_previewIcon == (icon.isNull() ? 0 : icon.cacheKey());
        const bool goesOn = capable ? showsIcon : !showsIcon;
        const bool same = entry.has_value() == m_previewed.has_value() && (!entry || *entry == *m_previewed);
        if (!goesOn && same)
            return;
    }
    // Ends the earlier round. Without the disconnect each restart would add another timeout
    // handler to the timer.
    m_previewWork->stop();
    m_previewWork->disconnect();
    thumbnails.cancel(m_previewTicket);
    m_previewTicket.reset();
    // Compared before m_previewed is overwritten. When an entry changed but kept its URL, an open
    // preview is only refreshed below and does not fall back to the icon.
    const bool sameURL = entry.has_value() == m_previewed.has_value() && (!entry || entry->url() == m_previewed->url());
    m_previewed = entry;
    if (!entry) {
        m_preview->clear();
        m_preview->hide();
        m_iconView->clear();
        m_previewIcon = 0;
        return;
    }
    if (sameURL && !m_preview->isHidden() && capable) {
        m_preview->refreshPreviewItem();
        return;
    }
    const double factor = scale();
    const auto showImage = [&](const QPixmap& image, qint64 iconKey) {
        m_previewIcon = iconKey;
        if (image.isNull()) {
            m_iconView->clear();
            return;
        }
        const QSize side = m_iconView->size().isEmpty() ? QSize(int(previewSize), int(previewSize)) : m_iconView->size();
        m_iconView->setPixmap(image.scaled(side * factor, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_iconView->pixmap().setDevicePixelRatio(factor);
        m_previewIcon = iconKey;
    };
    bool exact = false;
    std::optional<FileThumbnails::Cached> cached;
    if (capable) {
        cached = thumbnails.cached(*entry, previewSize, factor);
        if (!cached)
            cached = thumbnails.cached(*entry, thumbnailSize, factor);
        else
            exact = cached->exact;
    }
    if (cached)
        showImage(QPixmap::fromImage(cached->image), 0);
    else
        showImage(icon.pixmap(QSize(int(previewSize), int(previewSize)), factor), icon.isNull() ? 0 : icon.cacheKey());
    m_iconView->show();
    m_preview->clear();
    m_preview->hide();
    if (!capable)
        return;
    QPointer<GalleryViewController> self(this);
    const FileEntry asked = *entry;
    if (!exact && !thumbnails.hasFailed(FileThumbnails::key(asked, FileThumbnails::bucket(previewSize), factor))) {
        // The answer counts only while the same entry is wanted and the preview widget has not
        // taken over.
        m_previewTicket = thumbnails.request(asked, previewSize, factor, nullptr, [self, asked](const QImage& image) {
            if (!self || !self->m_previewed || !(*self->m_previewed == asked) || !self->m_preview->isHidden())
                return;
            self->m_previewTicket.reset();
            const QSize side = self->m_iconView->size();
            self->m_iconView->setPixmap(QPixmap::fromImage(image).scaled(side * self->scale(), Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation));
            self->m_previewIcon = 0;
        });
    }
    if (asked.isFolder())
        return;
    // The entry is captured as a copy and compared when the timer fires. A new lead restarts the
    // wait, so stepping quickly along the strip opens only the preview it stops on.
    connect(m_previewWork, &QTimer::timeout, this, [self, asked] {
        if (self && self->m_previewed && *self->m_previewed == asked)
            self->showPreviewCard(asked);
    });
    m_previewWork->start(now ? 0 : previewDelay);
}

// Checks the entry again, as time has passed since schedulePreview() did. The widgets are swapped
// only after show() returned true; otherwise the icon or picture stays on screen.
void GalleryViewController::showPreviewCard(const FileEntry& entry)
{
    if (!FileThumbnails::canThumbnail(entry, m_services.thumbnails().copies())) {
        m_services.thumbnails().invalidate(entry);
        return;
    }
    if (m_preview->show(entry.url())) {
        m_preview->setVisible(true);
        m_iconView->hide();
    }
}

// With m_previewed forgotten, the next schedulePreview() for an entry sees a different one and
// starts afresh.
void GalleryViewController::stopBackgroundWork()
{
    if (m_previewWork)
        m_previewWork->stop();
    m_services.thumbnails().cancel(m_previewTicket);
    m_previewTicket.reset();
    if (m_preview)
        m_preview->clear();
    m_previewed.reset();
}

// Answers in global coordinates: the large view if it shows this URL, else the item's square in
// the strip. There is no answer when the window is hidden, the URL has no row or the square is
// scrolled out of sight; a partly visible square counts with its full size.
std::optional<QRect> GalleryViewController::screenRect(const URL& url) const
{
    if (!m_root || !m_root->window()->isVisible())
        return std::nullopt;
    if (m_previewed && m_previewed->url() == url) {
        const QWidget* shown = m_preview->isVisible() ? static_cast<QWidget*>(m_preview) : m_iconView;
        return QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size());
    }
    const std::optional<int> row = indexOf(url);
    if (!row)
        return std::nullopt;
    const QRect local = m_strip->visualRect(m_items.index(*row));
    if (!m_strip->viewport()->rect().intersects(local))
        return std::nullopt;
    return QRect(m_strip->viewport()->mapToGlobal(local.topLeft()), local.size());
}

// An open rename is cancelled before the row is looked up, since endRename() can put in a deferred
// listing and move the rows. The entry is then selected and previewed at once, so the name under
// the preview is its own. Returns false if the URL is not listed.
bool GalleryViewController::beginRename(const URL& url)
{
    cancelRename();
    const std::optional<int> row = indexOf(url);
    if (!row)
        return false;
    const FileEntry entry = m_items.entry(*row);
    select({entry.url()}, true);
    schedulePreview(true, false);
    const std::string original = entry.name();
    auto* field = new InlineRenameField(BrowserRenaming::editedText(original), entry.isFolder(), true, m_root);
    field->setFont(m_nameLabel->font());
    // Set before layOut(), which gives the field its place; from here on setEntries() defers new
    // listings.
    m_renameField = field;
    m_nameLabel->hide();
    layOut();
    QPointer<GalleryViewController> self(this);
    field->onEnd = [self] {
        if (self)
            self->endRename();
    };
    const URL renamed = entry.url();
    field->onCommit = InlineRenameField::committing(original, [self, renamed](const std::string& name) {
        if (!self)
            return;
        if (FileCollectionViewDelegate* pane = self->delegate())
            pane->fileViewRename(renamed, name);
    });
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectBase();
    return true;
}

void GalleryViewController::cancelRename()
{
    if (m_renameField)
        m_renameField->cancel();
}

// m_renameField is cleared before the deferred entries are set, or setEntries() would only defer
// them again. The strip takes the focus back only in the active window.
void GalleryViewController::endRename()
{
    m_renameField = nullptr;
    if (m_nameLabel)
        m_nameLabel->show();
    if (m_strip && m_strip->window()->isActiveWindow())
        m_strip->setFocus(Qt::OtherFocusReason);
    if (std::optional<std::vector<FileEntry>> deferred = std::exchange(m_deferredEntries, std::nullopt))
        setEntries(std::move(*deferred), false);
}

std::vector<URL> GalleryViewController::dragItems()
{
    return FileItemCollection::dragItems(selectedEntries(), m_renameField, m_services.copies());
}

ContainerDragItem::Fetch GalleryViewController::dragFetch()
{
    return CopyFetchJob::listedIn(m_services.transfers());
}

CopyProviders GalleryViewController::dragCopies()
{
    return m_services.copies();
}

// Copy and move are what the strip offers; FileDrop::sourceMask() decides what these URLs get of
// it.
Qt::DropActions GalleryViewController::dragMask(const std::vector<URL>& urls)
{
    return FileDrop::sourceMask(Qt::CopyAction | Qt::MoveAction, urls, m_services.copies());
}

// Made on first use, after view(), because it needs the strip's viewport. The row is looked up at
// each call, so a listing that changed during the drag gives the folder's present place, or none.
SpringLoader& GalleryViewController::springLoader()
{
    if (!m_springLoader) {
        view();
        QPointer<GalleryViewController> self(this);
        m_springLoader = FileItemCollection::makeSpringLoader(
            m_services.preferences().defaults(), m_strip->viewport(),
            [self](const URL& folder) -> std::optional<QRect> {
                const std::optional<int> row = self ? self->indexOf(folder) : std::nullopt;
                if (!row)
                    return std::nullopt;
                return self->m_strip->visualRect(self->m_items.index(*row));
            },
            [self] { return self ? self->delegate() : nullptr; }, this);
    }
    return *m_springLoader;
}

// Shows at most one mark: the item's plate for a drop onto an item, or the pane's highlight for
// any other accepted drop. Both are set anew at each call, so the previous position leaves none
// behind.
Qt::DropAction GalleryViewController::validateDrop(const FileDrop::DragInfo& info, std::optional<int> row)
{
    view();
    const FileItemCollection::DropAnswer answer =
        m_items.validateDrop(info, row, delegate(), springLoader(), m_services.copies());
    m_strip->dropTarget.reset();
    if (answer.ontoItem)
        m_strip->dropTarget = row;
    m_dropHighlight->setVisible(answer.operation != Qt::IgnoreAction && !answer.ontoItem);
    m_dropHighlight->raise();
    return answer.operation;
}

// The folder is read before endDrop() puts the marks away. It is used only while validateDrop()
// has an item marked; otherwise the drop goes on without a target item.
bool GalleryViewController::acceptDrop(const FileDrop::DragInfo& info, std::optional<int> row)
{
    const std::optional<URL> onto = m_strip && m_strip->dropTarget ? m_items.folderAt(row) : std::nullopt;
    endDrop();
    return FileItemCollection::drop(delegate(), info, onto);
}

Qt::DropAction GalleryViewController::validateBackgroundDrop(const QDropEvent& event)
{
    return validateDrop(FileDrop::infoOf(event), std::nullopt);
}

// Validating again also clears a mark left on an item, which acceptDrop() would consult. A refused
// drop still ends with endDrop().
bool GalleryViewController::acceptBackgroundDrop(const QDropEvent& event)
{
    const FileDrop::DragInfo info = FileDrop::infoOf(event);
    if (validateDrop(info, std::nullopt) == Qt::IgnoreAction) {
        endDrop();
        return false;
    }
    return acceptDrop(info, std::nullopt);
}

void GalleryViewController::endDrop()
{
    FileItemCollection::endDrop(m_dropHighlight, m_strip ? &m_strip->dropTarget : nullptr, m_springLoader);
    if (m_strip)
        m_strip->viewport()->update();
}

// A click on an unselected item selects it alone, as lead and anchor; one on a selected item or on
// empty space keeps the selection. Returns null when there is no pane.
QMenu* GalleryViewController::contextMenu(std::optional<int> row)
{
    view();
    if (row && *row < m_items.rowCount() && !m_strip->selectionModel()->isSelected(m_items.index(*row))) {
        setSelectedRows({*row});
        m_lead = row;
        m_anchor = row;
    }
    schedulePreview(false, false);
    // The pane builds its menu for this selection, so it hears of it now.
    reports().now();
    FileCollectionViewDelegate* pane = delegate();
    return pane ? pane->fileViewContextMenu() : nullptr;
}

// Made on first use and then kept. Ordinary changes go through soon(); contextMenu() uses now().
SelectionReports& GalleryViewController::reports()
{
    if (!m_reports)
        m_reports = FileItemCollection::reports(*this, *this, [this] { return delegate(); });
    return *m_reports;
}

void GalleryViewController::scheduleSelectionReport()
{
    reports().soon();
}

} // namespace vf
