/*
 * Assembles the inspector's column and spreads each selection over its parts. The constructor
 * builds the preview box, the information section and the trailing developer cards; the setters
 * add the tags, editing and media cards later, and show copes with those that are still absent. On
 * every selection show first records the URLs and the name, because the parts read them back
 * through callbacks, then updates the cards and last the preview. Much of the rest hands calls on
 * to the part that does the work.
 */
#include "Inspector/InspectorViewController.h"

#include "Inspector/FlippedView.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/InspectorEditingCards.h"
#include "Inspector/InspectorInformationSection.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorTagsCard.h"
#include "Inspector/InspectorViewHost.h"
#include "Platform/NotificationCenter.h"
#include "Tags/TagStore.h"
#include "ThemeView/ThemeStyleView.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vf {

// The box and the information section work through m_host, so the host has to exist before either
// is made.
InspectorViewController::InspectorViewController(QWidget* parent, PreviewScheduler scheduler,
                                                 InspectorSelectionSummer::Read readSelectionSizes)
    : QWidget(parent)
    , m_host(std::make_unique<InspectorViewHost>(*this))
    , m_scroll(new QScrollArea(this))
    , m_column(new FlippedView)
    , m_box(std::make_unique<InspectorPreviewBox>(*m_host, std::move(scheduler), m_column))
    , m_editing(std::make_unique<InspectorEditingCards>())
{
    setObjectName(QStringLiteral("inspector"));
    // It fills its own background: that is the native look a theme's binding remembers.
    setAutoFillBackground(true);
    ThemeStyleView::bind(*this, ThemeSurfaceRole::inspector);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    // The scroll view draws nothing of its own: the inspector's background shows through.
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width. With the horizontal bar off there is no way to scroll
    // sideways, so its content has to fit that width.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(10, 16, 10, 18);
    layout->setSpacing(0);
    layout->addWidget(m_box->box());
    layout->addSpacing(14);
    m_information = std::make_unique<InspectorInformationSection>(*m_host, std::move(readSelectionSizes), *layout,
                                                                   m_column);
    // The summary and developer cards close the column; cards added later go above them.
    auto* trailing = new QWidget(m_column);
    trailing->setObjectName(QStringLiteral("trailingCards"));
    auto* stack = new QVBoxLayout(trailing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The callbacks through this pointer turn into null, false or no action once the inspector has
    // been destroyed.
    QPointer<InspectorViewController> self(this);
    InspectorDeveloperWiring::Host host;
    host.copies = [self]() -> const CopyProviders* { return self ? &self->m_copies : nullptr; };
    host.isPlaceholder = [self](const FileEntry& entry) { return self && self->isPlaceholder && self->isPlaceholder(entry); };
    host.openFolder = [self](const URL& url) {
        if (self && self->onOpenFolder)
            self->onOpenFolder(url);
    };
    host.openContainer = [self](const QString& container) {
        if (self && self->onOpenContainer)
            self->onOpenContainer(container);
    };
    // This callback returns a reference to the live list, so the wiring reads the selection as it
    // is when it asks.
    host.shownURLs = [this]() -> const std::vector<URL>& { return m_shownURLs; };
    host.isPreviewingStopped = [this] { return m_box->isStopped(); };
    // A fetched file shows as the file: its rows, its summary and its content.
    host.showFetched = [this](const FileEntry& fresh) {
        // A directory gets no new rows or summary here; only its preview is scheduled.
        if (!fresh.isDirectory()) {
            if (m_media)
                m_media->show(fresh);
            m_developer->updateSummary({fresh});
            // The empty lookups stand for no folder size and no measuring, as the entry is not a
            // directory here.
            showSingleItem(fresh, {}, {}, m_shownName);
        }
        m_box->schedule(fresh, m_shownName);
    };
    m_developer = new InspectorDeveloperWiring(std::move(host), *stack, this);
    stack->addStretch(1);
    layout->addWidget(trailing, 1);
    // The column was made without a parent; the scroll area takes ownership of it here. Its layout
    // is already set, which Qt requires for the widget to appear.
    m_scroll->setWidget(m_column);
    // Comes last because it uses the information section and the box. The media card does not
    // exist yet, which stopPreviewing allows for.
    showNothing();
}

// Defined here, where the types behind the unique_ptr members are complete.
InspectorViewController::~InspectorViewController() = default;

void InspectorViewController::setDefaults(UserDefaults& defaults)
{
    m_information->makeCards(defaults);
}

// The providers are copied, but only the pointer to the archive cache is kept, so the cache must
// live as long as the inspector may use it. What is on screen stays as it is until the next show.
void InspectorViewController::setCopies(const CopyProviders& copies, const ArchiveCache* archives)
{
    m_copies = copies;
    m_archives = archives;
}

// A second call returns early, so there is one card and one subscription.
void InspectorViewController::setTags(TagStore& tags, UserDefaults& defaults, std::function<UndoManager*()> undoManager,
                                      std::function<std::shared_ptr<AlertWindow>()> errorWindow)
{
    if (m_tags)
        return;
    m_tags = std::make_unique<InspectorTagsCard>(tags, defaults, std::move(undoManager), std::move(errorWindow),
                                                 m_column);
    // Below the cards made before it, above the column's closing stretch.
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // With 5 entries in the layout the card goes in at index 4, and the trailing widget stays
    // last.
    layout->insertWidget(layout->count() - 1, m_tags->card());
    tags.notifications().observe(
        QLatin1String(TagStore::tagsChanged), this,
        [this](const Notification& notification) {
            const QVariant urls = notification.userInfo.value(QStringLiteral("urls"));
            // A list of another type, or none at all, is ignored. The shown URLs are read when the
            // notification arrives, not when the observer is set up.
            if (urls.canConvert<TagStore::URLList>())
                m_tags->tagsChanged(urls.value<TagStore::URLList>(), m_shownURLs);
        },
        &tags);
    // Starts with no items, which keeps the card hidden until the first selection.
    m_tags->update({}, false, m_copies);
}

// With the Tags card at index 4 the editing cards start at 5. Without it, in a layout of 5
// entries, they start at 4, just before the trailing widget. Calling setTags first therefore puts
// the tags above them.
void InspectorViewController::setEditor(UserDefaults& defaults, std::function<std::shared_ptr<AlertWindow>()> alertWindow)
{
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // Below the Tags card, or below the cards made so far.
    const int at = m_tags ? layout->indexOf(m_tags->card()) + 1 : layout->count() - 1;
    m_editing->make(defaults, std::move(alertWindow), *layout, at, m_column, m_copies);
}

// m_editing is made in the constructor, so this and the three card getters below can be called
// before setEditor.
InfoEditor* InspectorViewController::infoEditor() const noexcept
{
    return m_editing->editor();
}

InspectorCard* InspectorViewController::commentsCard() const noexcept
{
    return m_editing->commentsCard();
}

InspectorCard* InspectorViewController::openWithCard() const noexcept
{
    return m_editing->openWithCard();
}

InspectorCard* InspectorViewController::permissionsCard() const noexcept
{
    return m_editing->permissionsCard();
}

void InspectorViewController::observeIcons(NotificationCenter& center)
{
    m_box->observeIcons(center);
}

// Uses its own set of providers, apart from those given to setCopies. Calling it again replaces
// the media card.
void InspectorViewController::setMediaReader(CopyProviders copies, InspectorMediaDetails::Read read,
                                             Clipboard& clipboard, std::function<void(const QUrl&)> openMap)
{
    InspectorMediaCard::Host host;
    host.shownURLs = [this]() -> const std::vector<URL>& { return m_shownURLs; };
    host.infoRows = m_information->rows();
    host.setInformationVisible = [this](bool visible) { m_information->setInformationVisible(visible); };
    host.rows = m_information->mediaRows();
    host.setVisible = [this](bool visible) { m_information->setMediaVisible(visible); };
    m_media = std::make_unique<InspectorMediaCard>(std::move(host), std::move(copies), std::move(read), clipboard,
                                                   std::move(openMap));
}

// The index is looked up now, as cards inserted since construction may have shifted the
// Information card.
void InspectorViewController::setDeveloperCards(std::unique_ptr<InspectorDeveloperCards> cards)
{
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // The container group stands first, above the Information card.
    m_developer->setCards(std::move(cards), *layout, layout->indexOf(m_information->holder()));
}

void InspectorViewController::observeDeveloperChanges(NotificationCenter& center)
{
    m_developer->observe(center);
}

void InspectorViewController::gitStatusChanged(const Notification& notification)
{
    m_developer->gitStatusChanged(notification);
}

SummaryView* InspectorViewController::summary() const
{
    return m_developer->summary();
}

// Shows the entries, or the folder itself when nothing is selected, or an empty inspector when
// there is neither. The information, media and tags parts each learn of the change before the
// preview does, and a repeated selection keeps its preview from being started over.
void InspectorViewController::show(const std::vector<FileEntry>& entries, const std::optional<FileEntry>& folder,
                                   const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
                                   const std::optional<QString>& folderName)
{
    // A summing of what was shown before never reaches the card.
    m_information->stopSumming();
    std::vector<FileEntry> items = entries;
    // The shown folder goes by the window's name for it: an archive opened as a folder is named
    // by the archive, not by the folder it was unpacked into.
    std::optional<QString> name;
    if (items.empty() && folder) {
        items.push_back(*folder);
        name = folderName;
    }
    std::vector<URL> urls;
    for (const FileEntry& item : items)
        urls.push_back(item.url());
    // Has to be worked out before the members are overwritten. The order of the URLs counts, so a,
    // b followed by b, a is a new selection, and so is the same folder under another name.
    const bool same = urls == m_shownURLs && name == m_shownName;
    m_shownURLs = urls;
    m_shownName = name;
    // Runs before showSingleItem, which asks this card for the media values to put in the rows.
    // Anything but a single item clears it.
    if (m_media)
        m_media->show(items.size() == 1 ? std::optional(items.front()) : std::nullopt);
    if (m_tags)
        m_tags->update(items, same, m_copies);
    m_developer->showProject(items);
    m_developer->updateSummary(items);
    m_editing->update(items, m_copies);
    // Checked only after the cards above have been given the empty list, so that they let go of
    // the previous items too.
    if (items.empty()) {
        showNothing();
        return;
    }
    // An empty or multiple selection stops the box, so it has to be resumed before it is given an
    // item.
    m_box->resume();
    if (items.size() == 1) {
        showSingleItem(items.front(), folderSize, canMeasure, name);
        m_box->showItem(items.front(), same, name);
        return;
    }
    m_information->showSelection(items, same, folderSize, canMeasure, m_copies, m_archives);
    // The icons of an unchanged selection are already up; only the sizes are summed again.
    if (same)
        return;
    stopPreviewing();
    m_box->showIcons(items);
}

// The media card is cancelled only when the box reports from stop that there is reason to. Before
// setMediaReader there is no card to cancel.
void InspectorViewController::stopPreviewing()
{
    if (m_box->stop() && m_media)
        m_media->cancel();
}

// Fills the rows and passes the index of the dimensions row to the media card. The index is empty
// when there is no such row, and passing that on replaces the index of the item before.
void InspectorViewController::showSingleItem(const FileEntry& item, const FolderSizeLookup& folderSize,
                                             const CanMeasure& canMeasure, const std::optional<QString>& name)
{
    const std::optional<std::size_t> dimensions = m_information->showItem(
        item, folderSize, canMeasure, lookups, m_media ? m_media->media() : InspectorInformation::Media {}, name);
    if (m_media)
        m_media->setDimensionsRowIndex(dimensions);
}

// Previewing is stopped before the box is cleared, so a load still under way does not fill it
// again.
void InspectorViewController::showNothing()
{
    m_information->clear();
    stopPreviewing();
    m_box->clear();
}

QuickLookPreviewView* InspectorViewController::preview() const noexcept
{
    return m_box->preview();
}

// Read from the label itself, so it is the text on screen and not a stored copy; subtitleText
// works the same way.
QString InspectorViewController::titleText() const
{
    return m_information->title()->text();
}

QString InspectorViewController::subtitleText() const
{
    return m_information->subtitle()->text();
}

QLabel* InspectorViewController::iconView() const noexcept
{
    return m_box->iconView();
}

InspectorRows* InspectorViewController::informationRows() const noexcept
{
    return m_information->rows();
}

InspectorCard* InspectorViewController::informationCard() const noexcept
{
    return m_information->card();
}

bool InspectorViewController::isShowingInformation() const
{
    return m_information->isShowingInformation(this);
}

QWidget* InspectorViewController::previewBox() const noexcept
{
    return m_box->box();
}

QWidget* InspectorViewController::richPreview() const noexcept
{
    return m_box->richPreview();
}

InspectorRows* InspectorViewController::mediaRows() const noexcept
{
    return m_information->mediaRows();
}

InspectorCard* InspectorViewController::mediaCard() const noexcept
{
    return m_information->mediaCard();
}

bool InspectorViewController::isSumming() const
{
    return m_information->isSumming();
}

} // namespace vf
