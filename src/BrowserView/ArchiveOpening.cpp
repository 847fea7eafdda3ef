/*
 * Opens an archive as a folder by unpacking it into a cache folder and showing that copy in the
 * panes that asked. A finished copy is shown at once; otherwise the archive is surveyed, the user
 * is asked if it is large, the cache entry is prepared and a job joins the transfer queue.
 * Requests for the same copy share one opening through the map of waiters, keyed by the copy's
 * path. Panes may close or navigate during each wait, so they are held weakly and checked against
 * their navigation revision afterwards.
 */
#include "BrowserView/ArchiveOpening.h"

#include "Archives/ArchiveKind.h"
#include "Archives/Archiver.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/BrowserViewWindowHost.h"
#include "BrowserView/PaneCommandTopics.h"
#include "Platform/Spawn.h"
#include "Queue/ArchiveOperationJob.h"
#include "Queue/TransferQueue.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "WindowSheets/FileAlerts.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCoreApplication>
#include <QPointer>

#include <cerrno>
#include <map>
#include <sys/stat.h>

namespace vf::ArchiveOpening {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ArchiveOpening", text); }

// The panes that were shown a copy: pruning keeps the copies they still show.
std::vector<QPointer<BrowserViewController>>& viewers()
{
    static std::vector<QPointer<BrowserViewController>> all;
    return all;
}

void showCopy(BrowserViewController& pane, const URL& copy)
{
    auto& shown = viewers();
    // Dropping this pane's earlier entry along with the closed panes keeps each pane listed once.
    std::erase_if(shown, [&pane](const QPointer<BrowserViewController>& viewer) { return !viewer || viewer == &pane; });
    shown.emplace_back(&pane);
    if (BrowserViewControllerDelegate* window = BrowserViewWindowHost::of(pane).delegate())
        window->browserShowArchiveCopy(pane, copy);
}

// The copies being opened and those panes show now.
std::set<std::string> kept(const ArchiveCache& archives)
{
    std::set<std::string> keeping = openingNow();
    // Each pane is asked for its present folder, so one that has since left its copy no longer
    // protects it.
    for (const QPointer<BrowserViewController>& viewer : viewers())
        if (viewer)
            if (const std::optional<URL> folder = viewer->targetDirectory())
                if (const std::optional<ArchiveCache::Containing> copy = archives.archive(*folder))
                    keeping.insert(copy->top.path());
    return keeping;
}

// A pane waiting for an opening; it counts while it still shows what it showed when it asked.
struct Waiter {
    QPointer<BrowserViewController> pane;
    std::int64_t revision = 0;

    // Any navigation after the request changes the revision, so a late result can't pull the pane
    // away from where the user went.
    bool isLive() const { return pane && pane->navigationRevision() == revision; }
    void show(const URL& copy) const
    {
        if (isLive())
            showCopy(*pane, copy);
    }
};

// The openings under way, by the path of the cache folder they unpack into.
std::map<std::string, std::vector<Waiter>>& waiters()
{
    static std::map<std::string, std::vector<Waiter>> all;
    return all;
}

QString nameOf(const URL& archive) { return displayString(archive.lastPathComponent()); }

QString couldNotOpen(const URL& archive) { return tr("“%1” couldn’t be opened.").arg(nameOf(archive)); }

void notice(BrowserViewController& pane, const std::optional<URL>& archive, std::function<void()> stop)
{
    if (BrowserViewControllerDelegate* window = BrowserViewWindowHost::of(pane).delegate())
        window->browserOpeningArchive(pane, archive, std::move(stop));
}

// Ends the opening: its waiters leave, and the live ones lose their notice.
std::vector<Waiter> stopOpening(const std::string& key)
{
    std::vector<Waiter> removed;
    if (const auto found = waiters().find(key); found != waiters().end()) {
        // The waiters are taken out of the map before any pane is notified, so the opening already
        // counts as ended by then.
        removed = std::move(found->second);
        waiters().erase(found);
    }
    for (const Waiter& waiter : removed)
        if (waiter.isLive())
            notice(*waiter.pane, std::nullopt, {});
    return removed;
}

// The pane that should see the result, and the live waiter found on the way.
std::pair<BrowserViewController*, std::optional<Waiter>> owner(BrowserViewController* starter, std::int64_t revision,
                                                                const std::string& key)
{
    std::optional<Waiter> live;
    if (const auto found = waiters().find(key); found != waiters().end())
        for (const Waiter& waiter : found->second)
            if (waiter.isLive()) {
                live = waiter;
                break;
            }
    // The starter comes first while it still shows what it showed, then the first live waiter.
    // Failing both, the starter is returned although it has moved on, and null if it has closed.
    if (starter && starter->navigationRevision() == revision)
        return {starter, live};
    if (live)
        return {live->pane.data(), live};
    return {starter, live};
}

void showUnreadable(const URL& archive, QWidget* window)
{
    SheetPresenter::present(Alert {couldNotOpen(archive), tr("It can’t be read."), {}}, window, nullptr);
}

// Makes the cache entry's folder afresh (anything there is set aside); the cache folder itself
// stays absent for the job to make. 0 or the errno of the first creation that failed.
int prepareCopy(const URL& entry, const ArchiveCache& archives)
{
    // `lstat` doesn't follow links, so a dangling link in the entry's place is found and set aside
    // too.
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) == 0)
        archives.setAside(entry);
    const std::string root = entry.deletingLastPathComponent().path();
    std::string made;
    for (const std::string& part : URL::fileURL(root).pathComponents()) {
        if (part == "/")
            continue;
        made += "/" + part;
        // For an entry /a/b/c this makes /a and then /a/b; parents that exist already are fine.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    // Here an existing folder is an error, unlike for the parents: the entry must be new.
    return ::mkdir(entry.path().c_str(), 0700) == 0 ? 0 : errno;
}

