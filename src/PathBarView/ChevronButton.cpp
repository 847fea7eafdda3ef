/*
 * Opens a menu of a folder's subfolders when the chevron is clicked. showMenu() starts a read on
 * another thread, read() comes back with the folders, and the presenter, popUpMenu() unless
 * another is given, shows them; a chosen item goes to the navigate callback. At most one read
 * counts at a time: a new click, hiding, a change of parent or destruction makes the one under way
 * void. Whether a menu may open is tested both before and after the read, as the window can change
 * meanwhile.
 */
#include "PathBarView/ChevronButton.h"

#include "Icons/IconCache.h"
#include "Icons/SymbolPixmap.h"
#include "PathBar/PathSuggestions.h"
#include "PathBarView/CrumbButton.h"
#include "Platform/Spawn.h"
#include "Support/Collation.h"
#include "Support/OwnThread.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <climits>

namespace vf {

// An empty reader or presenter is replaced by the built-in one, so both can be called later
// without a test. The tooltip shows the folder's name on disk, while the accessible name uses the
// title passed in.
ChevronButton::ChevronButton(URL folder, const QString& name, IconCache& icons, std::function<void(URL)> navigate,
                             ReadFolders readFolders, PresentMenu presentMenu, QWidget* parent)
    : PathBarButton(cornerRadius, parent),
      m_folder(std::move(folder)),
      m_icons(icons),
      m_navigate(std::move(navigate)),
      m_readFolders(readFolders ? std::move(readFolders) : ReadFolders(&ChevronButton::subfolders)),
      m_presentMenu(presentMenu ? std::move(presentMenu)
                                : PresentMenu([](ChevronButton& chevron, const std::vector<URL>& folders) {
                                      chevron.popUpMenu(folders);
                                  }))
{
    setFixedSize(fixedWidth, fixedHeight);
    const QString label = QCoreApplication::translate("PathBar", "Folders in ", "Menu of a folder's subfolders; the folder's name");
    setToolTip(plainToolTip(label + displayString(m_folder.lastPathComponent())));
    setAccessibleName(label + name);
    setAccessibleDescription(QCoreApplication::translate("PathBar", "Subfolders"));
    connect(this, &QAbstractButton::clicked, this, &ChevronButton::showMenu);
}

QMenu* ChevronButton::menu() const noexcept
{
    return m_menu.data();
}

// Tells a read under way to give up; its QPointer covers the case where the folders arrive after
// this object is gone.
ChevronButton::~ChevronButton()
{
    if (m_reading)
        m_reading->cancel();
}

QCoro::Task<std::vector<URL>> ChevronButton::subfolders(URL folder)
{
    auto work = [folder] {
        // INT_MAX lifts the usual limit on entries read, so the menu does not miss folders of a
        // very large directory. Hidden folders are left out whatever the preference says.
        std::vector<URL> found = PathSuggestions::subfolders(folder.path(), false, INT_MAX);
        std::vector<std::pair<QString, URL>> named;
        named.reserve(found.size());
        for (URL& url : found)
            named.emplace_back(displayString(url.lastPathComponent()), std::move(url));
        // Sorted by names prepared beforehand, so that they are not converted again for each
        // comparison, and on the reading thread, so that a long list doesn't hold up the window.
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return Collation::localizedStandardCompare(a.first, b.first) < 0;
        });
        std::vector<URL> out;
        out.reserve(named.size());
        for (auto& [name, url] : named)
            out.push_back(std::move(url));
        return out;
    };
    co_return co_await OwnThread::run(std::move(work));
}

bool ChevronButton::canPresentMenu(const QWidget* window) const
{
    // Also fails when the chevron has moved to another window since the click, as the window
    // remembered then is no longer its own.
    if (!window || this->window() != window || !window->isVisible() || !isEnabled() || !isVisible())
        return false;
    // A window-modal dialog stands for a sheet attached to the window.
    const QWidget* modal = QApplication::activeModalWidget();
    // Only a modal dialog whose parent belongs to this window blocks the menu. One that belongs to
    // another window does not, nor does this window being modal itself.
    return !(modal && modal != window && modal->parentWidget() && modal->parentWidget()->window() == window);
}

