#include "App/AppDelegate.h"
#include "App/FirstListingReport.h"
#include "App/Launch.h"
#include "App/TerminationSignals.h"
#include "Platform/UserDefaults.h"
#include "Support/Sounds.h"

#include <QApplication>

#include <cstdio>
#include <memory>

#include <unistd.h>

int main(int argc, char** argv)
{
    vf::Sounds::useApplicationSounds(&QApplication::beep);
    vf::Launch::useApplicationStores();
    QApplication app(argc, argv);
    // From here a termination request waits for the event loop, which then quits.
    vf::TerminationSignals termination;
    QObject::connect(&termination, &vf::TerminationSignals::received, &app, [] { QCoreApplication::quit(); });
    vf::Launch::configure(app);

    std::unique_ptr<vf::AppDelegate> delegate = vf::Launch::start();
    std::unique_ptr<vf::FirstListingReport> report = vf::FirstListingReport::ifAsked(*delegate);
    const int code = QApplication::exec();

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
