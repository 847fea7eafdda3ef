/*
 * Fills one grid cell and looks after the single thumbnail request that may belong to it.
 * configure() works out whether the item wants a file thumbnail, an archive member's picture or
 * just its icon, and compares that with what the cell already holds. If nothing relevant changed,
 * the picture or running request is kept; otherwise stop() withdraws the old request, the icon
 * goes up and a new request may start. The cell's address identifies its requests, so both queues
 * must outlive the cell.
 */
#include "PreviewingView/PreviewGridItem.h"

#include "Prefs/Prefs.h"
#include "Previewing/PreviewArchiveThumbnails.h"
#include "Previewing/PreviewThumbnails.h"
#include "Support/Format.h"
#include "Thumbnails/FileThumbnails.h"

#include <cmath>

namespace vf {

PreviewGridItem::~PreviewGridItem()
{
    stop();
}

void PreviewGridItem::stop()
{
    if (requests)
        requests->cancel(this);
    if (archiveRequests)
        archiveRequests->cancel(this);
    // An empty bucket equals no value, so this alone makes the next configure() start over.
    thumbnailBucket.reset();
}

void PreviewGridItem::showIcon(const Context& context)
{
    if (!context.iconOf || !item) {
        itemView.image = QPixmap();
        return;
    }
    // The side is in logical pixels and the scale is passed apart: a size of 80 at scale 2 asks
    // for a pixmap of up to 160 device pixels a side.
    const int side = int(std::lround(context.metrics.iconSize));
    itemView.image = context.iconOf(*item).pixmap(QSize(side, side), context.scale);
}

void PreviewGridItem::configure(const std::shared_ptr<PreviewItem>& shown, const Context& context)
{
    const FileEntry* entry = shown->entry();
    FileThumbnails* thumbnails = context.thumbnails;
    bool wantsFile = false;
    if (thumbnails && context.requests && context.preferences.showIconPreviews() && entry && entry->isRegular()) {
        wantsFile = FileThumbnails::canThumbnail(*entry, thumbnails->copies());
        // What the service held for a file it no longer takes is stale.
        if (!wantsFile)
            thumbnails->invalidate(*entry);
    }
    PreviewArchiveThumbnails* members = context.archiveRequests;
    const bool wantsMember = members && context.preferences.showIconPreviews() && members->canRequest(*shown);
    // The address is only compared, never followed. It tells a picture from the current archive
    // source from one of an earlier source.
    const void* sourceID = wantsMember ? static_cast<const void*>(members->currentSource().get()) : nullptr;
    const double bucket = FileThumbnails::bucket(context.metrics.iconSize);
    // Sizes that share a bucket share a picture, so a small move of the size slider can keep it. A
    // cell that wants no thumbnail never keeps, so its icon is drawn again at the new size.
    const bool keeps = item == shown && requests == context.requests && archiveRequests == members
                       && archiveSourceID == sourceID && thumbnailBucket == bucket && thumbnailScale == context.scale
                       && (wantsFile || wantsMember);
    // Must run before the queue pointers are replaced, since the old request has to be cancelled
    // with the queue that took it.
    if (!keeps)
        stop();
    requests = context.requests;
    archiveRequests = members;
    item = shown;

    const QString name = shown->name();
    std::optional<QString> detail;
    // A member that is not a folder shows its size from the archive, or no detail if that is
    // unknown. Other items use the size of their entry, if it has one.
    if (const PreviewItem::Member* member = shown->member(); member && !shown->isFolder()) {
        if (const std::optional<std::int64_t> size = shown->size())
            detail = Format::bytes(*size);
    } else if (entry && entry->size()) {
        detail = Format::bytes(*entry->size());
    }
    // The panel never marks filter matches in its cells.
    itemView.matches.clear();
    itemView.name = name;
    itemView.detail = detail;
    if (!(itemView.metrics == context.metrics))
        itemView.metrics = context.metrics;
    if (keeps)
        return;
    // The icon fills the cell until a picture arrives, and stays if none does.
    showIcon(context);
    if (wantsMember) {
        thumbnailBucket = bucket;
        thumbnailScale = context.scale;
        archiveSourceID = sourceID;
        // The bucket is scaled to device pixels, never below scale 1 and never above 1024. A
        // bucket of 128 gives 256 at scale 2 and stays 128 at scale 0.5, while 768 at scale 2
        // would be 1536 and is cut to 1024.
        const int pixels = int(std::min(1024.0, std::floor(context.scale < 1 ? bucket : bucket * context.scale)));
        const std::shared_ptr<PreviewItem> asked = shown;
        const Changed changed = context.changed;
        // Shared because each callback holds its own copy of the pointer: the second sets the flag
        // and the first reads it.
        auto delivered = std::make_shared<bool>(false);
        members->request(
            this, *shown, pixels,
            [this, asked, bucket, scale = context.scale, delivered] {
                // No picture came: the next configuration asks again.
                if (item == asked && thumbnailBucket == bucket && thumbnailScale == scale && !*delivered)
                    thumbnailBucket.reset();
            },
            [this, asked, changed, delivered](const QImage& image) {
                if (item != asked)
                    return;
                *delivered = true;
                itemView.setImage(QPixmap::fromImage(image), true);
                if (changed)
                    changed(true);
            });
        return;
    }
    archiveSourceID = nullptr;
    if (!wantsFile)
        return;
    thumbnailBucket = bucket;
    thumbnailScale = context.scale;
    // An exact cached picture ends the work here. Any other is shown in place of the icon while
    // the right one is requested.
    if (const std::optional<FileThumbnails::Cached> cached = thumbnails->cached(*entry, context.metrics.iconSize, context.scale)) {
        itemView.image = QPixmap::fromImage(cached->image);
        if (cached->exact)
            return;
    }
    const std::shared_ptr<PreviewItem> asked = shown;
    const Changed changed = context.changed;
    context.requests->request(*entry, context.metrics.iconSize, context.scale, this, [this, asked, changed](const QImage& image) {
        // The queue calls back only while this is the cell's current request; the item is checked too.
        if (item != asked)
            return;
        itemView.setImage(QPixmap::fromImage(image), true);
        if (changed)
            changed(true);
    });
}

} // namespace vf
