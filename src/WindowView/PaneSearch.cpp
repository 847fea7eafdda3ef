#include "WindowView/PaneSearch.h"

#include "BrowserView/BrowserViewController.h"
#include "Index/IndexChanges.h"
#include "Platform/Account.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"
#include "Window/Destination.h"
#include "WindowView/Pane.h"

#include <QCoreApplication>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>

namespace vf {

namespace {

QString localized(const char* text)
{
    return QCoreApplication::translate("PaneSearch", text);
}

} // namespace

PaneSearch::PaneSearch(Pane& pane, const Prefs& preferences) : m_pane(pane), m_preferences(preferences) {}

PaneSearch::~PaneSearch()
{
    stop();
}

void PaneSearch::leave(const Destination& destination)
{
    // A new query, Recents or Duplicates start their own run; a folder ends the results.
    if (destination != m_pane.destination())
        stop();
}

void PaneSearch::run()
{
    const Destination& destination = m_pane.destination();
    if (destination.isSearch() || destination.isRecents())
        runSearch();
    else if (destination.isDuplicates())
        findDuplicates();
}

void PaneSearch::runSearch()
{
    stop();
    m_refreshPending = false;
    const Destination& destination = m_pane.destination();
    BrowserViewController& browser = m_pane.browser();
    if (destination.isRecents()) {
        browser.showResults({}, 0);
        return;
    }
    const Destination::Search* search = destination.searchValue();
    if (!search)
        return;
    // An empty query matches nothing rather than every name.
    if (search->query.isEmpty()) {
        browser.showResults({}, 0);
        return;
    }
    const URL root = search->scope ? *search->scope : URL::fileURL(Account::homeFolder(), true);
    summary = localized("Searching…");
    browser.showMessage(QStringLiteral("magnifyingglass"), localized("Searching…"), QString());
    CancelSource& running = m_running.emplace();
    // Refresh requests made while the scan ran run it again once it ended.
    auto ended = [this, token = running.token()] {
        if (token.isCancelled())
            return;
        m_running.reset();
        if (m_refreshPending)
            runSearch();
    };
    spawn(scanAway(QPointer(&browser), root, search->query, m_preferences.showHidden(), running.token(),
                   std::move(ended)),
          "PaneSearch.scan");
}

QCoro::Task<void> PaneSearch::scanAway(QPointer<BrowserViewController> browser, URL root, QString text,
                                       bool includeHidden, CancelToken token, std::function<void()> ended)
{
    auto work = [root, text, includeHidden, token] { return scan(root, text, includeHidden, shownLimit, token); };
    const std::optional<std::optional<Found>> found = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    if (!browser || token.isCancelled() || !found)
        co_return;
    if (!*found) {
        ended();
        co_return;
    }
    const Found& result = **found;
    if (result.entries.empty())
        browser->showMessage(QStringLiteral("magnifyingglass"), localized("No Results"),
                             localized("Nothing here has a name that contains “%1”.").arg(text));
    else
        browser->showResults(result.entries, result.total);
    ended();
}

std::optional<PaneSearch::Found> PaneSearch::scan(const URL& root, const QString& text, bool includeHidden,
                                                  std::size_t limit, const CancelToken& token)
{
    Found found;
    std::deque<URL> folders {root};
    std::size_t seen = 0;
    while (!folders.empty()) {
        const URL folder = std::move(folders.front());
        folders.pop_front();
        const int descriptor = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        DIR* listing = ::fdopendir(descriptor);
        if (!listing) {
            ::close(descriptor);
            continue;
        }
        const FileEntry::FolderItems items(folder);
        while (const dirent* item = ::readdir(listing)) {
            if (++seen % 1024 == 0 && token.isCancelled()) {
                ::closedir(listing);
                return std::nullopt;
            }
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            if (!includeHidden && name.front() == '.')
                continue;
            unsigned char type = item->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
            }
            // Names are bytes: one that is not UTF-8 is matched by what it shows.
            if (QString::fromUtf8(name.data(), qsizetype(name.size())).contains(text, Qt::CaseInsensitive)) {
                ++found.total;
                if (found.entries.size() < limit) {
                    if (std::optional<FileEntry> entry = FileEntry::fromFolderItem(descriptor, items, name))
                        found.entries.push_back(std::move(*entry));
                }
            }
            if (type == DT_DIR)
                folders.push_back(folder.appendingPathComponent(name, true));
        }
        ::closedir(listing);
    }
    if (token.isCancelled())
        return std::nullopt;
    return found;
}

void PaneSearch::findDuplicates()
{
    stop();
    m_pane.browser().showMessage(QStringLiteral("hourglass"), localized("Indexing…"),
                                 localized("Duplicates appear once the first index is built."));
}

void PaneSearch::stop()
{
    if (m_running) {
        m_running->cancel();
        m_running.reset();
    }
    m_refreshPending = false;
}

bool PaneSearch::affects(const IndexChanges& changes) const
{
    const Destination& destination = m_pane.destination();
    if (destination.isRecents())
        return changes.affectsRecents();
    const Destination::Search* search = destination.searchValue();
    if (!search)
        return false;
    if (!changes.affectsSearch())
        return false;
    return !search->scope || changes.affects(search->scope->path());
}

void PaneSearch::scheduleRefresh()
{
    m_refreshPending = true;
    if (!m_running)
        runSearch();
}

} // namespace vf
