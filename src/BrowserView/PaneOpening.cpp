/*
 * Opens what a pane shows along two paths: entries by their kind, and URLs with an application the
 * user picked. Both `open` overloads wait for the host's fetches and then call an opener that the
 * caller may supply in place of the default. The entry path also looks up links that may lead to
 * folders before `dispatchOpen` splits documents from the folder to navigate to. Steps that finish
 * later hold a `QPointer` to the pane's object, so an open whose pane has gone ends quietly.
 * Applications start on a thread of their own, which works on copies, and failures return to the
 * main thread before they are shown.
 */
#include "BrowserView/PaneOpening.h"

#include "Browser/PaneFetches.h"
#include "BrowserView/PaneAlert.h"
#include "BrowserView/PaneArchives.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "Desktop/GuardedOpener.h"
#include "Desktop/Terminals.h"
#include "Platform/AlertWindow.h"
#include "Platform/DesktopEntry.h"
#include "Platform/PostTo.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace vf {
namespace {

Q_LOGGING_CATEGORY(openWithLog, "vellfiles.openwith")

QCoro::Task<void> openReporting(URL url, std::function<std::shared_ptr<AlertWindow>()> window)
{
    // `url` is taken by value so that it lives in the coroutine across this wait, when the
    // caller's reference may be gone.
    GuardedOpener::Answer answer = co_await GuardedOpener::open(url);
    // Any outcome other than `Opened` has its reason shown; with no `window` function it is
    // dropped.
    if (answer.outcome == GuardedOpener::Outcome::Opened || !window)
        co_return;
    tellOnPaneWindow(window(), answer.reason);
}

} // namespace

PaneOpening::PaneOpening(PaneOpeningHost& host) : m_host(host) {}

void PaneOpening::openWithSystem(const URL& url, std::function<std::shared_ptr<AlertWindow>()> window)
{
    spawn(openReporting(url, std::move(window)), "BrowserViewController.openWithSystem");
}

void PaneOpening::openSelection()
{
    open(m_host.selectionFacts().entries());
}

void PaneOpening::open(std::vector<FileEntry> entries, FileOpener fileOpener)
{
    // Only an entry opened alone is offered to the archives. With two archives selected neither is
    // offered, and both go on like the other entries.
    if (entries.empty() || (entries.size() == 1 && m_host.archives().browsesInstead(entries.front())))
        return;
    if (!fileOpener) {
        // The opener runs after the fetch and asks for the window later still, once the answer is
        // there, so it keeps a `QPointer` and not `this`.
        fileOpener = [self = QPointer<PaneOpening>(this)](const URL& url) {
            openWithSystem(url, [self]() -> std::shared_ptr<AlertWindow> {
                return self ? self->m_host.alertWindow() : nullptr;
            });
        };
    }
    // Placeholders of server and container copies are fetched first; the latest open wins and
    // navigating the pane cancels it.
    std::vector<URL> documents;
    // Folders are navigated to, not fetched. A selection of folders alone still passes through
    // `afterFetching`, with an empty list.
    for (const FileEntry& entry : entries) {
        if (!entry.isFolder())
            documents.push_back(entry.url());
    }
    QPointer<PaneOpening> self(this);
    m_host.fetches().afterFetching(std::move(documents), [self, entries, fileOpener] {
        if (!self)
            return;
        // Links and aliases that were not listed may lead to folders: found out away from the
        // main thread.
        std::vector<FileEntry> candidates;
        // A listed entry that is neither folder nor alias is taken as a document without another
        // look at the disk.
        for (const FileEntry& entry : entries) {
            if (!entry.isFolder() && (entry.isAlias() || !entry.isListed()))
                candidates.push_back(entry);
        }
        if (candidates.empty()) {
            self->dispatchOpen(entries, {}, fileOpener);
            return;
        }
        self->m_host.fetches().afterReading(
            [candidates] {
                std::vector<FileEntry> folders;
                for (const FileEntry& candidate : candidates) {
                    // `openedFolder` giving back the same URL means the entry leads to no folder.
                    // The entry kept is the link itself, not the place it leads to.
                    if (!(FileEntry::openedFolder(candidate.url()) == candidate.url()))
                        folders.push_back(candidate);
                }
                return folders;
            },
            [self, entries, fileOpener](std::vector<FileEntry> aliasedFolders) {
                // The pane may have gone during the reading as well, so it is checked a second
                // time.
                if (self)
                    self->dispatchOpen(entries, aliasedFolders, fileOpener);
            });
    });
}

// Documents open first, one opener call each, then at most one folder. Given a.txt, a link to a
// folder, and folders F and G, a.txt is opened and the window goes to F; the link and G are left
// alone.
void PaneOpening::dispatchOpen(const std::vector<FileEntry>& entries, const std::vector<FileEntry>& aliasedFolders,
                               const FileOpener& fileOpener)
{
    const auto isAliasedFolder = [&aliasedFolders](const FileEntry& entry) {
        return std::ranges::find(aliasedFolders, entry) != aliasedFolders.end();
    };
    for (const FileEntry& entry : entries) {
        if (!entry.isFolder() && !isAliasedFolder(entry) && fileOpener)
            fileOpener(entry.url());
    }
    // One folder is navigated to, however many were opened.
    std::optional<URL> target;
    for (const FileEntry& entry : entries) {
        if (entry.isFolder()) {
            target = entry.url();
            break;
        }
    }
    // A link to a folder counts only when no real folder was opened, even if the link came first.
    // The window is given the link's own URL.
    if (!target && !aliasedFolders.empty())
        target = aliasedFolders.front().url();
    if (target)
        m_host.openFolder(*target);
}

