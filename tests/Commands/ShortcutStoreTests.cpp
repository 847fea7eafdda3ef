/*
 * Runs ShortcutStore against a small menu tree, with its settings kept in a temporary directory.
 * Installing the store on a menu gives the items their identifiers and applies stored overrides;
 * setting or resetting a combination then rewrites both the stored JSON and the shortcuts of the
 * actions, and posts a notification. The tests compare these three results with what the store
 * itself reports. They also cover what follows from a change: commands that lose a taken key,
 * alternates and hidden aliases that follow their command, and conflicts.
 */
#include "Commands/CommandMenuItem.h"
#include "Commands/ShortcutStore.h"
#include "Commands/VellFilesCommand.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "TestSupport/TempTree.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using Combo = ShortcutStore::Combo;
// In the texts expected below, command appears as Ctrl and option as Alt, so "n" with shift and
// command reads Ctrl+Shift+N.
constexpr std::uint64_t command = VellFilesCommand::command;
constexpr std::uint64_t option = VellFilesCommand::option;
constexpr std::uint64_t shift = VellFilesCommand::shift;
const QString overridesKey = QString::fromLatin1(ShortcutStore::overridesKey);

// The constructor builds the menus but does not install the store, so a test can first add items
// or put a stored value in the defaults.
class ShortcutStoreTest : public ::testing::Test {
protected:
    ShortcutStoreTest()
    {
        // Counting the notifications lets a test tell a silent install, which leaves 0, from a
        // change made by set or reset.
        notifications.observe(QString::fromLatin1(ShortcutStore::shortcutsChanged), &notifications,
                              [this](const Notification&) { ++changes; });
        QMenu* file = submenu(root, QStringLiteral("&File"));
        add(*file, VellFilesCommand::newFolder());
        add(*file, VellFilesCommand::newFile());
        file->addSeparator();
        add(*file, VellFilesCommand::moveToTrash());
        // The alternate belongs to the command added just before it, Move to Trash, so the order
        // of these two lines matters.
        CommandMenuItem::setAlternate(add(*file, VellFilesCommand::deleteImmediately()), true);
        add(*file, VellFilesCommand::getInfo());

        QMenu* view = submenu(root, QStringLiteral("View"));
        add(*view, VellFilesCommand::biggerIcons());
        CommandMenuItem::setHidden(add(*view, VellFilesCommand::biggerIconsAlias()), true);
        add(*view, VellFilesCommand::copyToOtherPane());
        QMenu* sort = submenu(*view, QStringLiteral("Sort By"));
        // Both items share one action and differ by tag: tag 0 is listed as "sortBy:" and tag 1 as
        // "sortBy:#1".
        for (int tag : {0, 1}) {
            auto* item = new QAction(tag == 0 ? QStringLiteral("Name") : QStringLiteral("Kind"), sort);
            CommandMenuItem::setAction(item, "sortBy:");
            CommandMenuItem::setTag(item, tag);
            CommandMenuItem::setKeyEquivalent(item, QString::number(tag + 1),
                                              VellFilesCommand::control | option | command);
            sort->addAction(item);
        }
        // An item of the system, not made from the registry.
        auto* minimize = new QAction(QStringLiteral("Minimize"), view);
        minimize->setMenuRole(QAction::NoRole);
        view->addAction(minimize);
    }

    QMenu* submenu(QMenu& parent, const QString& title)
    {
        auto* menu = new QMenu(title, &parent);
        parent.addMenu(menu);
        return menu;
    }

    // The item is returned so that the caller can still mark it as alternate or hidden before the
    // store is installed.
    QAction* add(QMenu& menu, const VellFilesCommand& row)
    {
        QAction* item = row.menuItem(std::nullopt, nullptr, true, &menu);
        menu.addAction(item);
        return item;
    }

    // Searches by object name through the nested menus as well. The result is null for an unknown
    // id, so keysOf needs an id that an item bears.
    QAction* item(const QString& id) const { return root.findChild<QAction*>(id); }

