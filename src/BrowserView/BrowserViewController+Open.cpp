/*
 * Opens the documents and folders chosen in a pane. Control runs from open, which has documents
 * fetched, through a read that finds which alias or unlisted entries lead to folders, to
 * dispatchOpen, which passes documents to an opener and navigates to one folder at most. The steps
 * between are asynchronous, so their callbacks hold a weak pointer to the pane and stop once it is
 * gone. A document without an application ends in an alert on the pane's window.
 */
#include "BrowserView/BrowserViewController.h"

#include "BrowserView/BrowserViewControllerDelegate.h"
#include "Desktop/GuardedOpener.h"
#include "Platform/AlertWindow.h"
#include "Platform/Spawn.h"

#include <QCoreApplication>

#include <algorithm>

namespace vf {
namespace {

// The parameters are taken by value because the coroutine can outlive the call that starts it. The
// window is asked for only after the wait, so a pane gone by then yields null and no alert is
// shown.
QCoro::Task<void> openReporting(URL url, std::function<std::shared_ptr<AlertWindow>()> window)
{
    const GuardedOpener::Outcome outcome = co_await GuardedOpener::open(url);
    if (outcome != GuardedOpener::Outcome::NoApplication || !window)
        co_return;
    const std::shared_ptr<AlertWindow> shown = window();
    if (!shown || !shown->isVisible())
        co_return;
    Alert alert = BrowserViewController::noApplicationAlert(url);
    if (!shown->hasSheet())
        shown->showSheet(std::move(alert), [](int) {});
    else
        shown->runModal(std::move(alert));
}

} // namespace

Alert BrowserViewController::noApplicationAlert(const URL& url)
{
    // The name is filled in after the translation is looked up, because the lookup goes by the
    // fixed text with its placeholder.
    return Alert {QCoreApplication::translate("BrowserViewController", "There is no application set to open “%1”.",
                                              "A document whose type has no default application")
                      .arg(url.displayName()),
                  {},
                  {}};
}

void BrowserViewController::openWithSystem(const URL& url, std::function<std::shared_ptr<AlertWindow>()> window)
{
    spawn(openReporting(url, std::move(window)), "BrowserViewController.openWithSystem");
}

void BrowserViewController::openSelection()
{
    open(selectedEntries());
}

void BrowserViewController::open(std::vector<FileEntry> entries, FileOpener fileOpener)
{
    if (entries.empty())
        return;
    // Without a caller's opener the system opens the documents. The window is looked up late,
    // through the weak pointer, because the outcome can arrive after the pane is gone.
    if (!fileOpener) {
        fileOpener = [self = QPointer<BrowserViewController>(this)](const URL& url) {
            openWithSystem(url, [self]() -> std::shared_ptr<AlertWindow> { return self ? self->alertWindow() : nullptr; });
        };
    }
    // Placeholders of server and container copies are fetched first; the latest open wins and
    // navigating the pane cancels it.
    std::vector<URL> documents;
    for (const FileEntry& entry : entries) {
        if (!entry.isFolder())
            documents.push_back(entry.url());
    }
    QPointer<BrowserViewController> self(this);
    fetches().afterFetching(std::move(documents), [self, entries, fileOpener] {
        if (!self)
            return;
        // Links and aliases that were not listed may lead to folders: found out away from the
        // main thread.
        std::vector<FileEntry> candidates;
        for (const FileEntry& entry : entries) {
            if (!entry.isFolder() && (entry.isAlias() || !entry.isListed()))
                candidates.push_back(entry);
        }
        if (candidates.empty()) {
            self->dispatchOpen(entries, {}, fileOpener);
            return;
        }
        self->fetches().afterReading(
            [candidates] {
                std::vector<FileEntry> folders;
                for (const FileEntry& candidate : candidates) {
                    // An entry whose opened folder is its own URL is taken for a document; a
                    // different URL means it leads to a folder.
                    if (!(FileEntry::openedFolder(candidate.url()) == candidate.url()))
                        folders.push_back(candidate);
                }
                return folders;
            },
            [self, entries, fileOpener](std::vector<FileEntry> aliasedFolders) {
                if (self)
                    self->dispatchOpen(entries, aliasedFolders, fileOpener);
            });
    });
}

// For a file A, folders B and C and an alias D that leads to a folder, A goes to the opener and
// the pane navigates to B; C and D are neither opened nor shown. With only A and D, the target is
// D's own URL.
void BrowserViewController::dispatchOpen(const std::vector<FileEntry>& entries,
                                         const std::vector<FileEntry>& aliasedFolders, const FileOpener& fileOpener)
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
    if (!target && !aliasedFolders.empty())
        target = aliasedFolders.front().url();
    if (!target)
        return;
    if (auto* window = delegate())
        window->browserNavigateTo(*this, *target);
}

} // namespace vf
