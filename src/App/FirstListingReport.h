#pragma once

#include <QObject>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace vf {

class AppDelegate;
class BrowserWindowController;

// Benchmark hook: with VELLFILES_REPORT_FIRST_LISTING=1 in the environment (read once, at start)
// the program prints one line per window, "first listing shown: N items in <folder>", to
// standard output when the window is on screen with the complete listing of its folder applied
// ("first listing failed in <folder>" when the folder could not be read). scripts/run and the
// program's tests wait for it. Nothing else reads or writes anything for it.
class FirstListingReport final : public QObject {
    Q_OBJECT
public:
    static constexpr char variable[] = "VELLFILES_REPORT_FIRST_LISTING";

    // The report when the environment asks for it, else none.
    static std::unique_ptr<FirstListingReport> ifAsked(AppDelegate& delegate);

    explicit FirstListingReport(AppDelegate& delegate, QObject* parent = nullptr);

    // Whether the window is on screen with the complete listing of its folder applied (or the
    // folder could not be read).
    static bool isShown(BrowserWindowController& controller);

private:
    void watch(BrowserWindowController* controller);
    void check();
    // True once the window's line is printed.
    static bool reported(BrowserWindowController& controller);

    // The windows whose first listing is awaited.
    QList<QPointer<BrowserWindowController>> m_controllers;
    QTimer m_poll;
};

} // namespace vf
