#include "Platform/UndoManager.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vf::test {
namespace {

// Lets the event loop finish its turn, which closes the undo group gathered in it.
void endTurn()
{
    QCoreApplication::processEvents();
}

// Records the order in which handlers run.
struct Trace {
    std::vector<std::string> steps;
};

// A value that undo and redo flip back and forth, registering its own inverse each time, as the
// program's file operations do.
void setValue(UndoManager& undo, QObject* target, std::shared_ptr<int> value, int to, std::shared_ptr<Trace> trace)
{
    const int from = *value;
    *value = to;
    trace->steps.push_back(std::to_string(from) + ">" + std::to_string(to));
    undo.registerUndo(target, [target, value, from, trace](UndoManager& manager) {
        setValue(manager, target, value, from, trace);
    });
}

TEST(UndoManager, UndoThenRedoOfAGroupRunsItsActionsInReverse)
{
    UndoManager undo;
    QObject target;
    auto trace = std::make_shared<Trace>();
    auto a = std::make_shared<int>(0);
    auto b = std::make_shared<int>(0);

    // One turn of the event loop: one group.
    setValue(undo, &target, a, 1, trace);
    setValue(undo, &target, b, 2, trace);
    undo.setActionName(QStringLiteral("Copy"));
    endTurn();
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Copy"));

    trace->steps.clear();
    undo.undo();
    EXPECT_EQ(trace->steps, (std::vector<std::string>{"2>0", "1>0"}));
    EXPECT_EQ(*a, 0);
    EXPECT_EQ(*b, 0);
    EXPECT_FALSE(undo.canUndo());
    ASSERT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoMenuItemTitle(), QStringLiteral("Redo Copy")) << "the redo group keeps the name";
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo"));

    trace->steps.clear();
    undo.redo();
    // The undo ran b then a, registering in that order, so the redo runs a then b.
    EXPECT_EQ(trace->steps, (std::vector<std::string>{"0>1", "0>2"}));
    EXPECT_EQ(*a, 1);
    EXPECT_EQ(*b, 2);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Copy"));

    undo.undo();
    EXPECT_EQ(*a, 0);
    EXPECT_EQ(*b, 0);
}

TEST(UndoManager, RegistrationsGoToTheOppositeStackAndOthersClearRedo)
{
    struct Case {
        const char* what;
        int registeredWhileUndoing;
        bool registerAfterUndo;
        bool canRedo;
        bool canUndo;
    };
    const std::vector<Case> cases = {
        {"three registrations while undoing form one redo group", 3, false, true, false},
        {"a handler that registers nothing leaves nothing to redo", 0, false, false, false},
        {"a registration outside undo clears the redo stack", 1, true, false, true},
    };
    for (const Case& c : cases) {
        UndoManager undo;
        auto ran = std::make_shared<std::vector<int>>();
        undo.registerUndo(nullptr, [c, ran](UndoManager& manager) {
            for (int i = 0; i < c.registeredWhileUndoing; ++i)
                manager.registerUndo(nullptr, [ran, i](UndoManager&) { ran->push_back(i); });
            if (c.registeredWhileUndoing > 0)
                manager.setActionName(QStringLiteral("Put Back"));
        });
        undo.setActionName(QStringLiteral("Move to Trash"));
        undo.undo();   // closes the group of this turn first
        if (c.registerAfterUndo)
            undo.registerUndo(nullptr, [](UndoManager&) {});
        EXPECT_EQ(undo.canRedo(), c.canRedo) << c.what;
        EXPECT_EQ(undo.canUndo(), c.canUndo) << c.what;
        if (c.canRedo) {
            EXPECT_EQ(undo.redoActionName(), QStringLiteral("Put Back")) << c.what;
            undo.redo();
            EXPECT_EQ(*ran, (std::vector<int>{2, 1, 0})) << c.what;
            EXPECT_FALSE(undo.canRedo()) << c.what;
        }
    }
}

