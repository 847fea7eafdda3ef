/*
 * Turns a list of identifiers into toolbar items and keeps each item's look in step with its
 * state. An identifier goes through makeItem(), which asks the delegate first, then through
 * place(), which has represent() build the action or widget, and refresh(), which fills in label,
 * icon and state. Items and actions sit in two parallel vectors, so an index means the same entry
 * in both and every insertion or removal must touch both. The public editing methods emit one
 * change signal per call, after the work is done, and none when nothing changed.
 */
#include "Toolbar/Toolbar.h"

#include "Toolbar/ToolbarCustomizationDialog.h"
#include "Toolbar/ToolbarIcon.h"
#include "Toolbar/ToolbarItem.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("Toolbar", text);
}

// Names the property through which an ItemFrame carries its item, stored as a QObject pointer.
constexpr char frameProperty[] = "vfToolbarItem";

bool isSeparator(const QString& identifier)
{
    return identifier == QLatin1String(Toolbar::sidebarTrackingSeparatorItem)
        || identifier == QLatin1String(Toolbar::inspectorTrackingSeparatorItem);
}

bool isSpace(const QString& identifier)
{
    return identifier == QLatin1String(Toolbar::flexibleSpaceItem) || identifier == QLatin1String(Toolbar::spaceItem);
}

Qt::ToolButtonStyle buttonStyle(Toolbar::DisplayMode mode)
{
    switch (mode) {
    case Toolbar::DisplayMode::iconAndLabel:
        return Qt::ToolButtonTextUnderIcon;
    case Toolbar::DisplayMode::iconOnly:
        return Qt::ToolButtonIconOnly;
    case Toolbar::DisplayMode::labelOnly:
        return Qt::ToolButtonTextOnly;
    }
    // Reached only by a mode that is none of the enumerators, which a cast from a number can
    // produce.
    return Qt::ToolButtonIconOnly;
}

// What a view or a group is drawn in: the item's widget over its label, which shows in the
// modes with labels.
class ItemFrame final : public QWidget {
public:
    // The layout makes the frame the parent of `content`, so the view is deleted with the frame
    // unless someone takes it out first. The caption stays empty until refresh() sets it.
    ItemFrame(ToolbarItem& item, QWidget* content)
        : m_content(content)
    {
        setProperty(frameProperty, QVariant::fromValue(static_cast<QObject*>(&item)));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 0, 2, 0);
        layout->setSpacing(1);
        layout->addWidget(content);
        // A view kept hidden while it was out of the toolbar shows again.
        content->show();
        m_caption = new QLabel(this);
        // Labels are shown literally, even when they look like markup.
        m_caption->setTextFormat(Qt::PlainText);
        m_caption->setAlignment(Qt::AlignHCenter);
        QFont small = m_caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_caption->setFont(small);
        layout->addWidget(m_caption);
        // A view that wants the room takes it; the frame passes its wish on.
        setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    }

    QWidget* content() const { return m_content; }
    QLabel* caption() const { return m_caption; }

private:
    QWidget* m_content;
    QLabel* m_caption;
};

// The segments of a group as a row of buttons of which one is checked.
class SegmentRow final : public QWidget {
public:
    // Makes blank buttons, one per segment, whose group id is the segment's index. Their text,
    // icon and state come from update(), which finds them again by that id.
    explicit SegmentRow(ToolbarItemGroup& group)
        : m_group(group)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_buttons = new QButtonGroup(this);
        m_buttons->setExclusive(true);
        for (int i = 0; i < group.subitemCount(); ++i) {
            auto* button = new QToolButton(this);
            button->setCheckable(true);
            button->setAutoRaise(true);
            // As the toolbar's own buttons: the keyboard stays with the panes.
            button->setFocusPolicy(Qt::NoFocus);
            button->setObjectName(QStringLiteral("segment%1").arg(i));
            m_buttons->addButton(button, i);
            layout->addWidget(button);
        }
        // idClicked comes from clicks and not from setChecked(), so the update() below cannot
        // trigger another choice.
        QObject::connect(m_buttons, &QButtonGroup::idClicked, this, [this](int index) {
            m_group.choose(index);
            // A refused choice puts the check back where the group has it.
            update(m_style);
        });
    }

    void update(Qt::ToolButtonStyle style)
    {
        m_style = style;
        const auto& segments = m_group.segments();
        for (int i = 0; i < int(segments.size()); ++i) {
            QAbstractButton* button = m_buttons->button(i);
            auto* tool = static_cast<QToolButton*>(button);
            // With text under icons the frame's caption already names the whole group, so the
            // segments show icons alone.
            tool->setToolButtonStyle(style == Qt::ToolButtonTextUnderIcon ? Qt::ToolButtonIconOnly : style);
            tool->setText(segments[size_t(i)].label);
            tool->setIcon(segments[size_t(i)].image);
            tool->setToolTip(segments[size_t(i)].toolTip);
            tool->setEnabled(segments[size_t(i)].enabled);
            tool->setChecked(i == m_group.selectedIndex());
        }
        // An exclusive button group refuses to uncheck its checked button, so exclusivity is
        // lifted for a moment when the group has no selection.
        if (m_group.selectedIndex() < 0 && m_buttons->checkedButton()) {
            m_buttons->setExclusive(false);
            m_buttons->checkedButton()->setChecked(false);
            m_buttons->setExclusive(true);
        }
    }

