#pragma once

#include "App/FeatureListPage.h"
#include "App/OnboardingModel.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>


namespace vf {

class OnboardingView;

// The welcome sheet: a fixed 600 × 500 panel over the onboarding view, presented on a browser
// window. While it is up it asks once a second whether full access is on; a new answer turns the
// access page to its granted state and runs onGranted. It ends only through its buttons (or from
// outside, when its window closes). Main thread only.
class OnboardingSheetController final : public QObject {
    Q_OBJECT
public:
    static constexpr char shownKey[] = "onboardingShown";
    static constexpr QSize panelSize {600, 500};

    // Whether full access is on (cached) and the forgetting of that answer.
    struct AccessProbe {
        std::function<bool()> hasAccess;
        std::function<void()> refresh;
        static AccessProbe system();
    };

    explicit OnboardingSheetController(AccessProbe probe = AccessProbe::system(),
                                       FeatureListPage::Performs performs = nullptr, QObject* parent = nullptr);
    ~OnboardingSheetController() override;

    OnboardingModel& model() noexcept { return m_model; }
    QDialog* panel() const { return m_panel; }
    OnboardingView* view() const { return m_view; }
    bool timerRunning() const { return m_timer.isActive(); }

    // Run when a poll finds access newly on; run at the end of a finish through the buttons.
    std::function<void()> onGranted;
    std::function<void()> onFinished;
    // The window the sheet was presented on.
    QPointer<QWidget> parent;

    // Shows the sheet on the window (as a sheet when the window can take one) and starts polling.
    void present(QWidget* window);
    // Whether the sheet is up.
    bool isShown() const;
    // Ends the sheet from outside: stops polling and closes it, storing nothing.
    void end();

private:
    void poll();
    void dismiss();

    OnboardingModel m_model;
    AccessProbe m_probe;
    QPointer<QDialog> m_panel;
    OnboardingView* m_view = nullptr;
    QTimer m_timer;
};

} // namespace vf
