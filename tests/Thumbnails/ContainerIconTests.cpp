/*
 * Checks how container states and running actions turn into icon marks, and which folders get a
 * marked symbol in place of their usual icon. The first test calls the mark functions directly
 * with tables of states; the second asks `FileThumbnails::itemIcon` about real folders, against a
 * store whose containers the test sets.
 */
#include "Icons/IconCache.h"
#include "Platform/NotificationCenter.h"
#include "Thumbnails/FileThumbnails.h"

#include "TestSupport/ListedContainers.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using State = ContainerInfo::State;
using Mark = ContainerIconMark;

TEST(ContainerIcons, MarksFollowTheStatesAndActions)
{
    struct Case {
        std::optional<State> state;
        bool busy;
        Mark mark;
    };
    // Busy wins over the state: each row with `true` is changing, even for a running container or
    // one without a state.
    const Case containers[] = {
        {State::running, false, Mark::running},  {State::running, true, Mark::changing},
        {State::paused, false, Mark::changing},  {State::restarting, false, Mark::changing},
        {State::exited, false, Mark::stopped},   {State::created, false, Mark::stopped},
        {std::nullopt, false, Mark::stopped},    {std::nullopt, true, Mark::changing},
    };
    for (const Case& c : containers)
        EXPECT_EQ(FileThumbnails::containerMark(c.state, c.busy), c.mark) << int(c.state.value_or(State::unknown));

    struct Stack {
        std::vector<State> states;
        bool busy;
        Mark mark;
    };
    // A stack is running only when its members all run and stopped when none is active; a mix or a
    // paused member makes it changing. An empty stack counts as stopped unless busy.
    const Stack stacks[] = {
        {{State::running, State::running}, false, Mark::running},
        {{State::running, State::running}, true, Mark::changing},
        {{State::running, State::exited}, false, Mark::changing},
        {{State::exited, State::paused}, false, Mark::changing},
        {{State::exited, State::dead}, false, Mark::stopped},
        {{}, false, Mark::stopped},
        {{}, true, Mark::changing},
    };
    for (const Stack& s : stacks)
        EXPECT_EQ(FileThumbnails::stackMark(s.states, s.busy), s.mark) << s.states.size() << s.busy;
}

TEST(ContainerIcons, TopFoldersOfCopiesAndProjectFoldersShowTheContainerSymbols)
{
    test::TempTree tree;
    const test::ListedCopies copies(tree.folder("copies"));
    test::ListedContainers store;
    // The two labels differ in case on purpose, and the project folder below is spelled a third
    // way.
    store.setListed({test::listedContainer(QStringLiteral("web"), State::running, QStringLiteral("Shop")),
                     test::listedContainer(QStringLiteral("db"), State::exited, QStringLiteral("shop")),
                     test::listedContainer(QStringLiteral("cache"), State::paused, std::nullopt)});
    NotificationCenter notifications;
    IconCache icons(notifications);
    const auto folder = [&](const std::string& relative) {
        return *FileEntry::fromURL(URL::fileURL(tree.folder(relative), true));
    };
    // Icons are compared by cache key, which works because the expected ones come from the same
    // `IconCache`; icons built separately would have different keys even if they looked alike.
    const auto iconOf = [&](const FileEntry& entry) {
        return FileThumbnails::itemIcon(icons, entry, copies, store).cacheKey();
    };
    const auto marked = [&](const QString& symbol, Mark mark) { return icons.markedIcon(symbol, mark).cacheKey(); };

    EXPECT_EQ(iconOf(folder("copies/web")), marked(containerSymbol(Mark::running), Mark::running));
    EXPECT_EQ(iconOf(folder("copies/cache")), marked(containerSymbol(Mark::changing), Mark::changing));
    EXPECT_EQ(iconOf(folder("copies/gone")), marked(containerSymbol(Mark::stopped), Mark::stopped))
        << "a container no longer listed";
    // `web` is still listed as running; being busy alone moves it to the changing mark.
    store.markBusy(QStringLiteral("web"));
    EXPECT_EQ(iconOf(folder("copies/web")), marked(containerSymbol(Mark::changing), Mark::changing));
    // The project's members are found by their labels, ignoring case: one running, one exited.
    EXPECT_EQ(iconOf(folder("copies/stacks/SHOP")), marked(stackSymbol(Mark::changing), Mark::changing));

    // Anything else keeps the icon of its path or type.
    const FileEntry inside = folder("copies/web/etc");
    // `etc` lies below a container's top folder, so it is treated as an ordinary folder.
    EXPECT_EQ(iconOf(inside), icons.icon(inside.url().path(), true).cacheKey());
    const FileEntry text = *FileEntry::fromURL(URL::fileURL(tree.file("notes.txt", "x")));
    // Asserted first because the next line dereferences the type.
    ASSERT_TRUE(text.contentType());
    EXPECT_EQ(iconOf(text), icons.icon(*text.contentType()).cacheKey());
}

} // namespace
} // namespace vf
