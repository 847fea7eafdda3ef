#include "Inspector/InspectorViewController.h"

#include "Inspector/FlippedView.h"
#include "Inspector/InspectorEditingCards.h"
#include "Inspector/InspectorInformationSection.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorTagsCard.h"
#include "Inspector/InspectorViewHost.h"
#include "ThemeView/ThemeStyleView.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vf {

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
    makeTrailingCards(*layout);
    m_scroll->setWidget(m_column);
    showNothing();
}

void InspectorViewController::setDefaults(UserDefaults& defaults)
{
    m_information->makeCards(defaults);
}

void InspectorViewController::setCopies(const CopyProviders& copies, const ArchiveCache* archives)
{
    m_copies = copies;
    m_archives = archives;
}

void InspectorViewController::setEditor(UserDefaults& defaults, std::function<std::shared_ptr<AlertWindow>()> alertWindow)
{
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // Below the Tags card, or below the cards made so far.
    const int at = m_tags ? layout->indexOf(m_tags->card()) + 1 : layout->count() - 1;
    m_editing->make(defaults, std::move(alertWindow), *layout, at, m_column, m_copies);
}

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

QString InspectorViewController::partialExplanation()
{
    return InspectorInformationSection::partialExplanation();
}

bool InspectorViewController::isShowingInformation() const
{
    return m_information->isShowingInformation(this);
}

InspectorViewController::~InspectorViewController() = default;

QString InspectorViewController::titleText() const
{
    return m_information->title()->text();
}

QString InspectorViewController::subtitleText() const
{
    return m_information->subtitle()->text();
}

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
    const bool same = urls == m_shownURLs && name == m_shownName;
    m_shownURLs = urls;
    m_shownName = name;
    if (m_media)
        m_media->show(items.size() == 1 ? std::optional(items.front()) : std::nullopt);
    updateTags(items, same);
    showDeveloperCards(items);
    m_editing->update(items, m_copies);
    if (items.empty()) {
        showNothing();
        return;
    }
    m_box->resume();
    if (items.size() == 1) {
        showSingleItem(items.front(), folderSize, canMeasure, name);
        m_box->showItem(items.front(), same, name);
        return;
    }
    m_information->showSelection(items, same, folderSize, canMeasure, m_copies, m_archives);
    if (same)
        return;
    stopPreviewing();
    m_box->showIcons(items);
}

void InspectorViewController::stopPreviewing()
{
    if (m_box->stop() && m_media)
        m_media->cancel();
}

void InspectorViewController::showSingleItem(const FileEntry& item, const FolderSizeLookup& folderSize,
                                             const CanMeasure& canMeasure, const std::optional<QString>& name)
{
    const std::optional<std::size_t> dimensions = m_information->showItem(
        item, folderSize, canMeasure, lookups, m_media ? m_media->media() : InspectorInformation::Media {}, name);
    if (m_media)
        m_media->setDimensionsRowIndex(dimensions);
}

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

QLabel* InspectorViewController::iconView() const noexcept
{
    return m_box->iconView();
}

bool InspectorViewController::isPreviewingContent() const noexcept
{
    return m_box->isPreviewingContent();
}

QWidget* InspectorViewController::previewBox() const noexcept
{
    return m_box->box();
}

QWidget* InspectorViewController::richPreview() const noexcept
{
    return m_box->richPreview();
}

QWidget* InspectorViewController::richBackdrop() const noexcept
{
    return m_box->richBackdrop();
}

InspectorRows* InspectorViewController::informationRows() const noexcept
{
    return m_information->rows();
}

InspectorCard* InspectorViewController::informationCard() const noexcept
{
    return m_information->card();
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
