#pragma once

#include "Model/FileEntry.h"
#include "Previews/ItemInfoLoader.h"
#include "Thumbnails/FileThumbnails.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;

namespace vf {

// The column after the last one while a single file is selected: its picture, name, kind and
// size, and rows of dates and, for pictures, dimensions. Slow facts arrive later and are dropped
// when another item is shown by then. Main thread only.
class ColumnPreviewPane final : public QWidget {
public:
    using IconOf = std::function<QIcon(const FileEntry&)>;

    ColumnPreviewPane(FileThumbnails& thumbnails, ItemInfoLoader& itemInfo, IconOf iconOf, QWidget* parent = nullptr);
    ~ColumnPreviewPane() override;

    void show(const FileEntry& entry);
    const std::optional<FileEntry>& entry() const noexcept { return m_entry; }

    // The picture's side for a pane width: 96 up to 152, else the width less 56, at most 260.
    static int imageSideFor(double width);
    // The width of the rows' title column.
    static int titleColumnWidthFor(double width);
    // The picture area's height for a side and a picture of that size; `exactThumbnail` when it
    // is drawn without upscaling.
    static int imageHeightFor(int side, QSizeF picture, bool exactThumbnail);

    int imageSide() const noexcept { return m_imageSide; }
    int imageHeight() const noexcept { return m_imageHeight; }
    int labelColumnWidth() const noexcept { return m_labelColumnWidth; }
    const QPixmap& picture() const noexcept { return m_picture; }
    bool showsThumbnail() const noexcept { return m_showsThumbnail; }
    QLabel* nameLabel() const noexcept { return m_nameLabel; }
    QLabel* subtitle() const noexcept { return m_subtitle; }
    // The rows as (title, value) in order.
    std::vector<std::pair<QString, QString>> rows() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestThumbnail(const FileEntry& entry, int side);
    void setImage(const QPixmap& picture, bool upscale, bool thumbnail);
    void fitImageHeight();
    std::vector<QLabel*> setRows(const std::vector<std::pair<QString, QString>>& rows);
    void layOut();

    FileThumbnails& m_thumbnails;
    ItemInfoLoader& m_itemInfo;
    IconOf m_iconOf;
    QLabel* m_imageView;
    QLabel* m_nameLabel;
    QLabel* m_subtitle;
    QWidget* m_separator;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    std::vector<std::pair<QLabel*, QLabel*>> m_rowLabels;
    int m_imageSide = 200;
    int m_imageHeight = 200;
    int m_labelColumnWidth = 0;
    QPixmap m_picture;
    bool m_upscale = true;
    bool m_showsThumbnail = false;
    std::optional<FileEntry> m_entry;
    std::optional<FileThumbnails::Ticket> m_thumbnailTicket;
    std::optional<ItemInfoLoader::Ticket> m_infoTicket;
    QPointer<QLabel> m_dimensionsField;
};

} // namespace vf