private:
    ToolbarItemGroup& m_group;
    QButtonGroup* m_buttons;
    Qt::ToolButtonStyle m_style = Qt::ToolButtonIconOnly;
};

} // namespace

Toolbar::Toolbar(QWidget* parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setToolButtonStyle(buttonStyle(m_displayMode));
}

Toolbar::~Toolbar()
{
    // The items go with the toolbar; nobody is told of each one.
    blockSignals(true);
}

// The delegate is stored before the items are made, because makeItem() asks it for them. Passing
// null leaves the present items in place.
void Toolbar::setDelegate(ToolbarDelegate* delegate)
{
    m_delegate = delegate;
    if (delegate)
        setItemIdentifiers(delegate->toolbarDefaultItemIdentifiers(*this));
}

QStringList Toolbar::itemIdentifiers() const
{
    QStringList identifiers;
    for (const ToolbarItem* item : m_items)
        identifiers << item->identifier();
    return identifiers;
}

// Replaces all items, even those in both lists, and signals the change once. An identifier that
// neither the delegate nor the standard items know is skipped, so itemIdentifiers() can come out
// shorter than the list given.
void Toolbar::setItemIdentifiers(const QStringList& identifiers)
{
    if (identifiers == itemIdentifiers())
        return;
    // Everything old goes before anything new is made, so an owner can reclaim its view on
    // didRemoveItem before it is asked for the item again. Going from the end keeps the remaining
    // indices valid.
    while (!m_items.empty())
        takeOut(int(m_items.size()) - 1);
    for (const QString& identifier : identifiers) {
        if (ToolbarItem* item = makeItem(identifier, true))
            place(item, int(m_items.size()));
    }
    Q_EMIT itemIdentifiersChanged();
}

void Toolbar::insertItem(const QString& identifier, int index)
{
    ToolbarItem* item = makeItem(identifier, true);
    if (!item)
        return;
    // An index below 0 inserts at the front and one past the end appends.
    place(item, std::clamp(index, 0, int(m_items.size())));
    Q_EMIT itemIdentifiersChanged();
}

void Toolbar::removeItem(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        return;
    takeOut(index);
    Q_EMIT itemIdentifiersChanged();
}

// `to` is the index the item has after the move. The item and its action are kept rather than
// remade, so view and state survive.
void Toolbar::moveItem(int from, int to)
{
    const int count = int(m_items.size());
    if (from < 0 || from >= count)
        return;
    to = std::clamp(to, 0, count - 1);
    if (from == to)
        return;
    ToolbarItem* item = m_items[size_t(from)];
    QAction* action = m_actions[size_t(from)];
    m_items.erase(m_items.begin() + from);
    m_actions.erase(m_actions.begin() + from);
    removeAction(action);
    // Looked up after the removal: moving A from 0 to 2 in A B C D leaves B C D, so A goes before
    // D and the result is B C A D.
    QAction* before = to < int(m_actions.size()) ? m_actions[size_t(to)] : nullptr;
    insertAction(before, action);
    m_items.insert(m_items.begin() + to, item);
    m_actions.insert(m_actions.begin() + to, action);
    // Taking a widget action out of a toolbar hides its widget, so it has to be shown again.
    if (QWidget* widget = widgetForAction(action))
        widget->show();
    Q_EMIT itemIdentifiersChanged();
}

void Toolbar::setDisplayMode(DisplayMode mode)
{
    // Setting the current mode again emits nothing, so a listener that sets the mode back causes
    // no loop.
    if (mode == m_displayMode)
        return;
    m_displayMode = mode;
    applyDisplayMode();
    Q_EMIT displayModeChanged();
}

