#pragma once

#include "PathBarView/PathBarButton.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace vf {

class IconCache;

// The small button between two crumbs: a click reads the folder's subfolders in the background
// and pops up a menu of them; picking one goes there. Main thread only, but for the read.
class ChevronButton final : public PathBarButton {
    Q_OBJECT
public:
    using ReadFolders = std::function<QCoro::Task<std::vector<URL>>(URL folder)>;
    using PresentMenu = std::function<void(ChevronButton& chevron, const std::vector<URL>& folders)>;

    static constexpr int fixedWidth = 14;
    static constexpr int fixedHeight = 22;
    static constexpr int symbolSize = 9;
    static constexpr int cornerRadius = 5;
    static constexpr int maxMenuItems = 400;

    // `name` names the folder for accessibility; without `presentMenu` the list pops up as a menu.
    ChevronButton(URL folder, const QString& name, IconCache& icons, std::function<void(URL)> navigate,
                  ReadFolders readFolders = &ChevronButton::subfolders, PresentMenu presentMenu = {},
                  QWidget* parent = nullptr);
    ~ChevronButton() override;

    const URL& folder() const noexcept { return m_folder; }
    int readRevision() const noexcept { return m_readRevision; }
    bool isReading() const noexcept { return m_reading.has_value(); }
    // The menu last popped up, while it exists.
    QMenu* menu() const noexcept;

    // The folder's visible subfolders (no hidden ones), in the browser's name order; nothing for
    // a folder that cannot be listed. Read on a thread of its own.
    static QCoro::Task<std::vector<URL>> subfolders(URL folder);

    // The click: drops a pending read and starts a new one.
    void showMenu();
    // The standard presentation: at most 400 folders, or one disabled "No Folders".
    void popUpMenu(const std::vector<URL>& listing);
    void pick(const URL& folder);

    QSize sizeHint() const override { return {fixedWidth, fixedHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<void> read(QPointer<ChevronButton> self, QPointer<QWidget> window, int revision,
                                 CancelToken token, ReadFolders readFolders, URL folder);
    bool canPresentMenu(const QWidget* window) const;
    void dropRead();

    URL m_folder;
    IconCache& m_icons;
    std::function<void(URL)> m_navigate;
    ReadFolders m_readFolders;
    PresentMenu m_presentMenu;
    int m_readRevision = 0;
    std::optional<CancelSource> m_reading;
    QPointer<QMenu> m_menu;
};

} // namespace vf
