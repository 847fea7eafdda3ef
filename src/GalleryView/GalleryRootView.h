#pragma once

#include <QPointer>
#include <QWidget>

namespace vf {

class GalleryViewController;

// The gallery's own view: it lays out the preview, the labels and the strip, and takes drops and
// context menus anywhere outside the strip's items.
class GalleryRootView final : public QWidget {
    Q_OBJECT
public:
    explicit GalleryRootView(GalleryViewController& controller, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    GalleryViewController& m_controller;
};

} // namespace vf
