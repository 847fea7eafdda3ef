/*
 * Collects closures into groups and replays them backwards to undo or redo a change. A
 * registration lands in the open group, which closeGroup() moves to one of two stacks chosen by
 * the current state. undo() and redo() hand the top group to run(), which opens a fresh group
 * first, so what the handlers register ends up on the opposite stack. The nesting level decides
 * when the open group is complete; one opened by a bare registration waits for a queued call, so
 * it needs a running event loop unless undo() or redo() closes it sooner.
 */
#include "Platform/UndoManager.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

namespace vf {

namespace {
Q_LOGGING_CATEGORY(lcUndo, "vellfiles.undo")
}

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(QObject* target, Handler handler)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // Only a registration made while idle drops the redo stack. After three undos, one redo must
    // leave the other two groups in place although its handlers register too.
    if (m_state == State::idle && !m_redoStack.empty())
        m_redoStack.clear();
    if (m_level == 0)
        openGroup(true);
    // The flag is stored because a QPointer turns null when its object dies, which would otherwise
    // look like an action registered without a target.
    m_open.actions.push_back(Action{target, target != nullptr, std::move(handler)});
    Q_EMIT changed();
}

void UndoManager::beginUndoGrouping()
{
    Q_ASSERT(QThread::currentThread() == thread());
    openGroup(false);
}

void UndoManager::endUndoGrouping()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // The group an undo or redo builds is closed by that undo or redo alone.
    if (m_level == 0 || (m_level == 1 && m_state != State::idle)) {
        qCWarning(lcUndo) << "endUndoGrouping without an open group";
        return;
    }
    closeGroup();
}

void UndoManager::openGroup(bool implicit, QString name)
{
    if (m_level == 0) {
        m_open = Group{std::move(name), {}};
        m_implicit = implicit;
    }
    ++m_level;
    // At most one close is queued. If undo() closes the group early and another opens in the same
    // turn, the call already queued closes that one.
    if (m_level == 1 && m_implicit && !m_closeScheduled) {
        m_closeScheduled = true;
        // The group of this turn of the event loop ends when the turn does.
        QMetaObject::invokeMethod(this, &UndoManager::closeImplicitGroup, Qt::QueuedConnection);
    }
}

void UndoManager::closeGroup()
{
    if (m_level == 0)
        return;
    if (--m_level > 0)
        return;
    std::vector<Group>& stack = m_state == State::undoing ? m_redoStack : m_undoStack;
    // An empty group is dropped, so a begin and end with nothing between them adds no undo step.
    if (!m_open.actions.empty())
        stack.push_back(std::move(m_open));
    m_open = Group{};
    m_implicit = false;
    Q_EMIT changed();
}

void UndoManager::closeImplicitGroup()
{
    m_closeScheduled = false;
    if (!m_implicit || m_state != State::idle)
        return;
    if (m_level == 1) {
        closeGroup();
    } else if (m_level > 1) {
        // An explicit group inside it is still open: try again on the next turn.
        m_closeScheduled = true;
        QMetaObject::invokeMethod(this, &UndoManager::closeImplicitGroup, Qt::QueuedConnection);
    }
}

void UndoManager::setActionName(const QString& name)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // With no group open this renames the latest finished group, so a new action has to be
    // registered before it is named.
    if (m_level > 0)
        m_open.name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
    else
        return;
    Q_EMIT changed();
}

bool UndoManager::canUndo() const
{
    if (!m_undoStack.empty())
        return true;
    return m_level > 0 && m_state != State::undoing && !m_open.actions.empty();
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void UndoManager::undo()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_state != State::idle) {
        qCWarning(lcUndo) << "undo while an undo or redo runs";
        return;
    }
    if (m_level == 1 && m_implicit)
        closeGroup();
    if (m_level > 0) {
        qCWarning(lcUndo) << "undo with an undo group open";
        return;
    }
    if (!m_undoStack.empty())
        run(m_undoStack, State::undoing);
}

void UndoManager::redo()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_state != State::idle) {
        qCWarning(lcUndo) << "redo while an undo or redo runs";
        return;
    }
    // The registration that opened an implicit group also emptied the redo stack, so a redo in the
    // same turn closes the group and finds nothing to run.
    if (m_level == 1 && m_implicit)
        closeGroup();
    if (m_level > 0) {
        qCWarning(lcUndo) << "redo with an undo group open";
        return;
    }
    if (!m_redoStack.empty())
        run(m_redoStack, State::redoing);
}

void UndoManager::run(std::vector<Group>& from, State state)
{
    // The group leaves the stack before its handlers run, since they may clear or change the
    // stacks. Removing actions from inside a handler therefore does not reach the rest of this
    // group.
    Group group = std::move(from.back());
    from.pop_back();
    m_state = state;
    // The opposite group keeps the name unless a handler gives it another.
    openGroup(false, group.name);
    const auto finish = [this] {
        // A handler that left groups open does not keep the opposite group from closing.
        m_level = std::min(m_level, 1);
        // This must come before the state returns to idle: closeGroup() reads the state, and an
        // undo's opposite group would otherwise go back on the undo stack.
        closeGroup();
        m_state = State::idle;
        Q_EMIT changed();
    };
    try {
        for (auto action = group.actions.rbegin(); action != group.actions.rend(); ++action) {
            if (action->hasTarget && !action->target)
                continue;
            action->handler(*this);
        }
    } catch (...) {
        // After an exception the actions not yet run are lost, but those registered so far still
        // form the opposite group, and later undos are not refused.
        finish();
        throw;
    }
    finish();
}

QString UndoManager::undoActionName() const
{
    if (m_level > 0 && m_state == State::idle && !m_open.actions.empty())
        return m_open.name;
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    if (name.isEmpty())
        return QCoreApplication::translate("UndoManager", "Undo");
    return QCoreApplication::translate("UndoManager", "Undo %1").arg(name);
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    if (name.isEmpty())
        return QCoreApplication::translate("UndoManager", "Redo");
    return QCoreApplication::translate("UndoManager", "Redo %1").arg(name);
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    // The level stays as it is, so an explicit group still open can be ended normally.
    m_open.actions.clear();
    Q_EMIT changed();
}

void UndoManager::removeAllActions(QObject* target)
{
    if (!target)
        return;
    const auto ofTarget = [target](const Action& action) { return action.hasTarget && action.target == target; };
    const auto prune = [&](std::vector<Group>& stack) {
        for (Group& group : stack)
            std::erase_if(group.actions, ofTarget);
        // Groups left empty go too, or an undo would use up a step doing nothing.
        std::erase_if(stack, [](const Group& group) { return group.actions.empty(); });
    };
    prune(m_undoStack);
    prune(m_redoStack);
    std::erase_if(m_open.actions, ofTarget);
    Q_EMIT changed();
}

} // namespace vf