    QString keysOf(const QString& id) const
    {
        // The portable form does not change with the platform or the language, so the expected
        // texts can be plain literals.
        return item(id)->shortcut().toString(QKeySequence::PortableText);
    }

    // With no stored value the empty bytes parse to a null document, whose object is empty, so
    // "nothing stored" and "{}" look alike here.
    QJsonObject storedObject() const
    {
        return QJsonDocument::fromJson(defaults.data(overridesKey).value_or(QByteArray())).object();
    }

    // The order of these members counts: the defaults need the directory, and the store is built
    // from the defaults and the notifications. Destruction runs the other way, so the menus go
    // before the store.
    test::TempTree tree;
    UserDefaults defaults {QString::fromStdString(tree.path("defaults"))};
    NotificationCenter notifications;
    ShortcutStore store {defaults, notifications};
    QMenu root;
    int changes = 0;
};

TEST_F(ShortcutStoreTest, InstallNamesItemsByIdentifierElseActionTagAndCount)
{
    QMenu* go = submenu(root, QStringLiteral("Go"));
    QMenu* deeper = submenu(*go, QStringLiteral("Places"));
    // Three equal tags force a count, giving "x:", "x:~1" and "x:~2"; the fourth item is told
    // apart by its tag alone, as "x:#3".
    for (int tag : {0, 0, 0, 3}) {
        auto* plain = new QAction(QStringLiteral("Plain"), deeper);
        CommandMenuItem::setAction(plain, "x:");
        CommandMenuItem::setTag(plain, tag);
        deeper->addAction(plain);
    }
    store.install(root);

    std::vector<std::pair<QString, QString>> listed;   // id, menu
    for (const ShortcutStore::Command& c : store.commands())
        listed.emplace_back(c.id, c.menu);
    // The alternate, the hidden alias and Minimize are in the menus but not in this list. The
    // mnemonic mark of "&File" is gone from the menu's name, and nested menus are joined into one
    // path.
    const std::vector<std::pair<QString, QString>> expected = {
        {"newFolder:", "File"},
        {"newFile:", "File"},
        {"moveToTrash:", "File"},
        {"getInfo:", "File"},
        {"biggerIcons:", "View"},
        {"copyToOtherPane:", "View"},
        {"sortBy:", "View ▸ Sort By"},
        {"sortBy:#1", "View ▸ Sort By"},
        {"x:", "Go ▸ Places"},
        {"x:~1", "Go ▸ Places"},
        {"x:~2", "Go ▸ Places"},
        {"x:#3", "Go ▸ Places"},
    };
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(store.commands().front().title, QStringLiteral("New Folder"));
    EXPECT_EQ(store.commands().front().defaultCombo, (Combo {QStringLiteral("n"), shift | command}));

    // A second install keeps the identifiers and the built-in defaults.
    store.set(Combo {QStringLiteral("k"), command}, QStringLiteral("newFolder:"));
    store.install(root);
    EXPECT_EQ(store.commands().size(), expected.size());
    // The action carries Ctrl+K by now, so a default taken again from the live item would be "k"
    // instead of "n".
    EXPECT_EQ(store.commands().front().defaultCombo, (Combo {QStringLiteral("n"), shift | command}));
    EXPECT_EQ(keysOf(QStringLiteral("newFolder:")), QStringLiteral("Ctrl+K"));
}

TEST_F(ShortcutStoreTest, AnAlternateBeforeAnyCommandIsAnOrdinaryItem)
{
    QMenu lone;
    CommandMenuItem::setAlternate(add(lone, VellFilesCommand::deleteImmediately()), true);
    store.install(lone);
    ASSERT_EQ(store.commands().size(), 1u);
    EXPECT_EQ(store.commands().front().id, QStringLiteral("deleteImmediately:"));
    // The item lies directly in the menu given to install, so there is no submenu to name.
    EXPECT_TRUE(store.commands().front().menu.isEmpty());
}

