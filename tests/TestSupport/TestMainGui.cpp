#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"
#include "TestSupport/RunFolder.h"
#include "TestSupport/SettleBeforeExit.h"
#include "TestSupport/SkippedRun.h"
#include "TestSupport/SuiteDeadline.h"

#ifdef VF_TEST_WEB
#include "PreviewWebView/WebEngineSetup.h"
#endif

#include <QApplication>

#include <gtest/gtest.h>

#if defined(VF_TEST_WEB) && defined(__SANITIZE_ADDRESS__)
// Qt WebEngine 6.4 (Chromium inside it) frees some of its objects with a sized delete of another
// size than they were made with: the check of that is off for the programs that run the web
// engine, and for no other.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// Beside tests/lsan.supp, for these programs only: Chromium's caches and singletons, made once the
// first page loads, live until exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

#include <string_view>

namespace {

// Mesa unloads its DRI driver with the last GL context, before the leak check at exit: what it
// leaked then belongs to no module, and no suppression can name it. Loaded once more here and
// never let go, its leaks keep their module for the suppression file's driver line.
void keepMesaDriversLoaded(int argc, char** argv)
{
    // The platform is the environment's, or the one a child run names on its command line.
    bool xcb = qgetenv("QT_QPA_PLATFORM").startsWith("xcb");
    for (int i = 1; i + 1 < argc; ++i)
        xcb = xcb || (std::string_view(argv[i]) == "-platform" && std::string_view(argv[i + 1]).starts_with("xcb"));
    if (!xcb)
        return;
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
        dlopen(driver, RTLD_LAZY | RTLD_NODELETE);
}

} // namespace
#endif

#if defined(VF_TEST_WEB) && defined(__SANITIZE_THREAD__)
// Beside tests/tsan.supp, for the programs that run the web engine only. Chromium's threads meet
// at locks and atomics of its own, and its library has no symbols to name functions by: its
// mutexes, its allocations and the string code it shares with the program look unordered. Its
// event library (libevent) watches descriptors whose numbers a closed file of ours had before. A
// string it made on our thread is compared on its own through libstdc++'s compare, after a
// hand-off of its own: the comparison's reads are left out too. Its font threads read
// fontconfig's caches beside Qt's main thread, under fontconfig's own locks, which it takes
// through atomics the sanitizer cannot pair. Its threads are not all joined when it shuts down.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6WebEngineCore.so\n"
           "race:libQt6WebEngineCore.so\n"
           "race:libevent-2.1.so\n"
           "race:libfontconfig.so.1\n"
           "thread:libQt6WebEngineCore.so\n"
           "called_from_lib:libstdc++.so\n";
}
#endif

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
#if defined(__SANITIZE_ADDRESS__)
    keepMesaDriversLoaded(argc, argv);
#endif
#ifdef VF_TEST_WEB
    vf::WebEngineSetup::prepare();
#endif
    QApplication app(argc, argv);
#ifdef VF_TEST_WEB
    // As the program does, so that windows taking web views behave as its windows do.
    vf::WebEngineSetup::composeWindowsThroughOpenGL();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    vf::test::watchSuiteStarts();
    vf::ThrowAwayStores::allow();
    vf::ThrowAwayStores::postOn([]() -> vf::NotificationCenter& { return vf::NotificationCenter::shared(); });
    const int failed = vf::test::settleBeforeExit(RUN_ALL_TESTS());
    vf::test::reportWholeRunSkipped();
    return failed;
}
