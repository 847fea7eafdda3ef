/*
 * Runs the GoogleTest suites of programs that need only a QCoreApplication, and returns their
 * result once leftover work has settled.
 */
#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "TestSupport/RunFolder.h"
#include "TestSupport/SettleBeforeExit.h"
#include "TestSupport/SkippedRun.h"
#include "TestSupport/SuiteDeadline.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    vf::test::useRunFolder(argc, argv);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    vf::test::watchSuiteStarts();
    vf::ThrowAwayStores::allow();
    vf::ThrowAwayStores::postOn([]() -> vf::NotificationCenter& { return vf::NotificationCenter::shared(); });
    // Settled while the application still exists, since its event loop is what resumes callers
    // waiting on that work.
    const int failed = vf::test::settleBeforeExit(RUN_ALL_TESTS());
    vf::test::reportWholeRunSkipped();
    return failed;
}
