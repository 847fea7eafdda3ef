#include "Inspector/InspectorViewController.h"

#include "Inspector/FlippedView.h"
#include "Inspector/InfoEditor.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorRows.h"
#include "Inspector/InspectorTagsCard.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "ThemeView/ThemeStyleView.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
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

InspectorViewController::PreviewScheduler InspectorViewController::delayedScheduler()
{
    return [](std::function<void()> work) { QTimer::singleShot(previewDelayMilliseconds, std::move(work)); };
}

InspectorViewController::InspectorViewController(QWidget* parent, PreviewScheduler scheduler,
                                                 InspectorSelectionSummer::Read readSelectionSizes)
    : QWidget(parent)
    , m_scheduler(std::move(scheduler))
    , m_scroll(new QScrollArea(this))
    , m_column(new FlippedView)
    , m_infoRows(new InspectorRows(m_column))
    , m_box(new QWidget(m_column))
    , m_preview(new QuickLookPreviewView(QuickLookPreviewView::Style::compact, m_box))
    , m_icon(new QLabel(m_box))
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
    m_box->setFixedHeight(boxHeight);
    auto* box = new QStackedLayout(m_box);
    box->setStackingMode(QStackedLayout::StackAll);
    box->addWidget(m_preview);
    box->addWidget(m_icon);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->hide();
    layout->addWidget(m_box);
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
    configurePreview();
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

InspectorViewController::~InspectorViewController()
{
    // A rich preview stops its loads before it goes with this view.
    removeRichPreview();
}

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
    m_previewingStopped = false;
    if (items.size() == 1) {
        m_box->show();
        const FileEntry& item = items.front();
        showSingleItem(item, folderSize, canMeasure, name);
        // The same item keeps its box unless what is up no longer fits it: a content preview of
        // what became a folder or link, or a placeholder that was fetched or evicted.
        const bool iconOnly = item.isFolder() || item.isSymlink();
        const bool placeholder = isPlaceholder && isPlaceholder(item);
        if (!same || (iconOnly ? m_previewingContent : m_previewingContent == placeholder))
            schedulePreview(item, name);
        return;
    }
    // Several items: their count, and what their sizes add up to as far as they are known.
    showSelection(items, same, folderSize, canMeasure);
}

void InspectorViewController::stopPreviewing()
{
    // Pending work and a preview being made become worthless; the icon stays as it is.
    const std::uint64_t revision = ++m_previewRevision;
    m_previewingStopped = true;
    m_previewingContent = false;
    removeRichPreview();
    if (revision != m_previewRevision)
        return;
    m_preview->clear();
    if (m_media)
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
    m_preview->hide();
    m_icon->clear();
    m_icon->hide();
}

bool InspectorViewController::canPreviewContent(const FileEntry& item) const
{
    return !item.isFolder() && !item.isSymlink() && !(isPlaceholder && isPlaceholder(item));
}

void InspectorViewController::schedulePreview(const FileEntry& item, const std::optional<QString>& name)
{
    const std::uint64_t revision = ++m_previewRevision;
    removeRichPreview();
    if (revision != m_previewRevision)
        return;
    m_preview->clear();
    m_previewingContent = canPreviewContent(item);
    showIcons({item});
    m_icon->show();
    m_preview->hide();
    // A folder, a link or a placeholder keeps its icon: the title and rows below name it.
    if (!m_previewingContent || !m_scheduler)
        return;
    m_scheduler([self = QPointer(this), revision, item, name] {
        if (self)
            self->runPreview(revision, item, name);
    });
}

void InspectorViewController::runPreview(std::uint64_t revision, const FileEntry& item,
                                         const std::optional<QString>& name)
{
    if (revision != m_previewRevision || m_previewingStopped || m_shownURLs != std::vector<URL>{item.url()})
        return;
    // It may have become a placeholder while the work waited.
    if (!canPreviewContent(item)) {
        m_previewingContent = false;
        return;
    }
    m_previewingContent = true;
    // A package is a folder to the rich previews: only the card shows it.
    QWidget* view = nullptr;
    if (makePreview && !item.isPackage())
        view = makePreview(item, [self = QPointer(this), revision, item, name] {
            // Queued: a preview may give up from inside its own construction.
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, revision, item, name] {
                    if (self)
                        self->fallBack(revision, item, name);
                }, Qt::QueuedConnection);
        });
    if (revision != m_previewRevision || m_previewingStopped) {
        discardPreview(view);
        return;
    }
    if (view) {
        showRich(view);
        return;
    }
    if (m_preview->show(item.url(), name)) {
        m_preview->QWidget::show();
        m_icon->hide();
    }
}

std::vector<double> InspectorViewController::stackAngles(std::size_t count)
{
    switch (count) {
    case 0:
        return {};
    case 1:
        return {0};
    case 2:
        return {-7, 6};
    default:
        return {-10, 0, 9};
    }
}

QImage InspectorViewController::stackedIcons(const std::vector<QIcon>& icons)
{
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const std::vector<double> angles = stackAngles(icons.size());
    for (std::size_t i = 0; i < angles.size(); ++i) {
        painter.save();
        painter.translate(80, 80);
        // Qt's y axis points down, so its positive angles turn clockwise.
        painter.rotate(-angles[i]);
        icons[i].paint(&painter, QRect(-60, -60, 120, 120));
        painter.restore();
    }
    return image;
}

void InspectorViewController::showIcons(const std::vector<FileEntry>& items)
{
    m_iconItems = items;
    const auto icon = [this](const FileEntry& item) {
        if (iconFor)
            return iconFor(item);
        static QFileIconProvider provider;
        const QIcon found = provider.icon(QFileInfo(QString::fromStdString(item.url().path())));
        // A dangling link or a vanished file still shows a generic icon.
        return found.isNull() ? provider.icon(item.isDirectory() ? QAbstractFileIconProvider::Folder
                                                                 : QAbstractFileIconProvider::File)
                              : found;
    };
    if (items.size() == 1) {
        // A theme icon may stop short of 160: it is scaled up to fill the square.
        QPixmap pixmap = icon(items.front()).pixmap(iconSide, iconSide);
        if (!pixmap.isNull() && pixmap.deviceIndependentSize().toSize() != QSize(iconSide, iconSide)) {
            const qreal ratio = pixmap.devicePixelRatio();
            pixmap = pixmap.scaled(QSize(iconSide, iconSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        m_icon->setPixmap(pixmap);
        return;
    }
    std::vector<QIcon> icons;
    for (std::size_t i = 0; i < items.size() && i < 3; ++i)
        icons.push_back(icon(items[i]));
    m_icon->setPixmap(QPixmap::fromImage(stackedIcons(icons)));
}

} // namespace vf