bool Toolbar::customizationPaletteIsRunning() const
{
    return m_palette && m_palette->isVisible();
}

void Toolbar::runCustomizationPalette()
{
    if (!m_delegate)
        return;
    // The dialog is made on first use and reused; reload() brings it up to date at each opening.
    if (!m_palette)
        m_palette = new ToolbarCustomizationDialog(*this, window());
    m_palette->reload();
    m_palette->open();
    m_palette->raise();
}

ToolbarCustomizationDialog* Toolbar::customizationPalette() const
{
    return m_palette;
}

void Toolbar::validateVisibleItems()
{
    if (!m_delegate)
        return;
    for (ToolbarItem* item : m_items) {
        // Spaces and separators have no state to validate, so the delegate is not asked about
        // them.
        if (!isSpace(item->identifier()) && !isSeparator(item->identifier()))
            item->setEnabled(m_delegate->validateToolbarItem(*item));
    }
}

QWidget* Toolbar::widgetFor(const ToolbarItem* item) const
{
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return nullptr;
    return widgetForAction(m_actions[size_t(found - m_items.begin())]);
}

// The check marks show the mode at the time of the call, so a new menu is made for each use. The
// caller owns it through `parent` or deletes it.
QMenu* Toolbar::makeContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto* modes = new QActionGroup(menu);
    struct Mode {
        DisplayMode mode;
        const char* title;
    };
    static constexpr Mode choices[] = {
        {DisplayMode::iconAndLabel, QT_TRANSLATE_NOOP("Toolbar", "Icon and Text")},
        {DisplayMode::iconOnly, QT_TRANSLATE_NOOP("Toolbar", "Icon Only")},
        {DisplayMode::labelOnly, QT_TRANSLATE_NOOP("Toolbar", "Text Only")},
    };
    for (const Mode& choice : choices) {
        QAction* item = menu->addAction(localized(choice.title));
        item->setCheckable(true);
        item->setChecked(choice.mode == m_displayMode);
        modes->addAction(item);
        connect(item, &QAction::triggered, this, [this, mode = choice.mode] { setDisplayMode(mode); });
    }
    if (m_allowsUserCustomization) {
        menu->addSeparator();
        QAction* customize = menu->addAction(localized("Customize Toolbar…"));
        customize->setObjectName(QStringLiteral("customizeToolbar"));
        connect(customize, &QAction::triggered, this, &Toolbar::runCustomizationPalette);
    }
    return menu;
}

void Toolbar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// The delegate comes first and can thus replace a standard item with its own. A null result means
// nobody knows the identifier, and callers then add nothing.
ToolbarItem* Toolbar::makeItem(const QString& identifier, bool inserted)
{
    ToolbarItem* item = m_delegate ? m_delegate->toolbarItem(*this, identifier, inserted) : nullptr;
    if (!item)
        item = makeStandardItem(identifier);
    return item;
}

ToolbarItem* Toolbar::makeStandardItem(const QString& identifier)
{
    const auto button = [&](const char* label, const char* toolTip, const QString& symbol, const QByteArray& action) {
        auto* item = new ToolbarItem(identifier);
        item->setLabel(localized(label));
        item->setToolTip(localized(toolTip));
        item->setImage(symbol, toolbarIcon(symbol));
        item->setAction(action);
        // The delegate is looked up at each press, so a button made earlier reaches the one set at
        // that time.
        item->onActivate = [this](ToolbarItem& pressed) {
            if (m_delegate)
                m_delegate->toolbarSendAction(pressed);
        };
        return item;
    };
    // Both spaces are empty widgets: this one expands to take the free room, the other has a fixed
    // width.
    if (identifier == QLatin1String(flexibleSpaceItem)) {
        auto* item = new ToolbarItem(identifier);
        item->setLabel(localized("Flexible Space"));
        auto* space = new QWidget;
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        item->setView(space);
        return item;
    }
    if (identifier == QLatin1String(spaceItem)) {
        auto* item = new ToolbarItem(identifier);
        item->setLabel(localized("Space"));
        auto* space = new QWidget;
        space->setFixedWidth(16);
        item->setView(space);
        return item;
    }
    if (isSeparator(identifier)) {
        auto* item = new ToolbarItem(identifier);
        item->setLabel(localized("Separator"));
        return item;
    }
    if (identifier == QLatin1String(toggleSidebarItem))
        return button(QT_TRANSLATE_NOOP("Toolbar", "Sidebar"), QT_TRANSLATE_NOOP("Toolbar", "Show or hide the sidebar"),
                      QStringLiteral("sidebar.left"), "toggleSidebar:");
    if (identifier == QLatin1String(toggleInspectorItem))
        return button(QT_TRANSLATE_NOOP("Toolbar", "Inspector"),
                      QT_TRANSLATE_NOOP("Toolbar", "Show or hide the inspector"), QStringLiteral("sidebar.right"),
                      "toggleInspector:");
    return nullptr;
}

