#pragma once

#include <memory>

class QObject;

namespace vf {

// What the program uses of a self-update framework's controller and its updater.
class UpdateController {
public:
    virtual ~UpdateController() = default;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // Whether a check can start now (none while one runs).
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for; its windows and errors are the framework's own.
    virtual void checkForUpdates(QObject* sender) = 0;
};

// Whether this copy updates itself, decided once per process. Main thread only.
class Updates {
public:
    // Copies on Linux are installed and updated by a package manager, so the shared instance has
    // no controller: Check for Updates… stays disabled and the settings show why.
    static Updates& shared();

    explicit Updates(std::unique_ptr<UpdateController> controller = nullptr);

    // None when this copy cannot update itself.
    UpdateController* controller() const noexcept { return m_controller.get(); }
    // There is a controller and a check can start now.
    bool canCheckForUpdates() const;
    // Starts the user's check; nothing without a controller.
    void checkForUpdates(QObject* sender);

private:
    std::unique_ptr<UpdateController> m_controller;
};

} // namespace vf
