/*
 * Builds the panel and its view once, shows them over a window and polls the access probe on a
 * one-second timer while the sheet is up. The buttons reach the controller through the model's
 * finish callback, which runs dismiss(): it stores the shown flag and calls onFinished, whereas
 * end() and a close by the window manager store nothing. The callbacks given to the panel and the
 * model hold their targets in a QPointer, so one that outlives its target does nothing.
 */
#include "App/OnboardingSheetController.h"

#include "App/OnboardingView.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Prefs/Privacy.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCloseEvent>
#include <QDialog>
#include <QVBoxLayout>

namespace vf {

namespace {

// A panel without a close button: Escape runs the left button. A close the window manager or
// the application's quit asks for is not refused (a refusal would stop the quit); it ends the
// sheet as from outside, storing nothing.
class OnboardingPanel final : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> onEscape;
    std::function<void()> onClose;

    // QDialog sends Escape here. The base is not called, so the dialog stays open unless the
    // action itself ends it.
    void reject() override
    {
        if (onEscape)
            onEscape();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Not the dialog's own handling, which would run Escape's action and refuse.
        if (onClose)
            onClose();
        event->accept();
    }
};

} // namespace

OnboardingSheetController::AccessProbe OnboardingSheetController::AccessProbe::system()
{
    return {&Privacy::hasFullDiskAccess, &Privacy::refresh};
}

OnboardingSheetController::OnboardingSheetController(AccessProbe probe, FeatureListPage::Performs performs,
                                                     QObject* parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    auto* panel = new OnboardingPanel(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setObjectName(QStringLiteral("welcomeSheet"));
    panel->setWindowTitle(tr("Welcome to VellFiles"));
    panel->setFixedSize(panelSize);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new OnboardingView(m_model, std::move(performs), panel);
    layout->addWidget(m_view);
    panel->onEscape = [view = QPointer<OnboardingView>(m_view)] {
        if (view)
            view->cancel();
    };
    panel->onClose = [self = QPointer<OnboardingSheetController>(this)] {
        if (self)
            self->m_timer.stop();
    };
    m_panel = panel;
    m_model.finish = [self = QPointer<OnboardingSheetController>(this)] {
        if (self)
            self->dismiss();
    };
    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &OnboardingSheetController::poll);
}

OnboardingSheetController::~OnboardingSheetController()
{
    // The panel is created without a parent, so it is deleted here, and before the members go,
    // because its view refers to m_model. If it is already gone, the QPointer gives null and the
    // delete does nothing.
    m_timer.stop();
    delete m_panel.data();
}

void OnboardingSheetController::present(QWidget* window)
{
    if (!m_panel)
        return;
    parent = window;
    // Asked before the first tick: with access already on, the sheet starts as granted, and poll()
    // then returns early without running onGranted.
    m_model.setGranted(m_probe.hasAccess && m_probe.hasAccess());
    SheetPresenter::presentDialog(m_panel, window);
    m_timer.start();
}

bool OnboardingSheetController::isShown() const
{
    return m_panel && m_panel->isVisible();
}

void OnboardingSheetController::poll()
{
    if (m_model.granted())
        return;
    // hasAccess answers from a cache, so the old answer is dropped first; otherwise a later grant
    // could go unseen.
    if (m_probe.refresh)
        m_probe.refresh();
    if (!(m_probe.hasAccess && m_probe.hasAccess()))
        return;
    m_model.setGranted(true);
    if (onGranted)
        onGranted();
}

void OnboardingSheetController::end()
{
    m_timer.stop();
    if (m_panel)
        m_panel->hide();
}

void OnboardingSheetController::dismiss()
{
    m_timer.stop();
    if (m_panel)
        m_panel->hide();
    Prefs::shared().defaults().set(QLatin1String(shownKey), true);
    if (onFinished)
        onFinished();
}

} // namespace vf
