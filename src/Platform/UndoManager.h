#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace vf {

// Undo and redo stacks of closures, grouped and named as the desktop's Edit menu shows them.
// What a handler registers while it is being undone becomes one redo group, and what it
// registers while being redone one undo group; any other registration closes off the redo stack.
// Registrations outside an explicit group are gathered into one group per turn of the event loop.
// Main thread only.
class UndoManager final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(UndoManager&)>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Records one action. With a target, the action is dropped by removeAllActions(target) and
    // skipped once the target is gone.
    void registerUndo(QObject* target, Handler handler);

    // Explicit groups may nest; a nested group becomes part of the one around it.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const noexcept { return m_level; }

    // Names the group being built: while undoing, the redo group; while redoing, the undo group;
    // otherwise the open group, or else the most recent undo group.
    void setActionName(const QString& name);

    bool canUndo() const;
    bool canRedo() const;
    bool isUndoing() const noexcept { return m_state == State::undoing; }
    bool isRedoing() const noexcept { return m_state == State::redoing; }

    // Runs the top group's actions, last registered first. An implicit group still open is closed
    // first; with an explicit group open nothing happens.
    void undo();
    void redo();

    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo Copy", or "Undo" without a name.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    void removeAllActions();
    void removeAllActions(QObject* target);

Q_SIGNALS:
    // The stacks or their names changed: menus read the titles again.
    void changed();

private:
    enum class State { idle, undoing, redoing };

    struct Action {
        QPointer<QObject> target;
        bool hasTarget = false;
        Handler handler;
    };
    struct Group {
        QString name;
        std::vector<Action> actions;
    };

    void openGroup(bool implicit, QString name = {});
    void closeGroup();
    void closeImplicitGroup();
    void run(std::vector<Group>& from, State state);
    Group* currentUndoGroup();

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_open;
    int m_level = 0;
    bool m_implicit = false;        // the outer open group was opened by a registration
    bool m_closeScheduled = false;
    State m_state = State::idle;
};

} // namespace vf
