#pragma once

#include "App/InstanceChannel.h"
#include "App/LaunchArguments.h"

#include <memory>
#include <string>

class QApplication;
class QByteArray;

namespace vf {

class AppDelegate;

// The entry point's steps, kept apart from main() so tests can launch the program in a process
// of their own.
namespace Launch {

// The stores take their application flavour before anything reads them.
void useApplicationStores();
// The application object's names and behaviour: closing the last window does not quit.
void configure(QApplication& app);
// What this start asks for, from its command line and current folder: nothing taken is a reopen,
// "--select" a reveal, anything else an open.
InstanceChannel::Request request(const LaunchArguments::Parsed& arguments, std::string workingFolder);
// Makes the service container and the delegate and starts launching: the will-finish steps run
// now, then what the command line asks for (a reopen asks nothing more of a launch), the
// did-finish steps run once the event loop runs. `withoutWindows`: the desktop's search started
// the program, which opens no window until one is asked for.
std::unique_ptr<AppDelegate> start(const InstanceChannel::Request& request = {}, bool withoutWindows = false);
// The asking start's activation token, used by the next window that asks to come forward.
void useActivationToken(const QByteArray& token);
// Carries out a request of a later start in the running program.
void perform(AppDelegate& delegate, const InstanceChannel::Request& request);
// Later starts' requests handed over on the channel are carried out by the delegate.
void serveRequests(InstanceChannel& channel, AppDelegate& delegate);

} // namespace Launch
} // namespace vf
