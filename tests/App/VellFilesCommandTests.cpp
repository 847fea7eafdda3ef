#include "App/VellFilesCommand.h"
#include "App/WindowShortcuts.h"

#include <gtest/gtest.h>

#include <set>

namespace vf {
namespace {

using Owner = VellFilesCommand::Owner;
constexpr VellFilesCommand::Modifiers command = VellFilesCommand::command;
constexpr VellFilesCommand::Modifiers option = VellFilesCommand::option;
constexpr VellFilesCommand::Modifiers shift = VellFilesCommand::shift;
constexpr VellFilesCommand::Modifiers control = VellFilesCommand::control;

QString keyOf(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

TEST(VellFilesCommand, RowsCarryTheirRecordAndShortcut)
{
    struct Case {
        const VellFilesCommand& row;
        const char* title;
        const char* action;
        Owner owner;
        QString key;
        const char* id;
        const char* symbol;   // null: none
        const char* shortcut;
    };
    const Case cases[] = {
        {VellFilesCommand::newWindow(), "New Window", "newWindow:", Owner::application, QStringLiteral("n"),
         "newWindow:", "macwindow.badge.plus", "Ctrl+N"},
        {VellFilesCommand::newWindowForTab(), "New Tab", "newWindowForTab:", Owner::window, QStringLiteral("t"),
         "newWindowForTab:", "plus.rectangle.on.rectangle", "Ctrl+T"},
        {VellFilesCommand::goBack(), "Back", "goBack:", Owner::window, QStringLiteral("["), "goBack:", "chevron.left",
         "Ctrl+["},
        {VellFilesCommand::goForward(), "Forward", "goForward:", Owner::window, QStringLiteral("]"), "goForward:",
         "chevron.right", "Ctrl+]"},
        {VellFilesCommand::goToEnclosingFolder(), "Enclosing Folder", "goToEnclosingFolder:", Owner::window,
         keyOf(0xF700), "goToEnclosingFolder:", "arrow.up", "Ctrl+Up"},
        {WindowShortcuts::closeWindow(), "Close Window", "performClose:", Owner::window, QStringLiteral("w"),
         "performClose:", nullptr, "Ctrl+W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(c.row.title(), QLatin1String(c.title));
        EXPECT_EQ(c.row.action(), QByteArray(c.action));
        EXPECT_EQ(c.row.owner(), c.owner);
        EXPECT_EQ(c.row.key(), c.key);
        EXPECT_EQ(c.row.modifiers(), command);
        EXPECT_EQ(c.row.id(), QLatin1String(c.id));
        EXPECT_EQ(c.row.symbol(), c.symbol ? std::optional<QString>(QLatin1String(c.symbol)) : std::nullopt);
        EXPECT_EQ(c.row.tag(), 0);
        EXPECT_EQ(c.row.keySequence().toString(QKeySequence::PortableText).toStdString(), c.shortcut);

        const CommandItem item = c.row.item();
        EXPECT_EQ(item.action, c.row.action());
        EXPECT_EQ(item.title, c.row.title());
    }
}

TEST(VellFilesCommand, RowsAreMadeOnce)
{
    EXPECT_EQ(&VellFilesCommand::goBack(), &VellFilesCommand::goBack());
    EXPECT_EQ(&WindowShortcuts::closeWindow(), &WindowShortcuts::closeWindow());
}

TEST(VellFilesCommand, IdentifiersAreTheActionUnlessGivenAndNeverShared)
{
    struct Case {
        VellFilesCommand made;
        const char* id;
    };
    const Case cases[] = {
        {VellFilesCommand(QStringLiteral("New Folder"), "newFolder:", Owner::browser, QStringLiteral("n"),
                          shift | command, QStringLiteral("folder.badge.plus")),
         "newFolder:"},
        {VellFilesCommand(QStringLiteral("Bigger Icons"), "biggerIcons:", Owner::browser, QStringLiteral("="), command,
                          QStringLiteral("plus.magnifyingglass"), 0, QStringLiteral("biggerIcons:~1")),
         "biggerIcons:~1"},
        {VellFilesCommand(QStringLiteral("Edit Location"), "goToFolder:", Owner::window, QStringLiteral("l"), command,
                          std::nullopt, 0, QStringLiteral("go.editLocation")),
         "go.editLocation"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.made.id(), QLatin1String(c.id)) << c.made.action().constData();

    // Each bound command is its own identifier, so one user override never moves another.
    std::set<QString> ids;
    for (const VellFilesCommand* bound : WindowShortcuts::commands()) {
        EXPECT_EQ(bound->id(), QString::fromLatin1(bound->action()));
        EXPECT_TRUE(ids.insert(bound->id()).second) << bound->id().toStdString();
    }
}

TEST(VellFilesCommand, StoredKeysBecomeQtKeys)
{
    struct Case {
        QString key;
        VellFilesCommand::Modifiers modifiers;
        const char* expected;   // portable text; empty: no shortcut
    };
    const Case cases[] = {
        {QStringLiteral("n"), command, "Ctrl+N"},
        {QStringLiteral("n"), shift | command, "Ctrl+Shift+N"},
        {QStringLiteral("n"), option | command, "Ctrl+Alt+N"},
        // control must not collapse into command: control+command T is not command T.
        {QStringLiteral("t"), control | command, "Meta+Ctrl+T"},
        {QStringLiteral("s"), control, "Meta+S"},
        {QStringLiteral("N"), command, "Ctrl+Shift+N"},
        {QStringLiteral(","), command, "Ctrl+,"},
        {QStringLiteral("\\"), option | command, "Ctrl+Alt+\\"},
        {QStringLiteral("+"), command, "Ctrl++"},
        {QStringLiteral("="), command, "Ctrl+="},
        {QStringLiteral("."), shift | command, "Ctrl+Shift+."},
        {keyOf(0xF700), command, "Ctrl+Up"},
        {keyOf(0xF701), command, "Ctrl+Down"},
        {keyOf(0xF708), 0, "F5"},
        {keyOf(0xF709), 0, "F6"},
        {keyOf(0x0008), command, "Ctrl+Backspace"},
        {keyOf(0x0008), option | command, "Ctrl+Alt+Backspace"},
        {keyOf(0x0008), shift | command, "Ctrl+Shift+Backspace"},
        // The mask of a row without a key has no effect.
        {QString(), command, ""},
        {QStringLiteral("ab"), command, ""},
        {keyOf(0x0001), command, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VellFilesCommand::keySequence(c.key, c.modifiers).toString(QKeySequence::PortableText).toStdString(),
                  c.expected)
            << c.key.toStdString() << " " << std::hex << c.modifiers;
    }
}

} // namespace
} // namespace vf
