/*
 * Clicks the sidebar footer's button and checks which command reaches the responders. The
 * dispatcher gets its chain from a function the test supplies, so one footer talks to a recording
 * responder and another to an empty chain. Size, title, tooltip and icon are checked on the way.
 */
#include "Icons/SymbolPixmap.h"
#include "Platform/CommandDispatcher.h"
#include "ShortcutsView/SidebarFooterController.h"
#include "Theme/SystemColors.h"
#include "Theme/ThemeSurfaceRole.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Answers to one action and keeps what was performed in order, so a command sent twice would show
// as two entries.
struct Recorder final : CommandResponder {
    bool respondsTo(const QByteArray& action) const override { return action == "showShortcuts:"; }
    void performCommand(const CommandItem& item) override { performed << item.action; }
    QByteArrayList performed;
};

TEST(SidebarFooter, ItsButtonSendsShowShortcutsThroughTheChain)
{
    Recorder recorder;
    SidebarFooterController footer(CommandDispatcher([&recorder] { return std::vector<CommandResponder*> {&recorder}; }));
    footer.resize(200, 36);
    footer.show();
    EXPECT_EQ(footer.role(), ThemeSurfaceRole::sidebar);
    EXPECT_EQ(footer.height(), 36);
    QToolButton* button = footer.button();
    EXPECT_EQ(button->text(), QStringLiteral("Keyboard Shortcuts"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Every shortcut in VellFiles (Ctrl+/)"));
    EXPECT_EQ(button->x(), 14);
    // No command-key glyph before the title: that key is not this system's.
    const auto drawn = [](const QIcon& icon) { return icon.pixmap(14, 14).toImage(); };
    // Both icons are drawn to 14 by 14 images and compared by content, since QIcon has no equality
    // operator.
    EXPECT_NE(drawn(button->icon()), drawn(symbolIcon(QStringLiteral("command"), 14,
                                                      SystemColors::secondaryLabel(button->palette()))));
    EXPECT_EQ(button->geometry().center().y(), footer.rect().center().y());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(recorder.performed, QByteArrayList {QByteArrayLiteral("showShortcuts:")});
    // With no one to answer, the click does nothing.
    SidebarFooterController alone(CommandDispatcher([] { return std::vector<CommandResponder*> {}; }));
    alone.show();
    QTest::mouseClick(alone.button(), Qt::LeftButton);
    // Still the one entry from the first footer's click.
    EXPECT_EQ(recorder.performed.size(), 1);
}

} // namespace
} // namespace vf
