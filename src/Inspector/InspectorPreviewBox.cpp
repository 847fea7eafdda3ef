/*
 * Puts an item's icon up at once and replaces it with a content preview after a delay. schedule()
 * shows the icon and queues run(), which takes the host's rich preview or else the compact card;
 * fallBack() later swaps the first for the second if the rich preview gives up. A revision number
 * ties these steps together: schedule() and stop() advance it, and delayed work compares its own
 * number before it touches the box. Discarding or making a preview can lead back into this class,
 * so the number is compared again after such calls. After stop(), run() does nothing until
 * resume().
 */
#include "Inspector/InspectorPreviewBox.h"

#include "Icons/IconCache.h"
#include "Model/ContentType.h"
#include "Platform/NotificationCenter.h"
#include "PreviewsView/PreviewView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "Theme/SystemColors.h"
#include "ThemeView/ThemeStyleView.h"

#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>

namespace vf {

namespace {

// Keeps the preview box clipped to its rounded shape, children included.
class RoundedClip final : public QObject {
public:
    // The box is the parent, so the filter lives exactly as long as it is needed.
    RoundedClip(QWidget& box, int radius) : QObject(&box), m_radius(radius) { box.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A mask is a fixed region and does not follow the widget, so each change between the
        // compact and the rich height needs a new one.
        if (event->type() == QEvent::Resize) {
            auto* box = static_cast<QWidget*>(watched);
            QPainterPath path;
            path.addRoundedRect(box->rect(), m_radius, m_radius);
            box->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
        // False lets the event carry on to the box.
        return false;
    }

private:
    int m_radius;
};

// What a rich preview stands on: the text background inside a thin rounded separator line.
class RichBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(SystemColors::separator(palette()), 1));
        painter.setBrush(palette().color(QPalette::Base));
        const qreal radius = InspectorPreviewBox::boxRadius;
        // A pen of width 1 is centred on its path. Moved in by half a pixel, the line covers whole
        // pixels and is not cut at the edge: in a width of 200 it runs from 0.5 to 199.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// A view no longer wanted: a preview stops its loads before it goes.
void discard(QWidget* view)
{
    if (!view)
        return;
    if (auto* preview = qobject_cast<PreviewView*>(view))
        preview->stop();
    // Hidden before it loses its parent, since a visible widget without one would be a window of
    // its own.
    view->hide();
    view->setParent(nullptr);
    // Deletion waits for the event loop, so the view stays valid if one of its own calls led here.
    view->deleteLater();
}

} // namespace

InspectorPreviewBox::Scheduler InspectorPreviewBox::delayedScheduler()
{
    // The timer has no context object and cannot be cancelled: the work runs even when the box is
    // gone, so it has to guard its own pointers, as schedule() does.
    return [](std::function<void()> work) { QTimer::singleShot(delayMilliseconds, std::move(work)); };
}

InspectorPreviewBox::MakePreview InspectorPreviewBox::richPreviews(PreviewTextSettings& preferences,
                                                                   Clipboard* clipboard, MediaAnalysisReader& media,
                                                                   RichPreview::Makers makers)
{
    // The preferences and the reader are captured by reference and the clipboard by pointer, so
    // they must outlive the returned function.
    return [&preferences, clipboard, &media, makers = std::move(makers)](const FileEntry& item,
                                                                         std::function<void()> fallback) -> QWidget* {
        const ContentType known = ContentType::of(item.contentType());
        // The entry's own content type wins; the file name decides only when that type is not
        // known.
        const ContentType type = known ? known : ContentType::forFileName(item.name());
        return RichPreview::makeView(item.url(), type, preferences, clipboard, media, std::move(fallback), nullptr, makers);
    };
}

// The length of the result also limits how many icons are drawn: two items give two angles, seven
// items give three.
std::vector<double> InspectorPreviewBox::stackAngles(std::size_t count)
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

QImage InspectorPreviewBox::stackedIcons(const std::vector<QIcon>& icons)
{
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const std::vector<double> angles = stackAngles(icons.size());
    // Runs over the angles, which are never more than the icons. Later icons are painted over
    // earlier ones.
    for (std::size_t i = 0; i < angles.size(); ++i) {
        painter.save();
        // With the origin in the middle of the image, each icon turns about its own centre.
        painter.translate(80, 80);
        // Qt's y axis points down, so its positive angles turn clockwise.
        painter.rotate(-angles[i]);
        // The square reaches 60 from the centre. Turned by 10 degrees, the widest angle, it
        // reaches about 69.5, which still fits in the 80 available.
        icons[i].paint(&painter, QRect(-60, -60, 120, 120));
        painter.restore();
    }
    return image;
}

InspectorPreviewBox::InspectorPreviewBox(InspectorPreviewBoxHost& host, Scheduler scheduler, QWidget* parent)
    : m_host(host)
    , m_scheduler(std::move(scheduler))
    , m_box(new QWidget(parent))
    , m_preview(new QuickLookPreviewView(QuickLookPreviewView::Style::compact, m_box))
    , m_icon(new QLabel(m_box))
{
    m_box->setFixedHeight(boxHeight);
    auto* stack = new QStackedLayout(m_box);
    // All layers may be visible together, so which of them are up is decided by the show() and
    // hide() calls in this class, not by the layout's current index.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(m_preview);
    stack->addWidget(m_icon);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->hide();
    m_box->setObjectName(QStringLiteral("inspectorPreviewBox"));
    // The title and subtitle under the box name the item: the card shows only its picture.
    m_preview->setCaptionShown(false);
    m_box->setAutoFillBackground(true);
    ThemeStyleView::bind(*m_box, ThemeSurfaceRole::inspector);
    new RoundedClip(*m_box, boxRadius);
    m_richBackdrop = new RichBackdrop(m_box);
    ThemeStyleView::bind(*m_richBackdrop, ThemeSurfaceRole::inspector);
    m_richBackdrop->hide();
    // First in the layout, which lets showRich() insert its view at index 1, directly after it.
    stack->insertWidget(0, m_richBackdrop);
    // Back to front: the backdrop, the card, the icon.
    m_richBackdrop->lower();
    m_icon->raise();
}

InspectorPreviewBox::~InspectorPreviewBox()
{
    // This resets the height of the box and hides the backdrop, so the parent that owns the box
    // must not have deleted it yet.
    removeRichPreview();
}

void InspectorPreviewBox::showItem(const FileEntry& item, bool sameItem, const std::optional<QString>& name)
{
    m_box->show();
    // A content preview of what became a folder or link, or a placeholder that was fetched or
    // evicted, no longer fits.
    const bool iconOnly = item.isFolder() || item.isSymlink();
    const bool placeholder = m_host.isPlaceholder(item);
    // For a plain file the two flags should be opposites. Content up (true) for what is now a
    // placeholder (true) schedules again, and so does an icon (false) for a file that is no
    // placeholder (false); true with false is left alone. Because stop() clears the first flag,
    // the same file gets its preview again after a stop.
    if (!sameItem || (iconOnly ? m_previewingContent : m_previewingContent == placeholder))
        schedule(item, name);
}

bool InspectorPreviewBox::canPreviewContent(const FileEntry& item) const
{
    return !item.isFolder() && !item.isSymlink() && !m_host.isPlaceholder(item);
}

void InspectorPreviewBox::schedule(const FileEntry& item, const std::optional<QString>& name)
{
    // This number identifies the request, and the delayed work below carries it along.
    const std::uint64_t revision = ++m_revision;
    removeRichPreview();
    // Removing the old preview may have started a newer request, which has set up the box already
    // and must not be overwritten.
    if (revision != m_revision)
        return;
    m_preview->clear();
    // Set before the delay, so that showItem() for the same item lets the pending work run instead
    // of starting the wait again.
    m_previewingContent = canPreviewContent(item);
    setIcons({item});
    m_icon->show();
    m_preview->hide();
    // A folder, a link or a placeholder keeps its icon: the title and rows below name it.
    if (!m_previewingContent || !m_scheduler)
        return;
    // The item and name are captured as copies, since the caller's references may be gone when the
    // work runs.
    m_scheduler([self = QPointer(this), revision, item, name] {
        if (self)
            self->run(revision, item, name);
    });
}

void InspectorPreviewBox::run(std::uint64_t revision, const FileEntry& item, const std::optional<QString>& name)
{
    // The revision alone is not enough: showIcons() does not advance it, so the shown URLs are
    // what stops pending work after a change to several items.
    if (revision != m_revision || m_previewingStopped || m_host.shownURLs() != std::vector<URL> {item.url()})
        return;
    // It may have become a placeholder while the work waited.
    if (!canPreviewContent(item)) {
        m_previewingContent = false;
        return;
    }
    m_previewingContent = true;
    // A package is a folder to the rich previews: only the card shows it.
    QWidget* view = nullptr;
    if (!item.isPackage())
        view = m_host.makePreview(item, [self = QPointer(this), revision, item, name] {
            // Queued: a preview may give up from inside its own construction.
            if (self)
                QMetaObject::invokeMethod(self.data(), [self, revision, item, name] {
                    if (self)
                        self->fallBack(revision, item, name);
                }, Qt::QueuedConnection);
        });
    // Making the preview may have led to a newer request or a stop. The view is not in the box
    // yet, so it has to be discarded here; discard() accepts null.
    if (revision != m_revision || m_previewingStopped) {
        discard(view);
        return;
    }
    if (view) {
        showRich(view);
        return;
    }
    // The icon goes only once the card has accepted the file, so a refusal leaves the icon up.
    if (m_preview->show(item.url(), name)) {
        // The qualified name reaches the plain widget show(), which the overload taking a URL
        // hides.
        m_preview->QWidget::show();
        m_icon->hide();
    }
}

void InspectorPreviewBox::showIcons(const std::vector<FileEntry>& items)
{
    m_box->show();
    m_preview->hide();
    setIcons(items);
    m_icon->show();
}

void InspectorPreviewBox::setIcons(const std::vector<FileEntry>& items)
{
    // Kept for iconsLoaded(), including items beyond the three that are drawn.
    m_iconItems = items;
    const auto icon = [this](const FileEntry& item) {
        if (std::optional<QIcon> given = m_host.iconFor(item))
            return *given;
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
            // scaled() counts device pixels. At a ratio of 2 the target is 320, and setting the
            // ratio again makes it take up 160 on screen.
            const qreal ratio = pixmap.devicePixelRatio();
            pixmap = pixmap.scaled(QSize(iconSide, iconSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        m_icon->setPixmap(pixmap);
        return;
    }
    std::vector<QIcon> icons;
    // Icons past the third are not looked up, as stackAngles() has no place for them.
    for (std::size_t i = 0; i < items.size() && i < 3; ++i)
        icons.push_back(icon(items[i]));
    m_icon->setPixmap(QPixmap::fromImage(stackedIcons(icons)));
}

void InspectorPreviewBox::clear()
{
    m_preview->hide();
    m_icon->clear();
    m_icon->hide();
}

bool InspectorPreviewBox::stop()
{
    const std::uint64_t revision = ++m_revision;
    // Set before the preview is removed, so that whatever the removal starts already finds
    // previews stopped.
    m_previewingStopped = true;
    m_previewingContent = false;
    removeRichPreview();
    // The card may now belong to the newer request and must not be cleared.
    if (revision != m_revision)
        return false;
    m_preview->clear();
    return true;
}

void InspectorPreviewBox::showRich(QWidget* view)
{
    auto* stack = static_cast<QStackedLayout*>(m_box->layout());
    stack->insertWidget(1, view);
    m_richPreview = view;
    m_richBackdrop->show();
    view->show();
    view->raise();
    m_box->setFixedHeight(richBoxHeight);
    m_preview->clear();
    m_preview->hide();
    m_icon->hide();
}

void InspectorPreviewBox::removeRichPreview()
{
    // The member is emptied and the box reset before the old view is stopped: if that calls back
    // into this class, it finds no rich preview and does not discard the view twice.
    QWidget* old = m_richPreview;
    m_richPreview = nullptr;
    m_richBackdrop->hide();
    m_box->setFixedHeight(boxHeight);
    if (old) {
        m_box->layout()->removeWidget(old);
        discard(old);
    }
}

void InspectorPreviewBox::fallBack(std::uint64_t revision, const FileEntry& item, const std::optional<QString>& name)
{
    // The stopped flag needs no test here, because stop() advances the revision.
    if (revision != m_revision || m_host.shownURLs() != std::vector<URL> {item.url()} || !canPreviewContent(item))
        return;
    // The icon was hidden when the rich preview came up: a card that refuses leaves the box empty.
    removeRichPreview();
    if (m_preview->show(item.url(), name)) {
        m_preview->QWidget::show();
        m_icon->hide();
    }
}

void InspectorPreviewBox::observeIcons(NotificationCenter& center)
{
    center.observe(QLatin1String(IconCache::iconsLoaded), this,
                   [this](const Notification& notification) { iconsLoaded(notification); });
}

void InspectorPreviewBox::iconsLoaded(const Notification& notification)
{
    // Hidden icons can wait: schedule() and showIcons() look them up afresh before showing them.
    if (m_icon->isHidden())
        return;
    const QVariant value = notification.userInfo.value(QStringLiteral("paths"));
    if (!value.canConvert<IconCache::PathSet>())
        return;
    const IconCache::PathSet paths = value.value<IconCache::PathSet>();
    for (const FileEntry& item : m_iconItems) {
        if (paths.contains(item.url().path())) {
            // setIcons() assigns its argument to m_iconItems, so it gets a copy and not the member
            // itself.
            const std::vector<FileEntry> items = m_iconItems;
            setIcons(items);
            return;
        }
    }
}

} // namespace vf