TEST_F(ShortcutStoreTest, ATakenCombinationIsStoredAsNoneForItsFormerHolder)
{
    store.install(root);
    // This is New Folder's default combination, so New File takes it away from a command that has
    // no override yet.
    store.set(Combo {QStringLiteral("n"), shift | command}, QStringLiteral("newFile:"));

    const QJsonObject stored = storedObject();
    // The loser gets an explicit empty entry. Without it New Folder would fall back to its
    // default, and two commands would share Ctrl+Shift+N.
    EXPECT_EQ(stored, (QJsonObject {
                          {"newFile:", QJsonObject {{"key", "n"}, {"modifiers", double(shift | command)}}},
                          {"newFolder:", QJsonObject {{"key", ""}, {"modifiers", 0}}},
                      }));
    // Written compactly, as one object.
    EXPECT_FALSE(defaults.data(overridesKey)->contains(' '));
    EXPECT_EQ(keysOf(QStringLiteral("newFile:")), QStringLiteral("Ctrl+Shift+N"));
    EXPECT_TRUE(keysOf(QStringLiteral("newFolder:")).isEmpty());
    EXPECT_EQ(store.combo(QStringLiteral("newFolder:")), Combo {});
    // Two commands changed, but one call of set posts one notification.
    EXPECT_EQ(changes, 1);

    // Reset takes the default back from the command that holds it now.
    store.reset(QStringLiteral("newFolder:"));
    // New Folder is at its default again and so has no entry; now New File holds the empty one.
    EXPECT_EQ(storedObject(), (QJsonObject {{"newFile:", QJsonObject {{"key", ""}, {"modifiers", 0}}}}));
    EXPECT_EQ(keysOf(QStringLiteral("newFolder:")), QStringLiteral("Ctrl+Shift+N"));
    EXPECT_TRUE(keysOf(QStringLiteral("newFile:")).isEmpty());

    // Back to its default: no override is kept.
    store.reset(QStringLiteral("newFile:"));
    EXPECT_TRUE(storedObject().isEmpty());
    EXPECT_EQ(keysOf(QStringLiteral("newFile:")), QStringLiteral("Ctrl+Alt+N"));
    // One set and two resets so far, with one notification for each.
    EXPECT_EQ(changes, 3);

    // An empty key clears no one else; a command without a default key keeps it as none.
    store.set(Combo {}, QStringLiteral("newFile:"));
    // New File has a default, Ctrl+Alt+N, so having no key differs from it and must be stored. Get
    // Info has none to begin with, so clearing it stores nothing.
    EXPECT_EQ(storedObject(), (QJsonObject {{"newFile:", QJsonObject {{"key", ""}, {"modifiers", 0}}}}));
    store.set(Combo {}, QStringLiteral("getInfo:"));
    EXPECT_FALSE(storedObject().contains("getInfo:"));
    EXPECT_EQ(keysOf(QStringLiteral("newFolder:")), QStringLiteral("Ctrl+Shift+N"));
}

TEST_F(ShortcutStoreTest, KeysCompareExactly)
{
    store.install(root);
    store.set(Combo {QStringLiteral("N"), shift | command}, QStringLiteral("getInfo:"));
    // "N" is not "n": New Folder keeps its key.
    EXPECT_EQ(CommandMenuItem::keyEquivalent(item(QStringLiteral("newFolder:"))), QStringLiteral("n"));
    // Get Info holds this combination itself; the id passed in is left out of the search, so a
    // command does not conflict with its own key.
    EXPECT_FALSE(store.conflict(Combo {QStringLiteral("N"), shift | command}, QStringLiteral("getInfo:")));
    const auto holder = store.conflict(Combo {QStringLiteral("n"), shift | command}, QStringLiteral("getInfo:"));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->id, QStringLiteral("newFolder:"));
}

