#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/ThrowAwayStores.h"

#include <QApplication>

namespace vf::bench {

// The application of a bench that shows panes: offscreen unless a platform is asked for, and its
// stores thrown away.
class WindowBenchApplication : public QApplication {
public:
    WindowBenchApplication(int& argc, char** argv)
        : QApplication(offscreenUnlessSet(argc), argv)
    {
        ThrowAwayStores::allow();
        ThrowAwayStores::postOn([]() -> NotificationCenter& { return NotificationCenter::shared(); });
    }

private:
    static int& offscreenUnlessSet(int& argc)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
};

} // namespace vf::bench
