#pragma once

#include "Platform/URL.h"

#include <memory>
#include <vector>

class QApplication;

namespace vf {

class AppDelegate;

// The entry point's steps, kept apart from main() so tests can launch the program in a process
// of their own.
namespace Launch {

// The stores take their application flavour before anything reads them.
void useApplicationStores();
// The application object's names and behaviour: closing the last window does not quit.
void configure(QApplication& app);
// Makes the service container and the delegate and starts launching: the will-finish steps run
// now, the files given on the command line are opened, the did-finish steps run once the event
// loop runs.
std::unique_ptr<AppDelegate> start(std::vector<URL> files = {});
// Waits a bounded time for the program's own threads to end, processing events so the tasks
// they resume can finish; true when none is left.
bool settleThreads(int milliseconds);

} // namespace Launch
} // namespace vf