TEST(UndoManager, RegistrationsWhileRedoingGoToUndoWithoutClearingRedo)
{
    UndoManager undo;
    auto trace = std::make_shared<Trace>();
    auto value = std::make_shared<int>(0);
    setValue(undo, nullptr, value, 1, trace);
    endTurn();
    setValue(undo, nullptr, value, 2, trace);
    endTurn();
    undo.undo();
    undo.undo();
    ASSERT_EQ(*value, 0);

    undo.redo();
    EXPECT_EQ(*value, 1);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_TRUE(undo.canRedo()) << "the second redo is still there";
    undo.redo();
    EXPECT_EQ(*value, 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(*value, 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, EachTurnOfTheEventLoopIsAGroupAndExplicitGroupsNest)
{
    UndoManager undo;
    auto trace = std::make_shared<Trace>();
    auto value = std::make_shared<int>(0);

    setValue(undo, nullptr, value, 1, trace);
    setValue(undo, nullptr, value, 2, trace);
    endTurn();
    setValue(undo, nullptr, value, 3, trace);
    endTurn();
    undo.beginUndoGrouping();
    setValue(undo, nullptr, value, 4, trace);
    undo.beginUndoGrouping();
    setValue(undo, nullptr, value, 5, trace);
    undo.endUndoGrouping();
    endTurn();
    EXPECT_EQ(undo.groupingLevel(), 1) << "an explicit group outlives the turn";
    undo.endUndoGrouping();

    undo.undo();
    EXPECT_EQ(*value, 3);
    undo.undo();
    EXPECT_EQ(*value, 2);
    undo.undo();
    EXPECT_EQ(*value, 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, UndoWithAnExplicitGroupOpenDoesNothing)
{
    UndoManager undo;
    auto value = std::make_shared<int>(0);
    auto trace = std::make_shared<Trace>();
    undo.beginUndoGrouping();
    setValue(undo, nullptr, value, 1, trace);
    undo.undo();
    EXPECT_EQ(*value, 1);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(*value, 0);
}

TEST(UndoManager, ActionNamesNameTheGroupBeingBuilt)
{
    UndoManager undo;
    undo.setActionName(QStringLiteral("Nothing"));
    EXPECT_EQ(undo.undoActionName(), QString());

    undo.registerUndo(nullptr, [](UndoManager& manager) { manager.setActionName(QStringLiteral("Redone Name")); });
    EXPECT_EQ(undo.undoActionName(), QString()) << "unnamed until named";
    undo.setActionName(QStringLiteral("Rename"));
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Rename"));
    endTurn();
    // With no group open, the most recent group takes the name.
    undo.setActionName(QStringLiteral("New Folder"));
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo New Folder"));

    undo.registerUndo(nullptr, [](UndoManager& manager) {
        manager.registerUndo(nullptr, [](UndoManager&) {});
        manager.setActionName(QStringLiteral("Named While Undoing"));
    });
    endTurn();
    EXPECT_EQ(undo.undoActionName(), QString());
    undo.undo();
    EXPECT_EQ(undo.redoMenuItemTitle(), QStringLiteral("Redo Named While Undoing"));
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo New Folder"));
}

TEST(UndoManager, ActionsOfATargetGoWithItAndChangesAreAnnounced)
{
    UndoManager undo;
    int changed = 0;
    QObject::connect(&undo, &UndoManager::changed, [&changed] { ++changed; });
    auto ran = std::make_shared<std::vector<std::string>>();
    auto kept = std::make_unique<QObject>();
    auto removed = std::make_unique<QObject>();
    auto destroyed = std::make_unique<QObject>();
    undo.registerUndo(kept.get(), [ran](UndoManager&) { ran->push_back("kept"); });
    undo.registerUndo(removed.get(), [ran](UndoManager&) { ran->push_back("removed"); });
    undo.registerUndo(destroyed.get(), [ran](UndoManager&) { ran->push_back("destroyed"); });
    EXPECT_GE(changed, 3);
    endTurn();

    changed = 0;
    undo.removeAllActions(removed.get());
    destroyed.reset();
    EXPECT_EQ(changed, 1);
    undo.undo();
    EXPECT_EQ(*ran, std::vector<std::string>{"kept"});

    undo.registerUndo(kept.get(), [](UndoManager&) {});
    endTurn();
    undo.removeAllActions(kept.get());
    EXPECT_FALSE(undo.canUndo()) << "a group left empty goes";
    undo.registerUndo(nullptr, [](UndoManager&) {});
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

} // namespace
} // namespace vf::test
