/*
 * Waits for newly opened windows to show their folders and prints the outcome once for each.
 * windowOpened puts a window on the waiting list and starts the timer; on every tick check() asks
 * reported() about the listed windows, and a window leaves the list when its line is printed or it
 * is destroyed. The timer stops once the list is empty, and the next window starts it again.
 */
#include "App/FirstListingReport.h"

#include "App/AppDelegate.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneListingApply.h"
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
    m_controllers.append(controller);
    m_poll.start();
}

void FirstListingReport::check()
{
    // The predicate also prints: dropping a window as soon as its line is out is what keeps it to
    // one line.
    m_controllers.removeIf([](const QPointer<BrowserWindowController>& controller) {
        return !controller || reported(*controller);
    });
    if (m_controllers.isEmpty())
        m_poll.stop();
}

bool FirstListingReport::isShown(BrowserWindowController& controller)
{
    BrowserTabGroup* group = controller.page().group();
    const QWindow* handle = group ? group->windowHandle() : nullptr;
    if (!handle || !handle->isExposed())
        return false;
    BrowserViewController& browser = controller.pane().browser();
    const BrowserLoading& loading = browser.loading();
    // A partial listing, or one still being applied, could give too low a row count, so both must
    // be over.
    return loading.isLoaded && !loading.hasPartialListing && !browser.listingApply().isApplying();
}

bool FirstListingReport::reported(BrowserWindowController& controller)
{
    if (!isShown(controller))
        return false;
    BrowserViewController& browser = controller.pane().browser();
    const BrowserLoading& loading = browser.loading();
    const QByteArray folder = controller.pane().location().displayPath().toUtf8();
    if (loading.error)
        std::printf("first listing failed in %s\n", folder.constData());
    else
        std::printf("first listing shown: %d items in %s\n", browser.model().rowCount(), folder.constData());
    // Standard output into a pipe is buffered in blocks, so without the flush a waiting script
    // would not see the line yet.
    std::fflush(stdout);
    return true;
}

} // namespace vf