void PaneOpening::openWithApplication(const QVariant& application)
{
    // The type must be exactly `URL`, with no conversion, so an item without data stops here.
    if (application.metaType() != QMetaType::fromType<URL>())
        return;
    std::vector<URL> urls;
    for (const FileEntry& entry : m_host.selectionFacts().entries())
        urls.push_back(entry.url());
    if (urls.empty())
        return;
    open(urls, application.value<URL>());
}

void PaneOpening::open(std::vector<URL> urls, URL application, ApplicationOpener opener)
{
    if (urls.empty())
        return;
    QPointer<PaneOpening> self(this);
    if (!opener) {
        // The chosen terminal is read now, on the main thread, and not after the fetch.
        opener = [chosen = m_host.chosenTerminal(), self](const std::vector<URL>& files, const URL& entry) {
            openWithEntry(files, entry, chosen, [self](QString message) {
                // The failure arrives on the starting thread. `self` is tested only after the hop
                // to the main thread, where the pane is destroyed, so it cannot vanish between the
                // test and the call.
                postTo(QCoreApplication::instance(), [self, message = std::move(message)] {
                    if (self)
                        self->reportFailure(message);
                });
            });
        };
    }
    // Whatever is selected goes to the application, folders too.
    m_host.fetches().afterFetching(urls, [self, urls, application, opener] {
        if (self)
            opener(urls, application);
    });
}

void PaneOpening::reportFailure(const QString& message)
{
    tellOnPaneWindow(m_host.alertWindow(), message);
}

void PaneOpening::openWithEntry(const std::vector<URL>& urls, const URL& application,
                                const std::optional<QString>& chosenTerminal, std::function<void(QString)> failed)
{
    // The preferences and the environment are read before the thread starts, which then gets
    // copies.
    QStringList terminals;
    for (const Prefs::Terminal& row : Prefs::terminals())
        terminals.append(row.bundleID);
    // The entry is read and the program started away from the main thread; never through a shell.
    OwnThread::start([urls, application, terminals, chosen = chosenTerminal.value_or(QString()),
                      environment = Terminals::Environment::current(), failed = std::move(failed)] {
        const auto fail = [&failed](const QString& message) {
            if (failed)
                failed(message);
        };
        const std::optional<DesktopEntry> entry = DesktopEntry::read(application.path());
        // An entry marked hidden is refused like a file that gives no entry at all.
        if (!entry || entry->hidden) {
            qCWarning(openWithLog).noquote() << "Not an application:" << application.displayPath();
            fail(QCoreApplication::translate("PaneOpening", "“%1” isn’t an application VellFiles can start.")
                     .arg(application.displayName()));
            return;
        }
        const QString name = entry->name.isEmpty() ? application.displayName() : entry->name;
        const QString notStarted = QCoreApplication::translate("PaneOpening", "“%1” couldn’t be started.").arg(name);
        if (!entry->terminal) {
            if (!ApplicationLaunch::open(*entry, urls)) {
                qCWarning(openWithLog).noquote() << "Could not start" << application.displayPath();
                fail(notStarted);
            }
            return;
        }
        // A program that needs a terminal runs in the user's.
        const auto lines = entry->commands(urls);
        const std::optional<std::vector<std::string>> terminal = Terminals::find(chosen, terminals, environment);
        // The two failures differ in their message: without command lines the plain one is given,
        // even if no terminal was found either; the hint about Settings appears only when the
        // terminal alone is missing.
        if (!lines || !terminal) {
            qCWarning(openWithLog).noquote() << "No terminal to start" << application.displayPath() << "in";
            fail(lines ? QCoreApplication::translate("PaneOpening",
                                                     "“%1” runs in a terminal, and no terminal that can start it "
                                                     "was found. Choose one in Settings ▸ Terminal.")
                             .arg(name)
                       : notStarted);
            return;
        }
        const std::string folder = QFile::encodeName(entry->workingDirectory).toStdString();
        // Each command line gets its own terminal, and `line` is a copy because its first word is
        // replaced below.
        for (std::vector<std::string> line : *lines) {
            // By its path: the terminal's own PATH may differ, and no program name is read as one
            // of its options.
            const std::optional<std::string> program = ApplicationLaunch::resolve(line.front(), environment.path);
            if (program)
                line.front() = *program;
            // A program that was not found leaves this empty, so it ends in the same failure as a
            // terminal that did not start.
            const std::optional<std::vector<std::string>> inTerminal = program ? Terminals::running(*terminal, line) : std::nullopt;
            if (!inTerminal || !ApplicationLaunch::start(*inTerminal, folder)) {
                qCWarning(openWithLog).noquote() << "Could not start" << application.displayPath() << "in"
                                                 << QString::fromStdString(terminal->front());
                fail(notStarted);
                // Stops at the first failure, so `failed` is called once: if the second of three
                // commands fails, the first keeps running and the third is not tried.
                return;
            }
        }
    });
}

} // namespace vf