TEST_F(ShortcutStoreTest, AStoredValueWithOneMalformedEntryReadsAsNoOverrides)
{
    // The outer brace is left open so that a case can either close it or append a second entry.
    // 1048576 is the value of the command flag, as the first case confirms.
    const QByteArray good = R"({"newFolder:":{"key":"k","modifiers":1048576})";
    struct Case {
        const char* name;
        QVariant stored;
        bool readable;
    };
    // The last case holds the same text as the first and differs in type alone: a string in place
    // of a byte array is not read.
    const Case cases[] = {
        {"well formed", QByteArray(good + "}"), true},
        {"one entry without modifiers", QByteArray(good + R"(,"newFile:":{"key":"j"}})"), false},
        {"one entry without key", QByteArray(good + R"(,"newFile:":{"modifiers":0}})"), false},
        {"modifiers as text", QByteArray(good + R"(,"newFile:":{"key":"j","modifiers":"0"}})"), false},
        {"negative modifiers", QByteArray(good + R"(,"newFile:":{"key":"j","modifiers":-1}})"), false},
        {"fractional modifiers", QByteArray(good + R"(,"newFile:":{"key":"j","modifiers":0.5}})"), false},
        {"key as number", QByteArray(good + R"(,"newFile:":{"key":1,"modifiers":0}})"), false},
        {"entry not an object", QByteArray(good + R"(,"newFile:":"j"})"), false},
        {"not an object", QByteArray("[1,2]"), false},
        {"not JSON", QByteArray("{\"newFolder:\":"), false},
        {"a string, not data", QString::fromLatin1(good + "}"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set(overridesKey, c.stored);
        // The same menus are installed again for each case, so this also shows that an override
        // applied by the first case is undone when the next value can't be read.
        store.install(root);
        if (c.readable) {
            EXPECT_EQ(store.overrides().value(QStringLiteral("newFolder:")), (Combo {QStringLiteral("k"), command}));
            EXPECT_EQ(keysOf(QStringLiteral("newFolder:")), QStringLiteral("Ctrl+K"));
        } else {
            EXPECT_TRUE(store.overrides().isEmpty());
            EXPECT_EQ(keysOf(QStringLiteral("newFolder:")), QStringLiteral("Ctrl+Shift+N"));
            // Left as it was until the user changes a shortcut.
            EXPECT_EQ(defaults.object(overridesKey), c.stored);
        }
    }
    // The next change replaces the unreadable value.
    store.set(Combo {QStringLiteral("j"), command}, QStringLiteral("getInfo:"));
    // The change starts from no overrides, so the "k" for New Folder in the old value does not
    // come back.
    EXPECT_EQ(store.overrides(), (QMap<QString, Combo> {{"getInfo:", Combo {QStringLiteral("j"), command}}}));
}

TEST_F(ShortcutStoreTest, InstallDropsOverridesOfUnknownIdsWithoutTelling)
{
    // One id matches no item in the menus and one does, so dropping the first must leave the
    // second applied.
    defaults.setData(overridesKey, R"({"gone:":{"key":"q","modifiers":0},"getInfo:":{"key":"i","modifiers":1048576}})");
    store.install(root);
    EXPECT_EQ(store.overrides().keys(), QStringList {"getInfo:"});
    EXPECT_EQ(keysOf(QStringLiteral("getInfo:")), QStringLiteral("Ctrl+I"));
    EXPECT_EQ(changes, 0);
}

TEST_F(ShortcutStoreTest, AlternatesAndHiddenAliasesFollowTheirCommand)
{
    store.install(root);
    // Move to Trash's Ctrl+Backspace with Alt would end the X session: the desktop's key instead.
    EXPECT_EQ(keysOf(QStringLiteral("deleteImmediately:")), QStringLiteral("Shift+Del"));
    // The alias shares its command's action, so its id carries a count, and it has a default key
    // of its own.
    EXPECT_EQ(keysOf(QStringLiteral("biggerIcons:~1")), QStringLiteral("Ctrl+="));
    // The settings list neither.
    for (const ShortcutStore::Command& c : store.commands()) {
        EXPECT_NE(c.id, QStringLiteral("deleteImmediately:"));
        EXPECT_NE(c.id, QStringLiteral("biggerIcons:~1"));
    }

    store.set(Combo {QStringLiteral("k"), command}, QStringLiteral("moveToTrash:"));
    // The alternate is derived by adding option to its command's combination: command with "k"
    // becomes option and command with "k".
    EXPECT_EQ(keysOf(QStringLiteral("deleteImmediately:")), QStringLiteral("Ctrl+Alt+K"));
    // Ctrl+Alt+Delete is the desktop's log-out.
    store.set(Combo {QString(QChar(0xF728)), command}, QStringLiteral("moveToTrash:"));
    EXPECT_EQ(keysOf(QStringLiteral("deleteImmediately:")), QStringLiteral("Shift+Del"));
    store.set(Combo {}, QStringLiteral("moveToTrash:"));
    EXPECT_TRUE(keysOf(QStringLiteral("deleteImmediately:")).isEmpty());
    // The mask is cleared along with the key, so no modifier is left over from the earlier
    // combination.
    EXPECT_EQ(CommandMenuItem::modifierMask(item(QStringLiteral("deleteImmediately:"))), 0u);

    store.set(Combo {QStringLiteral("b"), command}, QStringLiteral("biggerIcons:"));
    // Once the command has a key of the user's choice, the alias gives up its own but still takes
    // over the modifiers. A reset of the command brings Ctrl+= back.
    EXPECT_TRUE(keysOf(QStringLiteral("biggerIcons:~1")).isEmpty());
    EXPECT_EQ(CommandMenuItem::modifierMask(item(QStringLiteral("biggerIcons:~1"))), command);
    store.reset(QStringLiteral("biggerIcons:"));
    EXPECT_EQ(keysOf(QStringLiteral("biggerIcons:~1")), QStringLiteral("Ctrl+="));

    // An alternate's combination is reported as its command's.
    store.reset(QStringLiteral("moveToTrash:"));
    const auto holder = store.conflict(Combo {QString(QChar(0xF728)), shift}, QStringLiteral("getInfo:"));
    // Adding option to Move to Trash's default would give this combination, but the alternate uses
    // Shift+Del in its place, so this one is free.
    EXPECT_FALSE(store.conflict(Combo {QStringLiteral("\b"), option | command}, QStringLiteral("getInfo:")));
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->id, QStringLiteral("moveToTrash:"));
}

TEST_F(ShortcutStoreTest, DisplayLiveAndSystemConflicts)
{
    store.install(root);
    // An empty combination still shows F5 for this command, while for Get Info it shows nothing.
    // An unknown id is shown from the combination alone.
    EXPECT_EQ(store.display(QStringLiteral("copyToOtherPane:"), Combo {}), QStringLiteral("F5"));
    EXPECT_EQ(store.display(QStringLiteral("unknown:"), Combo {QStringLiteral("u"), command}),
              QStringLiteral("Ctrl+U"));
    EXPECT_EQ(store.display(QStringLiteral("getInfo:"), Combo {}), QString());

    // The argument is a default shortcut as text, and the answer is what its command uses now:
    // unchanged at first, Ctrl+Shift+M after the set below.
    EXPECT_EQ(store.live(QStringLiteral("Ctrl+Shift+N")), QStringLiteral("Ctrl+Shift+N"));
    store.set(Combo {QStringLiteral("m"), shift | command}, QStringLiteral("newFolder:"));
    EXPECT_EQ(store.live(QStringLiteral("Ctrl+Shift+N")), QStringLiteral("Ctrl+Shift+M"));
    // The combination itself, for callers that must not take the text apart ("Ctrl++").
    EXPECT_EQ(store.liveCombo(QStringLiteral("Ctrl+Shift+N")), (Combo {QStringLiteral("m"), shift | command}));
    store.set(Combo {}, QStringLiteral("newFolder:"));
    EXPECT_EQ(store.live(QStringLiteral("Ctrl+Shift+N")), QString());
    // A command whose key was cleared gives an empty combination, while a text that is no
    // command's default, such as Ctrl+Q, gives nullopt. Callers must keep the two apart; live
    // returns an empty text for the first and the text itself for the second.
    EXPECT_EQ(store.liveCombo(QStringLiteral("Ctrl+Shift+N")), Combo {});
    EXPECT_EQ(store.live(QStringLiteral("Ctrl+Q")), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(store.liveCombo(QStringLiteral("Ctrl+Q")), std::nullopt);

    // Only items the store does not own (and alternates) count as the system's.
    EXPECT_EQ(store.systemConflict(Combo {QString(QChar(0xF728)), shift}), QStringLiteral("Delete Immediately…"));
    EXPECT_FALSE(store.systemConflict(Combo {QStringLiteral("+"), command}));
    // An empty combination must match nothing, or an item without a shortcut, such as Minimize,
    // would count as a conflict.
    EXPECT_FALSE(store.systemConflict(Combo {}));
}

TEST_F(ShortcutStoreTest, ACommandShowsTheShortcutNowInEffect)
{
    // A second store on the same defaults; the fixture's own store is not installed in this test,
    // so its menus play no part.
    ShortcutStore shortcuts(defaults, notifications);
    const VellFilesCommand& info = VellFilesCommand::getInfo();
    // Without a store, and before any menu is installed: the row's own default.
    for (const ShortcutStore* store : {static_cast<const ShortcutStore*>(nullptr), &std::as_const(shortcuts)}) {
        EXPECT_EQ(info.shortcut(store), std::nullopt);
        EXPECT_EQ(VellFilesCommand::newFolder().shortcut(store), std::optional<QString>(QStringLiteral("Ctrl+Shift+N")));
    }

    QMenu menu;
    menu.addAction(info.menuItem(std::nullopt, nullptr, true, &menu));
    shortcuts.install(menu);
    shortcuts.set(Combo {QStringLiteral("i"), command}, info.id());
    EXPECT_EQ(info.shortcut(&shortcuts), std::optional<QString>(QStringLiteral("Ctrl+I")));
    // Without a store the override is out of reach, and the row's missing default shows again.
    EXPECT_EQ(info.shortcut(nullptr), std::nullopt);
    // Replacing the overrides with an empty map puts the command back to its default, which here
    // is no shortcut.
    shortcuts.setOverrides({});
    EXPECT_EQ(info.shortcut(&shortcuts), std::nullopt);
}

TEST(ShortcutStoreCombo, KeyNamesAndDisplay)
{
    struct Case {
        Combo combo;
        const char* shown;
    };
    // Control is shown as Meta and comes before command, shown as Ctrl. In the first case the key
    // is empty, so nothing is shown although a modifier is set.
    const Case cases[] = {
        {Combo {QString(), command}, ""},
        {Combo {QStringLiteral("n"), command}, "Ctrl+N"},
        {Combo {QStringLiteral("t"), VellFilesCommand::control | command}, "Meta+Ctrl+T"},
        {Combo {QString(QChar(0xF700)), command}, "Ctrl+Up"},
        {Combo {QString(QChar(0xF708)), 0}, "F5"},
        {Combo {QString(QChar(0x7F)), command}, "Ctrl+Backspace"},
        // Bits beyond the four flags are not shown.
        {Combo {QStringLiteral("n"), command | 0x1}, "Ctrl+N"},
        // A key Qt has no name for is shown upper-cased.
        {Combo {QStringLiteral("é"), option}, "Alt+É"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.combo.display().toStdString(), c.shown);
    EXPECT_EQ(Combo::keyName(QString(QChar(0x1B))), QStringLiteral("Esc"));
    EXPECT_EQ(Combo::keyName(QStringLiteral(" ")), QStringLiteral("Space"));
    // A text of more than one character is upper-cased as a whole.
    EXPECT_EQ(Combo::keyName(QStringLiteral("ab")), QStringLiteral("AB"));
}

} // namespace
} // namespace vf
