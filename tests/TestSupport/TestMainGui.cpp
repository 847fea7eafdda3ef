#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "TestSupport/RunFolder.h"
#include "TestSupport/SettleBeforeExit.h"
#include "TestSupport/SkippedRun.h"

#ifdef VF_TEST_WEB
#include "PreviewWebView/WebEngineSetup.h"
#endif

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Drawing tests need no display; CTest sets this too, this covers running the binary by hand.
    // A run that names a platform (the clipboard's tests under Xvfb) keeps it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The desktop's appearance is read from GSettings too: the user's own settings (dark, high
    // contrast) never reach a test's windows.
    if (qEnvironmentVariableIsEmpty("GSETTINGS_BACKEND"))
        qputenv("GSETTINGS_BACKEND", "memory");
    vf::test::useRunFolder(argc, argv);
#ifdef VF_TEST_WEB
    vf::WebEngineSetup::prepare();
#endif
    QApplication app(argc, argv);
#ifdef VF_TEST_WEB
    // As the program does, so that windows taking web views behave as its windows do.
    vf::WebEngineSetup::composeWindowsThroughOpenGL();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    vf::ThrowAwayStores::allow();
    vf::ThrowAwayStores::postOn([]() -> vf::NotificationCenter& { return vf::NotificationCenter::shared(); });
    const int failed = vf::test::settleBeforeExit(RUN_ALL_TESTS());
    vf::test::reportWholeRunSkipped();
    return failed;
}
