#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "ShelfView/ShelfWindow.h"

#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QDrag;
class QLabel;
class QMimeData;
class QToolButton;

namespace vf {

class ElidedLabel;
class IconCache;
struct TransferMove;

// The shelf's drop area: it gathers files dropped on it or added from a pane, shows them as one
// icon with a line under it, lets them all be dragged out in one drag, and copies or moves them
// into the active pane's folder. Items are paths, each once, in the order they came; they live in
// memory only and leave when cleared, moved away or found missing by a check. Main thread only.
class ShelfWell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 76;
    // Each dragged image lies this far right and down of the one before, the fifth and later alike.
    static constexpr int fanStep = 4;
    static constexpr int fannedImages = 5;
    // How long after a drag out the items are checked again: the receiver may have moved some away.
    static constexpr int refreshAfterDragMs = 500;

    // Takes the icons from `icons`; `live` are the copy providers used while no window is open.
    ShelfWell(IconCache& icons, CopyProviders live, QWidget* parent = nullptr);
    ~ShelfWell() override;

    // The window whose services and active pane the shelf uses; none by default.
    std::function<std::optional<ShelfWindow>()> activeWindow;
    // Runs a drag out; QDrag::exec by default.
    std::function<Qt::DropAction(QDrag& drag, Qt::DropActions mask)> dragExec;

    // Adds the URLs not on the shelf yet, in order, and checks again.
    void add(const std::vector<URL>& urls);
    void copyHere();
    void moveHere();
    void clear();

    const std::vector<URL>& items() const noexcept { return m_items; }
    bool isHighlighted() const noexcept { return m_highlighted; }
    // A check of the items is running.
    bool isChecking() const noexcept { return m_checking.has_value(); }
    // Where the dragged image of the item at `index` lies, from the icon's own place.
    static QPoint fanOffset(int index);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Checked {
        std::vector<URL> present;
        std::unordered_map<std::string, QIcon> icons;
        std::optional<QIcon> together;
    };

    QToolButton* makeButton(const QString& title, const QString& symbol, void (ShelfWell::*action)());
    void showState();
    void showSentence(const QString& text);
    void refresh();
    static std::vector<URL> there(const std::vector<URL>& urls);
    static QCoro::Task<void> check(QPointer<ShelfWell> well, std::vector<URL> snapshot, CancelToken token,
                                   IconCache* icons);
    void apply(const std::vector<URL>& snapshot, Checked checked);
    CopyProviders copies() const;
    bool acceptDrop(const QMimeData* data);
    bool accepts(const QDropEvent& event) const;
    void dragOut();
    QPixmap dragPixmap() const;
    void transfer(bool move);
    void dropMoved(const std::vector<TransferMove>& moves);
    void setHighlighted(bool highlighted);
    void setShownIcon(const QIcon& icon);
    QPixmap emptyIcon() const;
    // The label in the secondary text colour of the well's palette.
    void colourLabel();

    IconCache& m_iconCache;
    CopyProviders m_live;
    std::vector<URL> m_items;
    std::unordered_map<std::string, QIcon> m_icons;
    std::optional<QIcon> m_together;
    std::optional<CancelSource> m_checking;
    QLabel* m_iconView = nullptr;
    ElidedLabel* m_label = nullptr;
    // What the shelf holds in words ("Drop files here", a count): wrapped, where a name is cut.
    QLabel* m_sentence = nullptr;
    QWidget* m_buttons = nullptr;
    QIcon m_shown;
    bool m_highlighted = false;
    // The data of the drag this well started, while it runs: never taken back.
    const QMimeData* m_outgoing = nullptr;
    QPoint m_pressedAt;
    bool m_pressed = false;
};

} // namespace vf
