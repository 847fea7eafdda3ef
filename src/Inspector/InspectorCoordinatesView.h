#pragma once

#include "Media/MediaNavigation.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace vf {

class Clipboard;

// A photo's position in the Media card: the coordinates as selectable text over two links,
// "Copy Coordinates" and "Open in Maps". Main thread.
class InspectorCoordinatesView final : public QWidget {
    Q_OBJECT
public:
    // `open` is given the web maps link; the clipboard must outlive the view.
    InspectorCoordinatesView(const MediaLocation& location, Clipboard& clipboard, std::function<void(const QUrl&)> open,
                             QWidget* parent = nullptr);
    ~InspectorCoordinatesView() override;

    const MediaLocation& location() const noexcept { return m_location; }
    QLabel* text() const noexcept { return m_text; }
    QPushButton* copyButton() const noexcept { return m_copy; }
    QPushButton* mapsButton() const noexcept { return m_maps; }
    // Whether the links stand side by side (they go one under the other in a narrow column).
    bool linksSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MediaLocation m_location;
    QLabel* m_text;
    QPushButton* m_copy;
    QPushButton* m_maps;
    QBoxLayout* m_links;
};

} // namespace vf
