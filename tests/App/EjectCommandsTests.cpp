// Eject as a user reaches it in a window of the program, over a real disk: an ext4 image mounted
// at /media/$USER/Data, ejected through GIO by its key and by File ▸ Eject, each time from a fresh
// mount. (The sidebar's Eject is the sidebar tests'.)
#include "App/AppDelegate.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "Commands/CommandMenuItem.h"
#include "NativeParts.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "Window/Destination.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// True only for a program that started, ended by itself within 60 seconds and returned 0; a
// missing program, a crash and a timeout all give false. The wait blocks without running the event
// loop, so the window handles no events meanwhile.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Whether the kernel's mount table has a mount at the folder.
bool mountedAt(const std::string& point)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The spaces on both sides make the whole field match: a mount at /media/u/Data2 does not
    // count as one at /media/u/Data.
    const QByteArray wanted = " " + QByteArray::fromStdString(point) + " ";
    for (const QByteArray& line : table.readAll().split('\n')) {
        if (line.contains(wanted))
            return true;
    }
    return false;
}

// Runs the disabled test below in a process with a mount table of its own and passes on its
// result, be it a skip with its reason or a failure with its output. The test is found by the text
// of its name, so renaming the fixture or the test means changing the string too.
TEST(EjectCommands, CtrlEAndFileEjectEjectAMountedDisk)
{
    const auto outcome = test::runWithOwnMounts(QStringLiteral("EjectCommandsTest.DISABLED_LoopDisk"));
    if (!outcome)
        GTEST_SKIP() << "mounting a disk of its own needs root and unshare -m";
    if (const auto why = outcome->skipped())
        GTEST_SKIP() << *why;
    EXPECT_TRUE(outcome->passed()) << outcome->output.toStdString();
}

class EjectCommandsTest : public test::ProgramFixture {};

// Runs only inside runWithOwnMounts.
TEST_F(EjectCommandsTest, DISABLED_LoopDisk)
{
    // Must stay ahead of the mounts: a tmpfs is put over /media below, which would hide the
    // machine's own media if this ran in the shared mount table.
    if (!test::mountsOwned())
        GTEST_SKIP();
    const std::string image = tree.path("disk.img");
    // The image is a plain file of 16 MiB; -F lets mkfs.ext4 format something that is not a block
    // device without asking.
    if (!run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), QString::fromStdString(image)})
        || !run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QString::fromStdString(image)}))
        GTEST_SKIP() << "Skipped: no mkfs.ext4";
    // The fresh tmpfs is empty, so the user's folder will hold Data and nothing else. The wait for
    // exactly one row further down depends on that.
    ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "mode=0755"), 0);
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    const std::string media = "/media/" + user;
    const std::string point = media + "/Data";
    ASSERT_EQ(::mkdir(media.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);

    BrowserWindowController& window = delegate->openWindow(URL::fileURL(media, true));
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    BrowserViewController& browser = window.pane().browser();
    // The program's own view of the disk, which follows the kernel's table with a delay; hence it
    // is polled apart from mountedAt. Paths are compared in standardized form.
    const auto volumeKnown = [&] {
        for (const Place& volume : services.places().snapshot().volumes) {
            if (volume.url.lexicallyStandardized().path() == point && volume.isEjectable)
                return true;
        }
        return false;
    };
    // Goes to whichever widget has the focus at that moment, so focusList has to succeed first.
    const auto key = [](const QKeySequence& keys) { QTest::keySequence(QApplication::focusWidget(), keys); };
    const auto focusList = [&] {
        browser.outline()->setFocus();
        return waitUntil([&] { return browser.outline()->hasFocus(); });
    };

    // An ASSERT inside one of these functions returns from that function alone. The loop then
    // still runs its checks, which fail after their timeouts.
    const struct {
        const char* way;
        bool showsTheDisk;   // the pane shows the disk itself, else its folder with it selected
        std::function<void()> eject;
    } ways[] = {
        {"Ctrl+E with the disk shown", true, [&] { key(QKeySequence(QStringLiteral("Ctrl+E"))); }},
        {"File ▸ Eject with the disk selected", false,
         [&] {
             QMenu* file = test::menuNamed(window, QStringLiteral("File"));
             ASSERT_NE(file, nullptr);
             // Validated as the menu opens.
             Q_EMIT file->aboutToShow();
             QAction* eject = test::menuItem(*file, QStringLiteral("Eject"));
             ASSERT_NE(eject, nullptr);
             // trigger() does nothing on a disabled action, so a disabled Eject is reported here
             // and not as a disk that stays mounted.
             ASSERT_TRUE(eject->isEnabled());
             eject->trigger();
             Q_EMIT file->aboutToHide();
         }},
    };
    // Each pass mounts the same image again and ends with a lazy unmount. That call finds nothing
    // after a successful eject, and after a failed one it keeps the next mount from stacking on
    // the old.
    for (const auto& way : ways) {
        ASSERT_TRUE(run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), QString::fromStdString(image),
                                                  QString::fromStdString(point)}))
            << "Skipped: no loop device";
        ASSERT_TRUE(waitUntil(volumeKnown, 20s)) << way.way;
        if (way.showsTheDisk) {
            window.go(Destination::folder(URL::fileURL(point, true)));
            ASSERT_TRUE(waitUntil([&] { return browser.loading().isLoaded && window.pane().location().path() == point; }))
                << way.way;
        } else {
            window.go(Destination::folder(URL::fileURL(media, true)));
            ASSERT_TRUE(waitUntil([&] { return browser.loading().isLoaded && browser.model().rowCount() == 1; })) << way.way;
            browser.select({URL::fileURL(point, true)}, false);
            ASSERT_EQ(browser.selectedURLs().size(), 1u) << way.way;
        }
        ASSERT_TRUE(focusList()) << way.way;
        way.eject();
        // The kernel lets go of the disk first and the list of places hears of it later, so the
        // two are awaited in that order.
        EXPECT_TRUE(waitUntil([&] { return !mountedAt(point); }, 30s)) << way.way << ": the disk is still mounted";
        EXPECT_TRUE(waitUntil([&] { return !volumeKnown(); }, 20s)) << way.way;
        // Checked for this way alone, because in the other the pane shows the parent folder all
        // along and has nothing to leave.
        if (way.showsTheDisk) {
            EXPECT_NE(window.pane().location().path(), point) << way.way << ": the pane left the disk";
        }
        ::umount2(point.c_str(), MNT_DETACH);
    }
    window.close();
}

} // namespace
} // namespace vf
