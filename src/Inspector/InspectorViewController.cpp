#include "Inspector/InspectorViewController.h"

#include "Inspector/FlippedView.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorTagsCard.h"
#include "Inspector/InspectorViewHost.h"
#include "ThemeView/ThemeStyleView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vf {

namespace {

QLabel* label(QWidget* parent)
{
    auto* made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignHCenter);
    made->setWordWrap(true);
    return made;
}

} // namespace

InspectorViewController::InspectorViewController(QWidget* parent, PreviewScheduler scheduler,
                                                 InspectorSelectionSummer::Read readSelectionSizes)
    : QWidget(parent)
    , m_host(std::make_unique<InspectorViewHost>(*this))
    , m_scroll(new QScrollArea(this))
    , m_column(new FlippedView)
    , m_infoRows(new InspectorRows(m_column))
    , m_box(std::make_unique<InspectorPreviewBox>(*m_host, std::move(scheduler), m_column))
    , m_title(label(m_column))
    , m_subtitle(label(m_column))
    , m_summer(new InspectorSelectionSummer(std::move(readSelectionSizes), this))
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
    QFont title = m_title->font();
    title.setBold(true);
    m_title->setFont(title);
    layout->addWidget(m_title);
    layout->addSpacing(2);
    layout->addWidget(m_subtitle);
    layout->addSpacing(14);
    layout->addWidget(m_infoRows);
    m_mediaRows = new InspectorRows(m_column);
    m_mediaRows->hide();
    layout->addWidget(m_mediaRows);
    // The summary and developer cards close the column; cards added later go above them.
    makeTrailingCards(*layout);
    m_scroll->setWidget(m_column);
    showNothing();
}

void InspectorViewController::setDefaults(UserDefaults& defaults)
{
    if (m_infoCard)
        return;
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    const int at = layout->indexOf(m_infoRows);
    m_infoCard = new InspectorCard(QStringLiteral("info"),
                                   QCoreApplication::translate("InspectorViewController", "Information"),
                                   QStringLiteral("info.circle"), m_infoRows, nullptr, defaults, m_column);
    m_infoCard->setAccessibleName(QCoreApplication::translate("InspectorViewController", "Information"));
    layout->insertWidget(at, m_infoCard);
    m_infoRows->show();
    m_infoCard->setVisible(!m_infoRows->shown().empty());
    const bool hasMediaRows = !m_mediaRows->shown().empty();
    m_mediaCard = new InspectorCard(QStringLiteral("media"), QCoreApplication::translate("InspectorViewController", "Media"),
                                    QStringLiteral("photo.on.rectangle"), m_mediaRows, nullptr, defaults, m_column);
    m_mediaCard->setAccessibleName(QCoreApplication::translate("InspectorViewController", "Media"));
    layout->insertWidget(layout->indexOf(m_infoCard) + 1, m_mediaCard);
    m_mediaRows->show();
    m_mediaCard->setVisible(hasMediaRows);
}

QString InspectorViewController::partialExplanation()
{
    return QCoreApplication::translate("DiskSizeMeasurement", "Some sizes are unavailable. “+” marks a lower bound.",
                                       "tool tip");
}

bool InspectorViewController::isShowingInformation() const
{
    return !m_infoRows->shown().empty() && m_infoRows->isVisibleTo(this);
}

InspectorViewController::~InspectorViewController() = default;

QString InspectorViewController::titleText() const
{
    return m_title->text();
}

QString InspectorViewController::subtitleText() const
{
    return m_subtitle->text();
}

void InspectorViewController::show(const std::vector<FileEntry>& entries, const std::optional<FileEntry>& folder,
                                   const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
                                   const std::optional<QString>& folderName)
{
    // A summing of what was shown before never reaches the card.
    m_summer->stop();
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
    updateInfoCards(items);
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
    // Several items: their count, and what their sizes add up to as far as they are known.
    showSelection(items, same, folderSize, canMeasure);
}

void InspectorViewController::stopPreviewing()
{
    if (m_box->stop() && m_media)
        m_media->cancel();
}

void InspectorViewController::showSingleItem(const FileEntry& item, const FolderSizeLookup& folderSize,
                                             const CanMeasure& canMeasure, const std::optional<QString>& name)
{
    const InspectorInformation::SingleItem made = InspectorInformation::singleItem(
        item, folderSize, canMeasure, lookups, m_media ? m_media->media() : InspectorInformation::Media {},
        partialExplanation());
    if (m_media)
        m_media->setDimensionsRowIndex(made.dimensionsRowIndex);
    m_title->setText(name.value_or(made.title));
    m_subtitle->setText(made.subtitle);
    m_title->show();
    m_subtitle->show();
    showInformation(made.rows);
}

void InspectorViewController::showInformation(const std::vector<InspectorRowText>& rows)
{
    std::vector<InspectorRows::Row> shown;
    for (const InspectorRowText& row : rows) {
        QWidget* value = row.where ? whereValue(*row.where) : InspectorRows::text(row.value);
        value->setToolTip(row.toolTip);
        shown.emplace_back(row.title, value);
    }
    m_infoRows->set(shown);
    QWidget* holder = m_infoCard ? static_cast<QWidget*>(m_infoCard) : m_infoRows;
    holder->setVisible(!rows.empty());
}

QWidget* InspectorViewController::whereValue(const InspectorWhere& where)
{
    // A click shows the folder with the item selected: inside an archive, the archive itself.
    return new InspectorLocationView(where.folder, where.shownFolder, where.name, where.location, where.leadsHere,
                                     [self = QPointer(this), folder = where.folder, item = where.item] {
                                         if (self && self->onShowFolder)
                                             self->onShowFolder(folder, item);
                                     });
}

void InspectorViewController::showNothing()
{
    m_title->clear();
    m_subtitle->clear();
    showInformation({});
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

} // namespace vf
