#pragma once

#include "Commands/VellFilesCommand.h"

#include <QByteArray>
#include <QString>

class QAction;

// What a command's menu item carries besides its title: the action name it sends, its tag, its
// key equivalent and modifier mask in stored form, its explicit target, and whether it is an
// alternate (shown in place of the item before it while Alt is held) or a hidden item that only
// answers its keys. The item's identifier is its object name, its represented object its data.
// Main thread only.
namespace vf::CommandMenuItem {

QByteArray action(const QAction* item);
void setAction(QAction* item, const QByteArray& action);
int tag(const QAction* item);
void setTag(QAction* item, int tag);

QString keyEquivalent(const QAction* item);
VellFilesCommand::Modifiers modifierMask(const QAction* item);
// Sets both and gives the item the Qt keys of them (none for an empty key).
void setKeyEquivalent(QAction* item, const QString& key, VellFilesCommand::Modifiers mask);

bool isAlternate(const QAction* item);
void setAlternate(QAction* item, bool alternate);
bool isHidden(const QAction* item);
void setHidden(QAction* item, bool hidden);
// A hidden item kept out of the menu (a hidden menu item would lose its keys) that follows
// `item` in menu order; the windows carry it for its keys.
QAction* hiddenFollower(const QAction* item);
void setHiddenFollower(QAction* item, QAction* follower);

// The title the item has when validation leaves it alone.
QString baseTitle(const QAction* item);

// None: the command goes to whatever the window's dispatcher finds.
CommandResponder* target(const QAction* item);
void setTarget(QAction* item, CommandResponder* target);

// The item as validation and performing take it: action, tag, title and represented object.
CommandItem commandItem(const QAction* item);

} // namespace vf::CommandMenuItem
