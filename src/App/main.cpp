#include "App/AppDelegate.h"
#include "App/DesktopSearch.h"
#include "App/FileManagerService.h"
#include "App/FirstListingReport.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/LaunchArguments.h"
#include "App/Relaunch.h"
#include "App/ServiceAssembly.h"
#include "App/TerminationSignals.h"
#include "BrowserView/FileManagerPeer.h"
#include "Cloud/CloudStore.h"
#include "Containers/EventWatcher.h"
#include "Index/SemanticIndexing.h"
#include "Platform/CpuPool.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Settings/FileViewer.h"
#include "Settings/LanguageSection.h"
#include "PreviewWebView/WebEngineSetup.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QDBusConnection>
#include <QImageReader>
#include <QPointer>
#include <QTranslator>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// What the program serves on the session bus: other programs' "Show in Folder" and the desktop's
// search.
struct BusServices {
    std::unique_ptr<vf::FileManagerService> fileManager;
    std::unique_ptr<vf::DesktopSearch> search;

    // The name is queued for and replaceable while folders open in VellFiles; the settings'
    // switch then follows the service.
    void serveFileManager(vf::AppDelegate& delegate)
    {
        if (fileManager)
            return;
        fileManager = std::make_unique<vf::FileManagerService>(delegate);
        fileManager->registerService(vf::FileViewer::isVellFiles());
        vf::FileViewer::useBusName(fileManager.get());
    }
    // The desktop's search asks the running program; its name is taken only when free.
    void serveSearch(vf::AppDelegate& delegate)
    {
        if (search)
            return;
        search = std::make_unique<vf::DesktopSearch>(delegate);
        search->registerService();
    }
    void close()
    {
        vf::FileViewer::useBusName(nullptr);
        if (fileManager)
            fileManager->close();
        // Gone before the windows: a search answered now would build rows of closing windows.
        search.reset();
    }
};

// The cloud store keeps polling only folders that some pane shows.
void followShownFolders(vf::AppDelegate& delegate)
{
    vf::ServiceAssembly::cloud().foldersShown = [delegate = QPointer<vf::AppDelegate>(&delegate)] {
        std::set<std::string> shown;
        if (!delegate)
            return shown;
        for (const vf::BrowserWindowController* controller : delegate->windowControllers()) {
            for (const auto& pane : controller->panes())
                shown.insert(pane->location().lexicallyStandardized().path());
        }
        return shown;
    };
}

// The chosen language before any window, as the start before this one left it.
std::vector<std::unique_ptr<QTranslator>> useChosenLanguage()
{
    return vf::LanguageSection::useLanguage(vf::Prefs::shared().language(), vf::LanguageSection::translationsFolder());
}

// A restart's last step: the new start waits for this process to end before it looks for a
// running program. The windows are gone by now: a failure can only be told on the terminal.
void startAgain()
{
    const auto started = vf::Relaunch::start(vf::Relaunch::programPath(), ::getpid());
    if (!started)
        std::fprintf(stderr, "vellfiles: could not start VellFiles again: %s\n", std::strerror(started.error()));
}

// The desktop's search starts the program to ask for results: a window waits for the user to
// choose one. The file manager service's start opens its windows as any start does.
bool startsWithoutWindows(const vf::LaunchArguments::Parsed& arguments, const vf::InstanceChannel::Request& request)
{
    return arguments.searchProvider && !arguments.fileManagerService && request.kind == vf::InstanceChannel::Kind::reopen;
}

} // namespace