// The coroutine outlasts its caller, so it holds its own copies and weak pointers. `archives` is a
// plain pointer: the cache must live until the job's end and the pruning after it.
QCoro::Task<void> unpack(URL archive, URL folder, std::string key, QPointer<BrowserViewController> owner,
                         std::int64_t revision, QPointer<QWidget> window, const ArchiveCache* archives)
{
    if (owner && owner->view())
        window = owner->view();
    auto preparing = [entry = folder.deletingLastPathComponent(), archives] { return prepareCopy(entry, *archives); };
    const int error = co_await OwnThread::run(std::move(preparing));
    if (error != 0) {
        stopOpening(key);
        FileAlerts::report({FileAlerts::Failure::of(archive, PosixError(error))}, FileAlerts::FailedAction::open, window);
        co_return;
    }
    if (!owner) {
        waiters().erase(key);
        co_return;
    }
    auto job = ArchiveOperationJob::browsing(archive, folder, *archives);
    // The stop action is handed to panes, so it holds the job weakly: a notice kept after the end
    // neither keeps the job alive nor cancels anything.
    std::weak_ptr<ArchiveOperationJob> weak = job;
    const auto stop = [weak] {
        if (const auto running = weak.lock())
            running->cancel();
    };
    // The first notice went out with an empty stop action, as there was no job yet; this one can
    // cancel.
    if (const auto found = waiters().find(key); found != waiters().end())
        for (const Waiter& waiter : found->second)
            if (waiter.isLive())
                notice(*waiter.pane, archive, stop);
    job->onFinish = [archive, folder, key, owner, revision, window, archives](ListedJob& finished) {
        // Runs however the job ended, so that the notices go and a later request for this archive
        // starts anew.
        const std::vector<Waiter> removed = stopOpening(key);
        if (owner && owner->navigationRevision() == revision)
            notice(*owner, std::nullopt, {});
        if (finished.state() == TransferState::finished) {
            for (const Waiter& waiter : removed)
                waiter.show(folder);
            // Copies being opened or shown, and the one just made, are kept.
            std::set<std::string> keeping = kept(*archives);
            // The key has just left the waiters and perhaps no pane showed the copy, so `kept`
            // alone could miss it.
            keeping.insert(folder.path());
            // The set is worked out before the thread starts, because it reads the panes; only the
            // pruning is done there.
            OwnThread::start(
                [archives, keeping = std::move(keeping)] { archives->prune(ArchiveCache::defaultAge, keeping); });
            return;
        }
        const std::optional<QString> message = finished.failureSummary();
        // A cancelled job ends here without an alert.
        if (finished.state() != TransferState::failed || !message)
            return;
        // The alert goes to the first live waiter's view, or to the window known at the start when
        // no waiter is live.
        QWidget* shownOn = window.data();
        for (const Waiter& waiter : removed)
            if (waiter.isLive()) {
                if (QWidget* view = waiter.pane->view())
                    shownOn = view;
                break;
            }
        SheetPresenter::present(Alert {couldNotOpen(archive), *message, {}}, shownOn, nullptr);
    };
    // The job is queued last, once its finish handler is in place.
    owner->services().transfers().add(std::shared_ptr<ListedJob>(std::move(job)));
}

