#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace vf {

class AppDelegate;
class BrowserWindowController;

// Benchmark hook: with VELLFILES_REPORT_FIRST_LISTING=1 in the environment (read once, at start)
// the program prints one line, "first listing shown: N items", to standard output when its first
// window is on screen with the complete listing of its folder applied ("first listing failed"
// when the folder could not be read). bench/startup.sh and
// scripts/run wait for it. Nothing else reads or writes anything for it.
class FirstListingReport final : public QObject {
    Q_OBJECT
public:
    static constexpr char variable[] = "VELLFILES_REPORT_FIRST_LISTING";

    // The report when the environment asks for it, else none.
    static std::unique_ptr<FirstListingReport> ifAsked(AppDelegate& delegate);

    explicit FirstListingReport(AppDelegate& delegate, QObject* parent = nullptr);

private:
    void watch(BrowserWindowController* controller);
    void check();

    QPointer<BrowserWindowController> m_controller;
    QTimer m_poll;
    bool m_done = false;
};

} // namespace vf