int main(int argc, char** argv)
{
    vf::Sounds::useApplicationSounds(&QApplication::beep);
    vf::Launch::useApplicationStores();
    vf::WebEngineSetup::prepare();
    QApplication app(argc, argv);
    vf::WebEngineSetup::composeWindowsThroughOpenGL();
    // Qt has taken its own options out of argv; the rest are what to open, kept as bytes.
    vf::LaunchArguments::Parsed arguments = vf::LaunchArguments::parse(argc, argv);
    for (const QString& line : arguments.skipped)
        std::fprintf(stderr, "vellfiles: %s\n", qPrintable(line));

    // A restart: the program it replaces still holds the channel while it quits, and would be
    // handed this start's request. Past the limit (it hangs) this is an ordinary start.
    if (arguments.waitForPid)
        vf::Relaunch::waitFor(*arguments.waitForPid, vf::Relaunch::waitLimit);

    // One program per user: a later start hands its request over and ends.
    vf::InstanceChannel channel;
    const vf::InstanceChannel::Request request = vf::Launch::request(arguments, vf::LaunchArguments::currentFolder());
    switch (channel.claim(request)) {
    case vf::InstanceChannel::Claim::handedOver:
        return 0;
    case vf::InstanceChannel::Claim::noAnswer:
        std::fprintf(stderr, "vellfiles: VellFiles is running but did not answer.\n");
        return 1;
    case vf::InstanceChannel::Claim::serving:
    case vf::InstanceChannel::Claim::alone:
        break;
    }
    const auto translators = useChosenLanguage();

    // Qt loads every image-format plugin the first time it reads any image, which is the first
    // window's toolbar; loading them meanwhile on another thread takes that off the window's path.
    vf::OwnThread::start([] { QImageReader::supportedImageFormats(); });
    // The event loop's first act is the accessibility bridge's, which connects to the session bus
    // and waits for the answers; connecting meanwhile on another thread takes that wait off the
    // first window's path. Nothing is asked of the bus here.
    vf::OwnThread::start([] { QDBusConnection::sessionBus(); });

    // From here a termination request waits for the event loop, which then quits.
    vf::TerminationSignals termination;
    QObject::connect(&termination, &vf::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    vf::Launch::configure(app);

    std::unique_ptr<vf::AppDelegate> delegate = vf::Launch::start(request, startsWithoutWindows(arguments, request));
    // From now on a signal first stops the running copies, as Quit's "Stop and Quit" does.
    QObject::disconnect(&termination, nullptr, &app, nullptr);
    QObject::connect(&termination, &vf::TerminationSignals::received, delegate.get(),
                     &vf::AppDelegate::terminateOnSignal);
    followShownFolders(*delegate);
    vf::Launch::serveRequests(channel, *delegate);
    // The bus is reached once the first window shows its listing, or at once when the bus started
    // the program for one of the names (it waits for it).
    BusServices bus;
    bool running = true;
    if (arguments.fileManagerService)
        bus.serveFileManager(*delegate);
    if (arguments.searchProvider)
        bus.serveSearch(*delegate);
    delegate->whenFirstListingShown([&running, &bus, delegate = delegate.get()] {
        // The windows' closing after the loop may still run this wait's end: no service then.
        if (!running)
            return;
        // Menus ask whether another file manager serves the bus as they open; the answer is
        // followed from here so that it is known by then.
        vf::FileManagerPeer::isServedByAnotherProcess(QDBusConnection::sessionBus());
        bus.serveFileManager(*delegate);
        bus.serveSearch(*delegate);
    });
    std::unique_ptr<vf::FirstListingReport> report = vf::FirstListingReport::ifAsked(*delegate);
    const int code = QApplication::exec();
    running = false;
    channel.close();
    bus.close();

    // A read still running on its own thread at exit would race the static destructors: let the
    // threads end, close the windows, and leave without destructors when one does not end. The
    // content index's walk is one: stopped, it ends at its next file.
    vf::VellFilesAI::stopIndexingAndWait(std::chrono::seconds(2));
    // The engine's event streams notice their stop within a second.
    vf::EventWatcher::stopAll();
    vf::OwnThread::settle(std::chrono::seconds(2));
    report.reset();
    const bool relaunch = delegate->relaunchAtQuit();
    delegate.reset();
    // Settings are written a moment after they change: what closing the windows left pending
    // is written now, also when the program was asked to end by a signal.
    vf::UserDefaults::synchronizeAll();
    if (relaunch)
        startAgain();
    if (!vf::OwnThread::settle(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    // A search that ended while the events above ran may have followed its engine again.
    vf::EventWatcher::stopAll();
    vf::endPoolThreads();
    return code;
}