void ChevronButton::dropRead()
{
    // Raised even when no read is under way, so a revision noted earlier can never match again.
    ++m_readRevision;
    if (m_reading)
        m_reading->cancel();
    m_reading.reset();
}

void ChevronButton::showMenu()
{
    // Comes before the revision is noted, as it changes it. A second click thus replaces the first
    // read, and one that cannot show a menu still ends it.
    dropRead();
    const int revision = m_readRevision;
    QWidget* window = this->window();
    if (!canPresentMenu(window))
        return;
    m_reading.emplace();
    // The reader and the folder are passed by value, so the coroutine does not depend on the
    // button's members while it waits.
    spawn(read(QPointer<ChevronButton>(this), QPointer<QWidget>(window), revision, m_reading->token(), m_readFolders,
               m_folder),
          "chevron menu");
}

QCoro::Task<void> ChevronButton::read(QPointer<ChevronButton> self, QPointer<QWidget> window, int revision,
                                      CancelToken token, ReadFolders readFolders, URL folder)
{
    if (token.isCancelled())
        co_return;
    std::vector<URL> folders = co_await readFolders(folder);
    // `self` is tested first, since the revision is read through it.
    if (!self || token.isCancelled() || self->m_readRevision != revision)
        co_return;
    // Must follow the revision check: a stale read that got here would otherwise discard the
    // cancel source of the newer one.
    self->m_reading.reset();
    if (!window || !self->canPresentMenu(window))
        co_return;
    self->m_presentMenu(*self, folders);
}

void ChevronButton::popUpMenu(const std::vector<URL>& listing)
{
    if (m_menu)
        m_menu->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    // An empty folder still opens a menu with one disabled line, so the click gets a visible
    // answer.
    if (listing.empty()) {
        QAction* none = menu->addAction(QCoreApplication::translate("PathBar", "No Folders",
                                                                    "Menu item: the folder has no subfolders"));
        none->setEnabled(false);
    }
    // Folders past the limit are left out without a hint; with the built-in reader these are the
    // last ones by name.
    const std::size_t shown = std::min<std::size_t>(listing.size(), maxMenuItems);
    for (std::size_t i = 0; i < shown; ++i) {
        const URL& url = listing[i];
        const QIcon icon = m_icons.icon(url.path(), true, false);
        QAction* action = menu->addAction(icon, displayString(url.lastPathComponent()));
        // Captures a copy of the URL, because the listing is gone by the time an item is chosen.
        connect(action, &QAction::triggered, this, [this, url] { pick(url); });
    }
    // popup(), not exec(): a nested event loop would let other tasks resume under the menu.
    menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

void ChevronButton::pick(const URL& folder)
{
    if (m_navigate)
        m_navigate(folder);
}

void ChevronButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHover(painter);
    const qreal scale = devicePixelRatioF();
    // Drawn at device resolution and then marked with the ratio, so the glyph stays sharp and
    // still covers symbolSize logical pixels: at scale 2 it has twice that many pixels on each
    // side.
    QPixmap glyph = symbolPixmap(QStringLiteral("chevron.right"), int(symbolSize * scale), tertiaryLabelColor(palette()));
    if (!glyph.isNull()) {
        glyph.setDevicePixelRatio(scale);
        painter.drawPixmap(QPoint((width() - symbolSize) / 2, (height() - symbolSize) / 2), glyph);
    }
}

void ChevronButton::hideEvent(QHideEvent* event)
{
    // Hidden with its bar or its window closing: a menu read now would have nowhere to go.
    dropRead();
    PathBarButton::hideEvent(event);
}

void ChevronButton::changeEvent(QEvent* event)
{
    // Under a new parent the button may belong to a different window from the one the read was
    // started for.
    if (event->type() == QEvent::ParentChange)
        dropRead();
    PathBarButton::changeEvent(event);
}

} // namespace vf
