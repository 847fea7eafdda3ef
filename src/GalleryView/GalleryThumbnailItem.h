#pragma once

#include "Model/FileEntry.h"
#include "Thumbnails/FileThumbnails.h"

#include <QPixmap>

#include <functional>
#include <optional>

class QPainter;
class QPalette;

namespace vf {

// One square of the gallery's strip: an entry's thumbnail or icon on a rounded plate that marks
// selection, focus and drop targeting. Drawn by hand, like the grid's cells.
class GalleryThumbnailItem {
public:
    static constexpr double cornerRadius = 8;
    static constexpr double inset = 6;
    static constexpr double dimmedAlpha = 0.45;
    static constexpr double dropAlpha = 0.35;

    GalleryThumbnailItem() = default;
    GalleryThumbnailItem(const GalleryThumbnailItem&) = delete;
    GalleryThumbnailItem& operator=(const GalleryThumbnailItem&) = delete;
    ~GalleryThumbnailItem();

    std::optional<FileEntry> entry;
    QPixmap image;
    bool dimmed = false;
    bool emphasized = false;
    bool selected = false;
    bool dropTarget = false;
    // Told after a requested thumbnail was shown.
    std::function<void(const FileEntry&, const QPixmap&)> onThumbnail;
    // The strip asks for a redraw when a picture arrives.
    std::function<void()> onChange;

    // Shows the entry: its cached thumbnail, else its icon, and asks for a better picture.
    void configure(const FileEntry& shown, double size, double scale, FileThumbnails& service,
                   const std::function<QIcon(const FileEntry&)>& iconOf);
    // The plate's colour now: accent for a drop target, none when not selected, else the selection.
    QColor plateColor(const QPalette& palette) const;
    void paint(QPainter& painter, const QRectF& frame, const QPalette& palette) const;

private:
    FileThumbnails* m_thumbnails = nullptr;
    std::optional<FileThumbnails::Ticket> m_ticket;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vf
