/*
 * Gives assistive tools a tree for the treemap: Qt asks the installed factory for a view's
 * interface, and that interface finds its tiles by the ids the view keeps in accessibilityTiles().
 * A tile's interface holds no copy of its tile, only a guarded pointer to the view and an index,
 * and looks the tile up again on each query. So text, frame and selection follow the view's
 * current layout, and an interface that outlives its tile answers with empty values.
 */
#include "TreemapView/TreemapAccessible.h"

#include "TreemapView/TreemapView.h"
#include "TreemapView/TreemapViewController.h"

namespace vf {

namespace {

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // The name is the one in the meta-object, namespace included. For other classes null lets Qt
    // go on to the next factory or base class.
    if (className == QLatin1String("vf::TreemapView") && object && object->isWidgetType())
        return new TreemapAccessible(static_cast<TreemapView*>(object));
    return nullptr;
}

} // namespace

TreemapAccessible::TreemapAccessible(TreemapView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

void TreemapAccessible::install()
{
    // The static's initialiser runs on the first call only, so later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    static_cast<void>(installed);
}

TreemapView* TreemapAccessible::treemap() const
{
    return static_cast<TreemapView*>(widget());
}

int TreemapAccessible::childCount() const
{
    return int(treemap()->accessibilityTiles().size());
}

QAccessibleInterface* TreemapAccessible::child(int index) const
{
    const std::vector<int>& ids = treemap()->accessibilityTiles();
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    if (index < 0 || std::size_t(index) >= ids.size())
        return nullptr;
    return QAccessible::accessibleInterface(QAccessible::Id(ids[std::size_t(index)]));
}

int TreemapAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const std::vector<int>& ids = treemap()->accessibilityTiles();
    // Tiles are matched by id, not by pointer; the cast is there because uniqueId() takes a
    // non-const interface.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (QAccessible::Id(ids[i]) == id)
            return int(i);
    }
    return -1;
}

QAccessibleInterface* TreemapAccessible::childAt(int x, int y) const
{
    // Qt passes screen coordinates, while tile frames are in the view's own.
    const QPoint local = treemap()->mapFromGlobal(QPoint(x, y));
    const std::vector<TreemapTile>& tiles = treemap()->tiles();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // The index into tiles() is used as a child index, so accessibilityTiles() must list its
        // ids in the same order.
        if (Treemap::contains(tiles[i].frame, QPointF(local)))
            return child(int(i));
    }
    return nullptr;
}

TreemapTileAccessible::TreemapTileAccessible(TreemapView* view, std::size_t index) : m_view(view), m_index(index) {}

bool TreemapTileAccessible::isValid() const
{
    // The QPointer turns null when the view is destroyed, and a new layout may have fewer tiles
    // than this index.
    return m_view && m_index < m_view->tiles().size();
}

QWindow* TreemapTileAccessible::window() const
{
    return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* TreemapTileAccessible::parent() const
{
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString TreemapTileAccessible::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name || !isValid())
        return {};
    return m_view->accessibleText(m_view->tiles()[m_index]);
}

QRect TreemapTileAccessible::rect() const
{
    if (!isValid())
        return {};
    // Rounds outwards to whole pixels: a frame from x 10.4 to 30.6 becomes 10 to 31, 21 wide.
    const QRect local = m_view->tiles()[m_index].frame.toAlignedRect();
    return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State TreemapTileAccessible::state() const
{
    QAccessible::State state;
    state.selectable = true;
    if (isValid())
        state.selected = m_view->selectedKeys.contains(m_view->tiles()[m_index].key);
    return state;
}

void* TreemapTileAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast has to name the action base, because with two base classes its address differs from
    // that of the object, and a void pointer can't be adjusted later.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList TreemapTileAccessible::actionNames() const
{
    return {pressAction()};
}

void TreemapTileAccessible::doAction(const QString& name)
{
    // The index is checked at the time of the press, as the tiles may have changed since the
    // interface was handed out.
    if (name != pressAction() || !isValid() || !m_view->controller)
        return;
    m_view->controller->activate(m_view->tiles()[m_index]);
}

} // namespace vf
