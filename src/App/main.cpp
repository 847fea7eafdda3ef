#include "App/AppDelegate.h"
#include "App/FirstListingReport.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/LaunchArguments.h"
#include "App/TerminationSignals.h"
#include "Model/CloudStore.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "Platform/UserDefaults.h"
#include "Support/Sounds.h"

#include <QApplication>
#include <QPointer>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    vf::Sounds::useApplicationSounds(&QApplication::beep);
    vf::Launch::useApplicationStores();
    QApplication app(argc, argv);
    // Qt has taken its own options out of argv; the rest are what to open, kept as bytes.
    vf::LaunchArguments::Parsed arguments = vf::LaunchArguments::parse(argc, argv);
    for (const QString& line : arguments.skipped)
        std::fprintf(stderr, "vellfiles: %s\n", qPrintable(line));

    // One program per user: a later start hands its request over and ends.
    vf::InstanceChannel channel;
    vf::InstanceChannel::Request request;
    for (const vf::URL& file : arguments.files)
        request.paths.push_back(file.rawPath());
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

    // From here a termination request waits for the event loop, which then quits.
    vf::TerminationSignals termination;
    QObject::connect(&termination, &vf::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    vf::Launch::configure(app);

    std::unique_ptr<vf::AppDelegate> delegate = vf::Launch::start(std::move(arguments.files));
    // From now on a signal first stops the running copies, as Quit's "Stop and Quit" does.
    QObject::disconnect(&termination, nullptr, &app, nullptr);
    QObject::connect(&termination, &vf::TerminationSignals::received, delegate.get(),
                     &vf::AppDelegate::terminateOnSignal);
    // The cloud store keeps polling only folders that some pane shows.
    vf::CloudStore::shared().foldersShown = [delegate = QPointer<vf::AppDelegate>(delegate.get())] {
        std::set<std::string> shown;
        if (!delegate)
            return shown;
        for (const vf::BrowserWindowController* controller : delegate->windowControllers()) {
            for (const auto& pane : controller->panes())
                shown.insert(pane->location().lexicallyStandardized().path());
        }
        return shown;
    };
    QObject::connect(&channel, &vf::InstanceChannel::requested, delegate.get(),
                     [delegate = delegate.get()](const vf::InstanceChannel::Request& asked) {
                         std::vector<vf::URL> files;
                         for (const std::string& path : asked.paths)
                             files.push_back(vf::URL::fileURL(path, path.ends_with('/')));
                         delegate->openRequested(std::move(files));
                     });
    std::unique_ptr<vf::FirstListingReport> report = vf::FirstListingReport::ifAsked(*delegate);
    const int code = QApplication::exec();
    channel.close();

    // A read still running on its own thread at exit would race the static destructors: let the
    // threads end, close the windows, and leave without destructors when one does not end.
    vf::Launch::settleThreads(2000);
    report.reset();
    delegate.reset();
    // Settings are written a moment after they change: what closing the windows left pending
    // is written now, also when the program was asked to end by a signal.
    vf::UserDefaults::synchronizeAll();
    if (!vf::Launch::settleThreads(2000)) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
