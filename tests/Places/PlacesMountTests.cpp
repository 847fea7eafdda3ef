/*
 * Mounts a real disk image under /media and checks that PlaceChecks lists it and Places::eject
 * unmounts it; another test checks the message for an eject that fails. The first test reruns the
 * DISABLED_ one in a process with mounts of its own and passes on its result or its reason for
 * skipping. In there the order matters: a first check has to settle as the baseline before the
 * disk is mounted, waited for and ejected.
 */
#include "Places/PlaceChecks.h"
#include "Places/Places.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;

// True only if the program ends normally with code 0 within 60 seconds. One that is not installed,
// crashes or hangs gives false, which the callers below take as a reason to skip.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Looks at the last finished snapshot and starts no check itself, so waiting on it works only if
// something else triggers one.
bool lists(const PlaceChecks& checks, const std::string& point)
{
    for (const Place& volume : checks.snapshot().volumes) {
        if (volume.url.path() == point)
            return true;
    }
    return false;
}

TEST(PlacesMounts, ADiskMountedUnderMediaAppearsAndEjects)
{
    // No value means the separate process could not be had; otherwise its own skip reason is
    // looked at before its result, so a skip is not counted as a pass.
    const auto outcome = test::runWithOwnMounts("PlacesMounts.DISABLED_LoopDisk");
    if (!outcome)
        GTEST_SKIP() << "mounting a disk of its own needs root and unshare -m";
    if (const auto why = outcome->skipped())
        GTEST_SKIP() << *why;
    EXPECT_TRUE(outcome->passed()) << outcome->output.toStdString();
}

// Runs only inside runWithOwnMounts: an ext4 image (GIO does not offer a tmpfs) mounted through
// a loop device at /media/$USER/Data shows among the volumes after the mount table's next
// change, and ejecting it unmounts it.
TEST(PlacesMounts, DISABLED_LoopDisk)
{
    // Stops a run with disabled tests switched on from mounting anything in the real system.
    if (!test::mountsOwned())
        GTEST_SKIP();
    TempTree tree;
    const std::string image = tree.path("disk.img");
    if (!run("truncate", {"-s", "16M", QString::fromStdString(image)})
        || !run("mkfs.ext4", {"-q", "-F", QString::fromStdString(image)}))
        GTEST_SKIP() << "Skipped: no mkfs.ext4";
    // A /media of this namespace only, so nothing is made in the real one.
    ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "mode=0755"), 0);
    // Volumes below another user's folder in /media are not listed, so the mount point has to
    // carry the name of the user running the test.
    const std::string user = ::getpwuid(::geteuid())->pw_name;
    const std::string point = "/media/" + user + "/Data";
    ASSERT_EQ(::mkdir(("/media/" + user).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);

    auto defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.mounts.tests")};
    UserDefaults visitDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitDefaults};
    PlaceChecks checks(prefs, visits, NotificationCenter::shared());
    QObject receiver;
    int posted = 0;
    NotificationCenter::shared().observe(QLatin1String(PlaceChecks::placesChecked), &receiver,
                                         [&](const Notification&) { ++posted; }, &checks);
    // The baseline: once this check has ended without the disk, a later rise in the post count
    // belongs to the mount.
    checks.refresh();
    ASSERT_TRUE(waitUntil([&] { return !checks.isChecking(); }));
    ASSERT_FALSE(lists(checks, point));
    const int before = posted;

    if (!run("mount", {"-o", "loop", QString::fromStdString(image), QString::fromStdString(point)}))
        GTEST_SKIP() << "Skipped: no loop device";
    // refresh() is not called here on purpose: the change in the mount table alone has to bring
    // about the new check.
    ASSERT_TRUE(waitUntil([&] { return lists(checks, point); }, std::chrono::seconds(20)));
    EXPECT_GT(posted, before);
    const auto volume = std::find_if(checks.snapshot().volumes.begin(), checks.snapshot().volumes.end(),
                                     [&](const Place& place) { return place.url.path() == point; });
    EXPECT_EQ(volume->title, "Data");
    EXPECT_EQ(volume->symbol, "externaldrive");
    EXPECT_TRUE(volume->isEjectable);

    std::optional<QString> failure;
    // May be called after eject() has returned, so failure has to live until the wait below is
    // over.
    Places::eject(volume->url, [&](const QString& message, const QString& informative) {
        failure = message + " " + informative;
    });
    // Ends on a failure too, so a refused eject is reported at once instead of after 30 seconds.
    const bool gone = waitUntil([&] { return !lists(checks, point) || failure; }, std::chrono::seconds(30));
    EXPECT_TRUE(gone);
    // The streamed text is evaluated only when the expectation fails, which is just when failure
    // holds a value.
    EXPECT_FALSE(failure) << failure->toStdString();
    EXPECT_FALSE(lists(checks, point));
    ::umount2(point.c_str(), MNT_DETACH);
}

TEST(PlacesMounts, AFailedEjectIsReportedWithTheVolumeName)
{
    TempTree tree;
    std::optional<std::pair<QString, QString>> failure;
    // An ordinary folder with no mount on it, so the eject has to fail and the callback has to
    // run.
    Places::eject(URL::fileURL(tree.folder("Nothing Mounted"), true),
                  [&](const QString& message, const QString& informative) { failure.emplace(message, informative); });
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(failure->first, QString::fromUtf8("“Nothing Mounted” couldn’t be ejected"));
    // The words in the brackets depend on what went wrong, so only the fixed text before them and
    // the closing bracket are compared.
    EXPECT_TRUE(failure->second.startsWith(
        QString::fromUtf8("Close any files from it that are open in other apps, then try again. (")))
        << failure->second.toStdString();
    EXPECT_TRUE(failure->second.endsWith(")"));
}

} // namespace
} // namespace vf