// Takes ownership of the item. `index` must lie between 0 and the item count; at the count there
// is no action to insert before, and the item is appended.
void Toolbar::place(ToolbarItem* item, int index)
{
    item->setParent(this);
    QAction* before = index < int(m_actions.size()) ? m_actions[size_t(index)] : nullptr;
    QAction* action = represent(item, before);
    m_items.insert(m_items.begin() + index, item);
    m_actions.insert(m_actions.begin() + index, action);
    // The item is in the vectors by now, which refresh() needs, as it ignores items it does not
    // find there.
    connect(item, &ToolbarItem::changed, this, [this, item] { refresh(item); });
    refresh(item);
}

// The entry leaves both vectors and its change signal is cut before anyone is told, so a listener
// that asks for the identifiers no longer sees the item.
void Toolbar::takeOut(int index)
{
    ToolbarItem* item = m_items[size_t(index)];
    QAction* action = m_actions[size_t(index)];
    m_items.erase(m_items.begin() + index);
    m_actions.erase(m_actions.begin() + index);
    disconnect(item, &ToolbarItem::changed, this, nullptr);
    // The owner may take a view of its own back out of the frame first.
    Q_EMIT didRemoveItem(item);
    removeAction(action);
    // A widget action deletes its frame, and with it whatever view is still inside.
    delete action;
    // Deferred, so that an item removed during its own activation stays valid until that call has
    // returned.
    item->deleteLater();
}

// The order of the tests matters: a group is drawn as a segment row even if it has a view, and a
// space goes in without a frame, so its label is never shown under it. What has no view becomes a
// plain action, for which QToolBar makes the button.
QAction* Toolbar::represent(ToolbarItem* item, QAction* before)
{
    if (isSeparator(item->identifier()))
        return insertSeparator(before);
    if (auto* group = qobject_cast<ToolbarItemGroup*>(item))
        return insertWidget(before, new ItemFrame(*item, new SegmentRow(*group)));
    if (QWidget* view = item->view()) {
        if (isSpace(item->identifier()))
            return insertWidget(before, view);
        return insertWidget(before, new ItemFrame(*item, view));
    }
    auto* action = new QAction(this);
    action->setObjectName(item->identifier());
    connect(action, &QAction::triggered, item, &ToolbarItem::activate);
    insertAction(before, action);
    return action;
}

void Toolbar::refresh(ToolbarItem* item)
{
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return;
    QAction* action = m_actions[size_t(found - m_items.begin())];
    // Visibility is set on the action, since QToolBar shows and hides the widget along with it.
    // This applies to separators and spaces too.
    action->setVisible(!item->isHidden());
    QWidget* widget = widgetForAction(action);
    // ItemFrame and SegmentRow carry no Q_OBJECT macro, so qobject_cast cannot tell them apart
    // from other widgets.
    if (auto* frame = dynamic_cast<ItemFrame*>(widget)) {
        frame->caption()->setText(item->label());
        frame->caption()->setVisible(m_displayMode != DisplayMode::iconOnly && !item->label().isEmpty());
        frame->setToolTip(item->toolTip());
        frame->setEnabled(item->isEnabled());
        if (auto* row = dynamic_cast<SegmentRow*>(frame->content()))
            row->update(buttonStyle(m_displayMode));
        return;
    }
    // Separators and bare space widgets have no text, icon or tool tip to fill in.
    if (action->isSeparator() || (widget && !qobject_cast<QToolButton*>(widget)))
        return;
    action->setText(item->label());
    action->setIcon(item->image());
    // In icon-only mode the tool tip is the only place that names the button, so the label stands
    // in for a missing one.
    action->setToolTip(item->toolTip().isEmpty() ? item->label() : item->toolTip());
    action->setEnabled(item->isEnabled());
}

void Toolbar::applyDisplayMode()
{
    // The toolbar's style reaches only the plain buttons; captions and segment rows follow the
    // mode through refresh().
    setToolButtonStyle(buttonStyle(m_displayMode));
    for (ToolbarItem* item : m_items)
        refresh(item);
}

} // namespace vf