QCoro::Task<void> opening(QPointer<BrowserViewController> starter, std::int64_t revision, URL archive, URL folder,
                          std::string key, QPointer<QWidget> window)
{
    auto surveying = [archive] { return Archiver::inspect(archive); };
    const ArchiveSurvey survey = co_await OwnThread::run(std::move(surveying));
    // The pane is chosen after the survey, since the starter may have closed or moved on
    // meanwhile.
    auto [found, live] = owner(starter.data(), revision, key);
    if (!found) {
        waiters().erase(key);
        co_return;
    }
    if (asksFirst(survey)) {
        const QString size = Format::bytes(survey.bytes);
        Alert alert {survey.complete ? tr("“%1” holds %2.").arg(nameOf(archive), size)
                                     : tr("“%1” holds at least %2.").arg(nameOf(archive), size),
                     tr("Opening it as a folder unpacks all of it into VellFiles’s caches first. Extract puts it next to "
                        "the archive instead."),
                     {tr("Open"), tr("Extract"), tr("Cancel")},
                     2};
        QWidget* asking = found->view() ? found->view() : window.data();
        // The answer is the button's index: 0 opens, 1 extracts, and anything else gives up.
        const int answer = co_await SheetPresenter::ask(std::move(alert), QPointer<QWidget>(asking));
        if (answer == 1) {
            // The pane is found before the opening is stopped, because stopping removes the
            // waiters it may be chosen from.
            BrowserViewController* extracting = owner(starter.data(), revision, key).first;
            stopOpening(key);
            if (extracting)
                extracting->topics().archives.extractArchive(archive);
            co_return;
        }
        if (answer != 0) {
            stopOpening(key);
            co_return;
        }
        // The question may have stood for long, so the pane is chosen again.
        std::tie(found, live) = owner(starter.data(), revision, key);
        if (!found) {
            waiters().erase(key);
            co_return;
        }
    }
    // The revision must belong to the chosen pane. A starter that asked at 7 and is now at 9 keeps
    // 7, so the result doesn't count as its own; another waiter brings the revision it asked at.
    const std::int64_t counted = found == starter.data() ? revision
                                 : live                  ? live->revision
                                                         : found->navigationRevision();
    co_await unpack(archive, folder, key, QPointer<BrowserViewController>(found), counted, window,
                    &found->services().archiveCache());
}

} // namespace

// A complete survey asks only above `askAbove`. An incomplete one asks for any size over 0, since
// the rest is unknown, and without a lower bound nothing is asked.
bool asksFirst(const ArchiveSurvey& survey)
{
    const std::optional<std::int64_t> bound = survey.lowerBound();
    if (!bound)
        return false;
    return *bound > (survey.complete ? askAbove : 0);
}

std::set<std::string> openingNow()
{
    std::set<std::string> keys;
    for (const auto& [key, unused] : waiters())
        keys.insert(key);
    return keys;
}

void open(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy, BrowserViewController& pane)
{
    const QPointer<QWidget> window(pane.view());
    // The cache is asked again because the copy may have been finished since the lookup was made.
    if (copy && (copy->finished || pane.services().archiveCache().isFinished(copy->folder))) {
        showCopy(pane, copy->folder);
        return;
    }
    if (!copy || !archiveKind(archive.lastPathComponent())) {
        showUnreadable(archive, window);
        return;
    }
    const std::string key = copy->folder.path();
    const Waiter waiter {&pane, pane.navigationRevision()};
    // The same copy is already being opened: the pane joins that opening, and no second job
    // unpacks into the folder.
    if (const auto found = waiters().find(key); found != waiters().end()) {
        found->second.push_back(waiter);
        return;
    }
    // Recorded before the coroutine starts, which looks its waiters up by this key; from here on
    // pruning keeps the copy.
    waiters()[key] = {waiter};
    notice(pane, archive, {});
    spawn(opening(&pane, waiter.revision, archive, copy->folder, key, window), "ArchiveOpening.open");
}

} // namespace vf::ArchiveOpening
