/*
 * Holds what an item shows and does, and announces through changed() that it may have to be drawn
 * again. Several setters compare old and new values first and stay silent when nothing differs. A
 * press runs through activate() to onActivate, and for a group through choose() first, which moves
 * the selection.
 */
#include "Toolbar/ToolbarItem.h"

#include "ThemeView/ThemeStyleView.h"

#include <QLineEdit>

namespace vf {

ToolbarItem::ToolbarItem(QString identifier, QObject* parent)
    : QObject(parent)
    , m_identifier(std::move(identifier))
{
}

ToolbarItem::~ToolbarItem()
{
    // A view the toolbar never showed has no parent to take it along.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

void ToolbarItem::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT changed();
}

// Sends no changed(); the customisation dialog reads the name when it builds its rows.
void ToolbarItem::setPaletteLabel(const QString& label)
{
    m_paletteLabel = label;
}

void ToolbarItem::setToolTip(const QString& toolTip)
{
    if (toolTip == m_toolTip)
        return;
    m_toolTip = toolTip;
    Q_EMIT changed();
}

// QIcon has no equality test, so every call signals.
void ToolbarItem::setImage(const QString& symbol, const QIcon& image)
{
    m_symbol = symbol;
    m_image = image;
    Q_EMIT changed();
}

void ToolbarItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT changed();
}

void ToolbarItem::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    Q_EMIT changed();
}

void ToolbarItem::activate()
{
    if (m_enabled && onActivate)
        onActivate(*this);
}

void ToolbarItem::setView(QWidget* view)
{
    m_view = view;
    Q_EMIT changed();
}

ToolbarItemGroup::ToolbarItemGroup(QString identifier, std::vector<Segment> segments, QObject* parent)
    : ToolbarItem(std::move(identifier), parent)
    , m_segments(std::move(segments))
{
}

void ToolbarItemGroup::setSelectedIndex(int index)
{
    // With three segments, 3 or -5 becomes -1. Only the selection moves here; onActivate does not
    // run.
    if (index < -1 || index >= subitemCount())
        index = -1;
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    Q_EMIT changed();
}

bool ToolbarItemGroup::isSegmentEnabled(int index) const
{
    return index >= 0 && index < subitemCount() && m_segments[size_t(index)].enabled;
}

void ToolbarItemGroup::setSegmentEnabled(int index, bool enabled)
{
    if (index < 0 || index >= subitemCount() || m_segments[size_t(index)].enabled == enabled)
        return;
    m_segments[size_t(index)].enabled = enabled;
    Q_EMIT changed();
}

// The early test keeps a disabled group's selection in place, which activate() alone would not.
// Selecting first lets onActivate read the new index; choosing the selected segment again sends no
// changed() but still runs the action.
void ToolbarItemGroup::choose(int index)
{
    if (!isEnabled() || !isSegmentEnabled(index))
        return;
    setSelectedIndex(index);
    activate();
}

SearchToolbarItem::SearchToolbarItem(QString identifier, QObject* parent)
    : ToolbarItem(std::move(identifier), parent)
{
    // Made without a parent; until something adopts it, the item's destructor deletes it.
    auto* field = new QLineEdit;
    field->setClearButtonEnabled(true);
    // Keeps its own look under every theme.
    field->setProperty(ThemeStyleView::searchFieldProperty, true);
    field->setFixedWidth(m_preferredWidth);
    setView(field);
}

// Null when the view was destroyed or replaced by another kind of widget.
QLineEdit* SearchToolbarItem::searchField() const
{
    return qobject_cast<QLineEdit*>(view());
}

void SearchToolbarItem::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    if (QLineEdit* field = searchField())
        field->setFixedWidth(width);
}

} // namespace vf
