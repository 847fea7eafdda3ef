/*
 * Shows one entry's picture and draws it on a plate. configure() puts up what is at hand, a cached
 * thumbnail or else the icon, and may leave a request running for a better one; its answer
 * replaces the image and calls the callbacks. An item has at most one open request, cancelled
 * before the next entry is taken or the item goes.
 */
#include "GalleryView/GalleryThumbnailItem.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace vf {

GalleryThumbnailItem::~GalleryThumbnailItem()
{
    if (m_thumbnails)
        m_thumbnails->cancel(m_ticket);
}

void GalleryThumbnailItem::configure(const FileEntry& shown, double size, double scale, FileThumbnails& service,
                                     const std::function<QIcon(const FileEntry&)>& iconOf)
{
    if (m_thumbnails)
        m_thumbnails->cancel(m_ticket);
    m_thumbnails = &service;
    m_ticket.reset();
    entry = shown;
    const auto showIcon = [&] {
        if (iconOf)
            image = iconOf(shown).pixmap(QSize(int(size), int(size)), scale);
    };
    if (!FileThumbnails::canThumbnail(shown, service.copies())) {
        service.invalidate(shown);
        showIcon();
        return;
    }
    if (const std::optional<FileThumbnails::Cached> cached = service.cached(shown, size, scale)) {
        image = QPixmap::fromImage(cached->image);
        // An exact picture ends the work here; an inexact one stays up while the right one is
        // asked for.
        if (cached->exact)
            return;
    } else {
        showIcon();
    }
    if (service.hasFailed(FileThumbnails::key(shown, FileThumbnails::bucket(size), scale)))
        return;
    // A picture for an item that shows another entry by then is dropped.
    std::weak_ptr<int> alive = m_alive;
    // The item is captured as a raw pointer, so the weak pointer is tested first: once it has
    // expired, no member may be read.
    m_ticket = service.request(shown, size, scale, nullptr, [this, alive, shown](const QImage& picture) {
        if (alive.expired() || !entry || !(*entry == shown))
            return;
        m_ticket.reset();
        image = QPixmap::fromImage(picture);
        if (onThumbnail)
            onThumbnail(shown, image);
        if (onChange)
            onChange();
    });
}

QColor GalleryThumbnailItem::plateColor(const QPalette& palette) const
{
    if (dropTarget) {
        QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
        accent.setAlphaF(float(dropAlpha));
        return accent;
    }
    if (!selected)
        return Qt::transparent;
    return emphasized ? palette.color(QPalette::Active, QPalette::Highlight)
                      : palette.color(QPalette::Inactive, QPalette::Mid);
}

void GalleryThumbnailItem::paint(QPainter& painter, const QRectF& frame, const QPalette& palette) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (const QColor plate = plateColor(palette); plate.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(frame, cornerRadius, cornerRadius);
        painter.fillPath(path, plate);
    }
    if (!image.isNull()) {
        const QRectF box = frame.adjusted(inset, inset, -inset, -inset);
        QSizeF shown = image.deviceIndependentSize();
        // The picture is fitted and centred: 200 by 100 in a box of 50 by 50 is drawn 50 by 25,
        // with 12.5 free above and below.
        shown.scale(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        painter.setOpacity(dimmed ? dimmedAlpha : 1.0);
        painter.drawPixmap(target, image, QRectF(image.rect()));
    }
    painter.restore();
}

} // namespace vf
