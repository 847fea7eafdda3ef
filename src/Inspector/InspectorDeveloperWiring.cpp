/*
 * Feeds the summary, container, Compose and project cards from the items the inspector shows.
 * showProject() picks the single folder that may be a project, passes it to loadProject() and the
 * Compose card, and gives the container card the first item. loadProject() drops the previous
 * lookup and spawns lookUp(), whose answers reach the project card only once isCurrent() accepts
 * them. observe() ties two notifications to containersChanged() and to containerFilesFetched(),
 * which rereads the shown file and hands it back to the host. The developer cards arrive through
 * setCards(); until then the methods that feed them return at once, while updateSummary() already
 * works.
 */
#include "Inspector/InspectorDeveloperWiring.h"

#include "Copies/CopyProviders.h"
#include "FileOps/FileOps+Trash.h"
#include "Inspector/SummaryView.h"
#include "Model/ContentTypeConformance.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace vf {

namespace {

// The folded path without a trailing slash: "/w/app/." and "/w/app/" are "/w/app".
std::string standardPath(const URL& url)
{
    std::string path = url.lexicallyStandardized().path();
    // Stops at one character, so the root stays "/" instead of becoming an empty path.
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// No URL stays no URL, so two absent folders compare as equal in loadProject().
std::optional<std::string> standardized(const std::optional<URL>& url)
{
    return url ? std::optional(standardPath(*url)) : std::nullopt;
}

} // namespace

InspectorDeveloperWiring::InspectorDeveloperWiring(Host host, QVBoxLayout& trailing, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_summary(new SummaryView), m_trailing(trailing)
{
    m_trailing.addWidget(m_summary);
    m_summary->hide();
}

InspectorDeveloperWiring::~InspectorDeveloperWiring()
{
    // A lookup still running answers nothing once the inspector is gone.
    m_projectCancel.cancel();
    // The card lives in the widget tree, which may go first; the QPointer is null then.
    if (m_summary)
        m_summary->setUrl(std::nullopt);
}

void InspectorDeveloperWiring::setCards(std::unique_ptr<InspectorDeveloperCards> cards, QVBoxLayout& column,
                                        int containerIndex)
{
    // The first set of cards stays for good: a later one is destroyed on return, with the
    // callbacks and views in use untouched.
    if (m_cards || !cards)
        return;
    m_cards = std::move(cards);
    // With the summary at index 0 the project card goes to 1 and the Compose card to 2.
    const int after = m_trailing.indexOf(m_summary) + 1;
    m_trailing.insertWidget(after, m_cards->projectView());
    m_trailing.insertWidget(after + 1, m_cards->composeView());
    column.insertWidget(containerIndex, m_cards->containerView());
    for (QWidget* view : {m_cards->containerView(), m_cards->composeView(), m_cards->projectView()})
        view->hide();
    QPointer<InspectorDeveloperWiring> self(this);
    // The folder has not changed, so without force loadProject() would return early and the card
    // would keep the old build folders.
    m_cards->onCleaned = [self](const std::vector<URL>&) {
        if (self)
            self->loadProject(self->m_projectFolder, true);
    };
    m_cards->onOpenFolder = [self](const URL& url) {
        if (self && self->m_host.openFolder)
            self->m_host.openFolder(url);
    };
    m_cards->onOpenContainer = [self](const QString& container) {
        if (self && self->m_host.openContainer)
            self->m_host.openContainer(container);
    };
}

void InspectorDeveloperWiring::showProject(const std::vector<FileEntry>& items)
{
    // The items are not remembered for cards that are set later; those wait for the next call.
    if (!m_cards)
        return;
    std::optional<URL> candidate;
    if (items.size() == 1 && items.front().isFolder()) {
        const URL& url = items.front().url();
        const CopyProviders* given = m_host.copies ? m_host.copies() : nullptr;
        const CopyProviders copies = given ? *given : CopyProviders();
        // A project must be a folder that lies outside the read-only copies and can go to the
        // Trash. Anything else leaves the candidate empty, which also clears the project and
        // Compose cards.
        if (!ReadOnlyCopies::contains(url, copies) && FileOps::canTrashSpelled(url, copies))
            candidate = url;
    }
    loadProject(candidate, false);
    // Kept so that containersChanged() can ask the Compose card again without the entries.
    m_composeFolder = candidate;
    m_cards->configureCompose(candidate);
    // Unlike the two cards above, this one gets the first item even when several are selected.
    m_cards->configureContainer(items.empty() ? std::nullopt : std::optional(items.front().url()));
}

void InspectorDeveloperWiring::loadProject(const std::optional<URL>& folder, bool force)
{
    if (!m_cards)
        return;
    // Spelling does not count: going from "/w/app" to "/w/app/" is the same folder, so a running
    // lookup goes on and its card stays.
    const bool same = standardized(folder) == standardized(m_projectFolder);
    if (same && !force)
        return;
    m_projectFolder = folder;
    m_projectCancel.cancel();
    // A cancelled source stays cancelled, so the next lookup needs a new one for its token.
    m_projectCancel = CancelSource();
    // Tells two lookups of one folder apart: after a forced reload raises the number from 4 to 5,
    // a late answer carrying 4 is refused although its folder still matches.
    ++m_lookup;
    // A forced reload of the same folder keeps the card up until the new answer.
    if (!same) {
        m_cards->configureProject(std::nullopt);
        m_cards->projectView()->hide();
    }
    // With no folder the work ends here: the old lookup is cancelled and the card is already
    // cleared.
    if (!folder)
        return;
    spawn(lookUp(*folder, m_lookup, m_projectCancel.token()), "InspectorViewController.loadProject");
}

bool InspectorDeveloperWiring::isCurrent(const URL& folder, std::uint64_t lookup, const CancelToken& token) const
{
    return !token.isCancelled() && lookup == m_lookup && m_projectFolder == folder;
}

// The parameters are taken by value because the coroutine outlives the call in loadProject(),
// whose references may be gone when it resumes.
QCoro::Task<void> InspectorDeveloperWiring::lookUp(URL folder, std::uint64_t lookup, CancelToken token)
{
    QPointer<InspectorDeveloperWiring> self(this);
    // Partial results go through the same check as the final one, so a measurement for an earlier
    // folder cannot bring the card back.
    InspectorDeveloperCards::ProjectUpdate onUpdate = [self, folder, lookup, token](const ProjectInfo& info) {
        if (!self || !self->isCurrent(folder, lookup, token))
            return;
        self->m_cards->configureProject(info);
        self->m_cards->projectView()->show();
    };
    const std::optional<ProjectInfo> info = co_await m_cards->loadProject(folder, std::move(onUpdate));
    // The wiring may have been destroyed during the wait, so `self` is tested before a member is
    // touched.
    if (!self || !self->isCurrent(folder, lookup, token))
        co_return;
    self->m_cards->configureProject(info);
    // After a forced reload the old card is still up; an empty answer takes it down here.
    self->m_cards->projectView()->setVisible(info.has_value());
}

void InspectorDeveloperWiring::gitStatusChanged(const Notification& notification)
{
    if (!m_cards || !m_cards->project())
        return;
    const QVariant root = notification.userInfo.value(QStringLiteral("root"));
    // The type must be exactly QUrl: a string that could be converted to one is ignored.
    if (root.metaType() != QMetaType::fromType<QUrl>())
        return;
    const QUrl address = root.toUrl();
    if (!address.isValid() || !address.isLocalFile())
        return;
    std::string rootPath = standardPath(URL::fromQUrl(address));
    const ProjectInfo& info = *m_cards->project();
    const std::string folder = standardPath(info.folder);
    // Only a repository that holds the folder: "/w/app-old" holds nothing of "/w/app".
    if (!rootPath.ends_with('/'))
        rootPath += '/';
    // With the root "/w/app/", the folder "/w/app" passes by the equality and "/w/app/web" by the
    // prefix. The slash added above is what keeps "/w/app-old" out; a root of "/" already has its
    // own.
    if (folder + '/' != rootPath && !folder.starts_with(rootPath))
        return;
    m_cards->configureProject(m_cards->withCurrentGit(info));
}

// The project card is left alone, since its folder has not changed. The Compose card gets the
// folder that showProject() kept.
void InspectorDeveloperWiring::containersChanged(const std::vector<URL>& shown)
{
    if (!m_cards)
        return;
    m_cards->configureContainer(shown.empty() ? std::nullopt : std::optional(shown.front()));
    m_cards->configureCompose(m_composeFolder);
}

// The host must have set `shownURLs`, `isPreviewingStopped` and `showFetched`: they are called
// without a test, and an empty std::function throws. The other host functions are tested before
// use.
void InspectorDeveloperWiring::observe(NotificationCenter& center)
{
    center.observe(QStringLiteral("VellFilesContainersChanged"), this,
                   [this](const Notification&) { containersChanged(m_host.shownURLs()); });
    center.observe(QStringLiteral("VellFilesContainerFilesFetched"), this,
                   [this](const Notification& notification) { containerFilesFetched(notification); });
}

void InspectorDeveloperWiring::containerFilesFetched(const Notification& notification)
{
    const std::vector<URL>& shownURLs = m_host.shownURLs();
    if (m_host.isPreviewingStopped() || shownURLs.size() != 1)
        return;
    const QVariant value = notification.userInfo.value(QStringLiteral("urls"));
    if (!value.canConvert<std::vector<URL>>())
        return;
    const URL shown = shownURLs.front();
    const CopyProviders* given = m_host.copies ? m_host.copies() : nullptr;
    // Items outside the host's copies are passed over, even if their path is in the list.
    if (!(given ? *given : CopyProviders()).contains(shown))
        return;
    const std::string path = shown.lexicallyStandardized().path();
    const std::vector<URL> fetched = value.value<std::vector<URL>>();
    // Both sides are folded before comparing, so "/c/./a" in the list matches a shown "/c/a".
    if (std::none_of(fetched.begin(), fetched.end(),
                     [&path](const URL& url) { return url.lexicallyStandardized().path() == path; }))
        return;
    spawn(readFetched(shown), "InspectorViewController.containerFilesFetched");
}

QCoro::Task<void> InspectorDeveloperWiring::readFetched(URL url)
{
    QPointer<InspectorDeveloperWiring> self(this);
    const std::optional<FileEntry> fresh = co_await FileEntry::read(url);
    // A newer selection, or a read that failed, leaves the cards as they are.
    if (!self || !fresh || self->m_host.isPreviewingStopped() || self->m_host.shownURLs() != std::vector<URL> {url})
        co_return;
    // A fetched path may turn out to be a folder or a link, or still be a placeholder; the host is
    // not called for those.
    if (fresh->isFolder() || fresh->isSymlink() || (self->m_host.isPlaceholder && self->m_host.isPlaceholder(*fresh)))
        co_return;
    self->m_host.showFetched(*fresh);
}

void InspectorDeveloperWiring::updateSummary(const std::vector<FileEntry>& items)
{
    std::optional<URL> candidate;
    if (items.size() == 1) {
        const FileEntry& item = items.front();
        const ContentType type = ContentType::of(item.contentType());
        // Code and data files have text, but no sentences worth pulling out.
        const bool code = type
                          && (conforms(type, AbstractContentType::sourceCode) || conforms(type, AbstractContentType::json)
                              || conforms(type, AbstractContentType::propertyList));
        if (!item.isDirectory() && !item.isSymlink() && !code && !(m_host.isPlaceholder && m_host.isPlaceholder(item))
            && m_summary->canSummarize(item.url()))
            candidate = item.url();
    }
    // The same document keeps what its card shows.
    if (m_summary->url() != candidate)
        m_summary->setUrl(candidate);
    // Set on each call, even when the document is the same, so a card hidden in between comes
    // back.
    m_summary->setVisible(candidate.has_value());
}

} // namespace vf
