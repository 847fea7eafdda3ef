/*
 * Switches the preview box between its icon, the Quick Look card and a rich preview.
 * configurePreview sets up the clipping and the backdrop; showRich then puts a view over the
 * backdrop and enlarges the box, and removeRichPreview undoes that. When a rich preview cannot
 * show its item, fallBack returns to the card, provided the request is still current. Views that
 * are replaced leave through discard, which stops them first.
 */
#include "Inspector/InspectorViewController.h"

#include "Model/ContentType.h"
#include "PreviewsView/PreviewView.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "PreviewsView/RichPreview.h"
#include "Theme/SystemColors.h"
#include "ThemeView/ThemeStyleView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>

namespace vf {

namespace {

// Keeps the preview box clipped to its rounded shape, children included.
class RoundedClip final : public QObject {
public:
    // The box is the parent, so the filter lives and dies with it and nobody else has to keep a
    // pointer.
    RoundedClip(QWidget& box, int radius) : QObject(&box), m_radius(radius) { box.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A mask does not follow the widget's size, so it is built again on each resize. Returning
        // false lets the box handle the event as well.
        if (event->type() == QEvent::Resize) {
            auto* box = static_cast<QWidget*>(watched);
            QPainterPath path;
            path.addRoundedRect(box->rect(), m_radius, m_radius);
            box->setMask(QRegion(path.toFillPolygon().toPolygon()));
        }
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
        const qreal radius = InspectorViewController::boxRadius;
        // A line one pixel wide is centred on its path. Moving the edges in by half a pixel keeps
        // it whole: a box 200 wide is drawn from 0.5 to 199.5, so the line covers 0 to 200.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
};

// A view no longer wanted: a preview stops its loads before it goes.
void discard(QWidget* view)
{
    // Null is accepted, so callers need not check.
    if (!view)
        return;
    if (auto* preview = qobject_cast<PreviewView*>(view))
        preview->stop();
    view->hide();
    view->setParent(nullptr);
    // Deletion waits for the event loop, so a view whose own callback led here is not destroyed
    // while its code is still running.
    view->deleteLater();
}

} // namespace

// The returned function keeps references to the preferences and the media reader, and the bare
// clipboard pointer, so these must outlive it. The makers are moved in and kept.
InspectorViewController::MakePreview InspectorViewController::richPreviews(PreviewTextSettings& preferences,
                                                                           Clipboard* clipboard,
                                                                           MediaAnalysisReader& media,
                                                                           RichPreview::Makers makers)
{
    return [&preferences, clipboard, &media, makers = std::move(makers)](const FileEntry& item,
                                                                         std::function<void()> fallback) -> QWidget* {
        const ContentType known = ContentType::of(item.contentType());
        // The entry's own type wins; the file name decides only when that type is not known.
        const ContentType type = known ? known : ContentType::forFileName(item.name());
        return RichPreview::makeView(item.url(), type, preferences, clipboard, media, std::move(fallback), nullptr, makers);
    };
}

void InspectorViewController::configurePreview()
{
    m_box->setObjectName(QStringLiteral("inspectorPreviewBox"));
    // The title and subtitle under the box name the item: the card shows only its picture.
    m_preview->setCaptionShown(false);
    m_box->setAutoFillBackground(true);
    ThemeStyleView::bind(*m_box, ThemeSurfaceRole::inspector);
    new RoundedClip(*m_box, boxRadius);
    m_richBackdrop = new RichBackdrop(m_box);
    ThemeStyleView::bind(*m_richBackdrop, ThemeSurfaceRole::inspector);
    m_richBackdrop->hide();
    auto* stack = static_cast<QStackedLayout*>(m_box->layout());
    stack->insertWidget(0, m_richBackdrop);
    // Back to front: the backdrop, the card, the icon.
    m_richBackdrop->lower();
    m_icon->raise();
}

void InspectorViewController::showRich(QWidget* view)
{
    auto* stack = static_cast<QStackedLayout*>(m_box->layout());
    // Index 0 belongs to the backdrop, so the view goes in right after it.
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

// Can be called with no rich preview up: it then only hides the backdrop and restores the normal
// height.
void InspectorViewController::removeRichPreview()
{
    QWidget* old = m_richPreview;
    // Cleared before the view is stopped, so code reached from there no longer finds the old
    // preview.
    m_richPreview = nullptr;
    m_richBackdrop->hide();
    m_box->setFixedHeight(boxHeight);
    if (old) {
        m_box->layout()->removeWidget(old);
        discard(old);
    }
}

void InspectorViewController::discardPreview(QWidget* view)
{
    discard(view);
}

// The revision tells whether the failed preview is still the current one: a fallback carrying 4
// when m_previewRevision is already 5 is ignored. The item must also be the only one shown and
// have content that can be previewed.
void InspectorViewController::fallBack(std::uint64_t revision, const FileEntry& item,
                                       const std::optional<QString>& name)
{
    if (revision != m_previewRevision || m_shownURLs != std::vector<URL> {item.url()} || !canPreviewContent(item))
        return;
    // The icon was hidden when the rich preview came up: a card that refuses leaves the box empty.
    removeRichPreview();
    if (m_preview->show(item.url(), name)) {
        // The card's own show takes a URL and hides the inherited one, so the widget's show has to
        // be named in full.
        m_preview->QWidget::show();
        m_icon->hide();
    }
}

} // namespace vf
