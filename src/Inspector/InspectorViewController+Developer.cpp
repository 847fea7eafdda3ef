/*
 * Ties the inspector to its developer cards and refreshes a container file once it has been
 * fetched. Most calls pass straight on to m_developer, which makeTrailingCards has to create
 * first. A fetch notification takes a longer path: containerFilesFetched checks that it concerns
 * the single shown item, then showFetched reads that item again and redraws its cards. Because the
 * read suspends, the selection is checked a second time afterwards.
 */
#include "Inspector/InspectorViewController.h"

#include "Copies/CopyProviders.h"
#include "Inspector/FlippedView.h"
#include "Inspector/InspectorInformationSection.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/SummaryView.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vf {

// Builds the widget that ends the column. Its stretch factor of 1 gives it the column's spare
// height, and the stretch inside it takes up what its own cards leave.
void InspectorViewController::makeTrailingCards(QVBoxLayout& column)
{
    auto* trailing = new QWidget(m_column);
    trailing->setObjectName(QStringLiteral("trailingCards"));
    auto* stack = new QVBoxLayout(trailing);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The callbacks may be called after the inspector is gone. The guarded pointer is null by
    // then, so they answer null or false, or do nothing.
    QPointer<InspectorViewController> self(this);
    InspectorDeveloperWiring::Host host;
    host.copies = [self]() -> const CopyProviders* { return self ? &self->m_copies : nullptr; };
    host.isPlaceholder = [self](const FileEntry& entry) { return self && self->isPlaceholder && self->isPlaceholder(entry); };
    host.openFolder = [self](const URL& url) {
        if (self && self->onOpenFolder)
            self->onOpenFolder(url);
    };
    host.openContainer = [self](const QString& container) {
        if (self && self->onOpenContainer)
            self->onOpenContainer(container);
    };
    m_developer = new InspectorDeveloperWiring(std::move(host), *stack, this);
    stack->addStretch(1);
    column.addWidget(trailing, 1);
}

SummaryView* InspectorViewController::summary() const
{
    return m_developer->summary();
}

// The index is looked up at the time of the call, since cards inserted earlier may have moved the
// Information card.
void InspectorViewController::setDeveloperCards(std::unique_ptr<InspectorDeveloperCards> cards)
{
    auto* layout = static_cast<QVBoxLayout*>(m_column->layout());
    // The container group stands first, above the Information card.
    m_developer->setCards(std::move(cards), *layout, layout->indexOf(m_information->holder()));
}

void InspectorViewController::showDeveloperCards(const std::vector<FileEntry>& items)
{
    m_developer->showProject(items);
    m_developer->updateSummary(items);
}

void InspectorViewController::observeDeveloperChanges(NotificationCenter& center)
{
    center.observe(QStringLiteral("VellFilesContainersChanged"), this, [this](const Notification&) { containersChanged(); });
    center.observe(QStringLiteral("VellFilesContainerFilesFetched"), this,
                   [this](const Notification& notification) { containerFilesFetched(notification); });
}

void InspectorViewController::gitStatusChanged(const Notification& notification)
{
    m_developer->gitStatusChanged(notification);
}

void InspectorViewController::containersChanged()
{
    m_developer->containersChanged(m_shownURLs);
}

// Drops a notification unless previews are running, exactly one item is shown, that item lies in a
// copy and its path is among the fetched ones. The tests on members come first, so the list is
// converted only when it may matter.
void InspectorViewController::containerFilesFetched(const Notification& notification)
{
    if (m_box->isStopped() || m_shownURLs.size() != 1)
        return;
    const QVariant value = notification.userInfo.value(QStringLiteral("urls"));
    if (!value.canConvert<std::vector<URL>>())
        return;
    const URL shown = m_shownURLs.front();
    if (!m_copies.contains(shown))
        return;
    // Both paths are standardized before the comparison, so a different spelling of the same path
    // does not hide a match.
    const std::string path = shown.lexicallyStandardized().path();
    const std::vector<URL> fetched = value.value<std::vector<URL>>();
    if (std::none_of(fetched.begin(), fetched.end(),
                     [&path](const URL& url) { return url.lexicallyStandardized().path() == path; }))
        return;
    spawn(showFetched(shown), "InspectorViewController.containerFilesFetched");
}

// The URL is taken by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> InspectorViewController::showFetched(URL url)
{
    // The inspector can be destroyed while the read is suspended, so after co_await members are
    // reached through this pointer and only once it has been tested.
    QPointer<InspectorViewController> self(this);
    const std::optional<FileEntry> fresh = co_await FileEntry::read(url);
    // A newer selection, or a read that failed, leaves the cards as they are.
    if (!self || !fresh || self->m_box->isStopped() || self->m_shownURLs != std::vector<URL> {url})
        co_return;
    if (fresh->isFolder() || fresh->isSymlink() || (self->isPlaceholder && self->isPlaceholder(*fresh)))
        co_return;
    // A directory that is not a folder gets this far too. It skips the rows and the summary, and
    // only its preview is scheduled.
    if (!fresh->isDirectory()) {
        if (self->m_media)
            self->m_media->show(*fresh);
        self->m_developer->updateSummary({*fresh});
        self->showSingleItem(*fresh, {}, {}, self->m_shownName);
    }
    self->m_box->schedule(*fresh, self->m_shownName);
}

} // namespace vf
