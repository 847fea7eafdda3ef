/*
 * Keeps a menu item's command data in dynamic properties on the QAction itself, so the data lives
 * and goes with the item. Getters go through QVariant conversions, so an item that was never set
 * up reads as an empty action, tag 0, no key and false flags. commandItem() collects the values
 * for dispatch.
 */
#include "Commands/CommandMenuItem.h"

#include <QAction>

namespace vf::CommandMenuItem {

namespace {

constexpr char actionProperty[] = "vfAction";
constexpr char tagProperty[] = "vfTag";
constexpr char keyProperty[] = "vfKeyEquivalent";
constexpr char maskProperty[] = "vfModifierMask";
constexpr char alternateProperty[] = "vfAlternate";
constexpr char hiddenProperty[] = "vfHidden";
constexpr char targetProperty[] = "vfTarget";
constexpr char followerProperty[] = "vfHiddenFollower";
constexpr char titleProperty[] = "vfTitle";

} // namespace

QByteArray action(const QAction* item)
{
    return item->property(actionProperty).toByteArray();
}

void setAction(QAction* item, const QByteArray& action)
{
    item->setProperty(actionProperty, action);
}

int tag(const QAction* item)
{
    return item->property(tagProperty).toInt();
}

void setTag(QAction* item, int tag)
{
    item->setProperty(tagProperty, tag);
}

QString keyEquivalent(const QAction* item)
{
    return item->property(keyProperty).toString();
}

VellFilesCommand::Modifiers modifierMask(const QAction* item)
{
    return item->property(maskProperty).toULongLong();
}

// Key and mask stay readable in stored form, apart from the mapped QAction shortcut; calling
// setShortcut() alone would leave them stale.
void setKeyEquivalent(QAction* item, const QString& key, VellFilesCommand::Modifiers mask)
{
    item->setProperty(keyProperty, key);
    item->setProperty(maskProperty, QVariant::fromValue<qulonglong>(mask));
    item->setShortcut(VellFilesCommand::keySequence(key, mask));
}

bool isAlternate(const QAction* item)
{
    return item->property(alternateProperty).toBool();
}

void setAlternate(QAction* item, bool alternate)
{
    item->setProperty(alternateProperty, alternate);
}

bool isHidden(const QAction* item)
{
    return item->property(hiddenProperty).toBool();
}

void setHidden(QAction* item, bool hidden)
{
    item->setProperty(hiddenProperty, hidden);
}

QAction* hiddenFollower(const QAction* item)
{
    return qobject_cast<QAction*>(item->property(followerProperty).value<QObject*>());
}

// The follower must not be null: it is marked hidden first, then stored as a plain QObject pointer
// that this item does not own.
void setHiddenFollower(QAction* item, QAction* follower)
{
    setHidden(follower, true);
    item->setProperty(followerProperty, QVariant::fromValue<QObject*>(follower));
}

QString baseTitle(const QAction* item)
{
    // Without a stored title the item's current text serves, mnemonic marker included.
    const QVariant title = item->property(titleProperty);
    return title.isValid() ? title.toString() : item->text();
}

CommandResponder* target(const QAction* item)
{
    return static_cast<CommandResponder*>(item->property(targetProperty).value<void*>());
}

void setTarget(QAction* item, CommandResponder* target)
{
    // An invalid QVariant removes the property, so target() then reads null. The responder is not
    // owned.
    item->setProperty(targetProperty, target ? QVariant::fromValue<void*>(target) : QVariant());
}

CommandItem commandItem(const QAction* item)
{
    CommandItem made(action(item), tag(item));
    made.title = baseTitle(item);
    made.representedObject = item->data();
    return made;
}

} // namespace vf::CommandMenuItem
