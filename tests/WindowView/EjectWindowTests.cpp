/*
 * Checks which volume the Eject command acts on as a window's selection and shown folder change.
 * The services get a places check that answers with one made-up volume, a folder inside the test's
 * tree, so no real disk is needed. The test first lets that check finish, then compares the eject
 * targets with the command's enabled state, and at the end runs the command.
 */
#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "Places/Places.h"
#include "Platform/CommandDispatcher.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowCommands.h"

#include <gtest/gtest.h>

namespace vf::test {
namespace {

// A window whose places checks find one ejectable volume: a folder of the test's.
class EjectWindowTest : public ::testing::Test, protected OwnSettings {
protected:
    // Members are initialised in the order they are declared, so volume must stay above services,
    // whose initialiser calls parts() and copies volume.
    URL volume = URL::fileURL(tree.folder("media/Stick"), true);
    URL home = URL::fileURL(tree.folder("media"), true);
    BrowserServices services {assembled(parts())};

    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.placesRead = [stick = volume](std::vector<std::string>) -> QCoro::Task<PlaceChecks::Snapshot> {
            PlaceChecks::Snapshot snapshot;
            snapshot.volumes.push_back(Place {QStringLiteral("Stick"), stick, QStringLiteral("externaldrive"), true, {}});
            co_return snapshot;
        };
        return p;
    }
    static bool enabled(BrowserWindowController& window)
    {
        CommandItem eject("ejectVolume:");
        return window.commands().validateCommand(eject);
    }
};

TEST_F(EjectWindowTest, EjectTargetsTheSelectedVolumeElseTheOneShown)
{
    tree.file("media/notes.txt", "n");
    services.places().refresh();
    // Until the check has answered, the volume is not among the known places and could not be
    // matched.
    ASSERT_TRUE(waitUntil([&] { return services.places().hasChecked(); }));
    auto window = openWindow(home, services);
    BrowserViewController& pane = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 2; }));
    EXPECT_TRUE(window->servers().ejectTargets().empty());
    EXPECT_FALSE(enabled(*window));

    // Two selected items, one of them the volume: only the volume.
    const URL notes = home.appendingPathComponent("notes.txt");
    // The volume's URL is rebuilt with false where the member was made with true, so the match may
    // not depend on that flag. Paths are standardised before they are compared.
    pane.select({notes, URL::fileURL(volume.path(), false)}, false);
    ASSERT_EQ(pane.selectedURLs().size(), 2u);
    ASSERT_EQ(window->servers().ejectTargets().size(), 1u);
    EXPECT_EQ(window->servers().ejectTargets()[0].lexicallyStandardized().path(), volume.lexicallyStandardized().path());
    EXPECT_TRUE(enabled(*window));

    // Nothing selected while the pane shows the volume: the volume shown; Eject sends the pane home.
    window->go(Destination::folder(volume));
    // The empty selection matters as much as the loading: an item still selected would take
    // precedence over the volume shown.
    ASSERT_TRUE(waitUntil([&] { return pane.loading().isLoaded && pane.selectedURLs().empty(); }));
    ASSERT_EQ(window->servers().ejectTargets().size(), 1u);
    window->commands().performCommand(CommandItem("ejectVolume:"));
    EXPECT_EQ(window->pane().location().lexicallyStandardized().path(), Places::home().lexicallyStandardized().path());
}

} // namespace
} // namespace vf::test
