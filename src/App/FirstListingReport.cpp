#include "App/FirstListingReport.h"

#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QWindow>

#include <cstdio>

namespace vf {

std::unique_ptr<FirstListingReport> FirstListingReport::ifAsked(AppDelegate& delegate)
{
    if (qEnvironmentVariable(variable) != QLatin1String("1"))
        return nullptr;
    return std::make_unique<FirstListingReport>(delegate);
}

FirstListingReport::FirstListingReport(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
{
    connect(&delegate, &AppDelegate::windowOpened, this, &FirstListingReport::watch);
    // The pane has no signal for a finished listing: look every millisecond while waiting.
    m_poll.setInterval(1);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &FirstListingReport::check);
}

void FirstListingReport::watch(BrowserWindowController* controller)
{
    if (m_controller || m_done)
        return;
    m_controller = controller;
    m_poll.start();
}

void FirstListingReport::check()
{
    if (!m_controller) {
        m_poll.stop();
        return;
    }
    BrowserTabGroup* group = m_controller->group();
    const QWindow* handle = group ? group->windowHandle() : nullptr;
    if (!handle || !handle->isExposed())
        return;
    BrowserViewController& browser = m_controller->pane().browser();
    const BrowserLoading& loading = browser.loading();
    if (!loading.isLoaded || loading.hasPartialListing || browser.isApplyingListing())
        return;
    m_poll.stop();
    m_done = true;
    if (loading.error)
        std::printf("first listing failed\n");
    else
        std::printf("first listing shown: %d items\n", browser.model().rowCount());
    std::fflush(stdout);
}

} // namespace vf
