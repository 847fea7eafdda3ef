#include "Previewing/PreviewProviderContent.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Previewing/PreviewCommandTarget.h"
#include "Previewing/PreviewItem.h"
#include "Previewing/PreviewSession.h"
#include "Support/OwnThread.h"

#include <algorithm>

namespace vf {

namespace {

// The file the panel previews: the selected file item's, none for an archive member, the root
// when nothing is selected.
std::optional<FileEntry> previewed(const PreviewSession& session)
{
    if (const std::shared_ptr<PreviewItem>& selected = session.selected()) {
        const FileEntry* entry = selected->entry();
        return entry ? std::optional<FileEntry>(*entry) : std::nullopt;
    }
    return session.root();
}

QCoro::Task<std::shared_ptr<ChosenFile>> pinHolder(const URL& url)
{
    return ChosenFile::choosing(url.deletingLastPathComponent());
}

} // namespace

PreviewProviderContent::PreviewProviderContent(CopyProviders copies) : m_copies(std::move(copies)) {}

PreviewProviderContent::~PreviewProviderContent()
{
    onChange = nullptr;
    cancel();
}

QString PreviewProviderContent::tooLarge()
{
    return tr("Open this file to download it. It’s too large for an automatic preview.");
}

bool PreviewProviderContent::permitsAutomaticFetch(const FileEntry& entry, const CopyProviders& copies)
{
    if (entry.isDirectory() || entry.isSymlink() || !copies.contains(entry.url()) || !copies.isPlaceholder(entry.url()))
        return false;
    const std::optional<std::int64_t> size = entry.size();
    // A negative size compares as a huge unsigned one: too large.
    return size && std::uint64_t(*size) <= automaticLimit;
}

void PreviewProviderContent::changed()
{
    if (onChange)
        onChange();
}

void PreviewProviderContent::cancel()
{
    ++m_request;
    m_isLoading = false;
    m_acting = false;
    changed();
}

void PreviewProviderContent::close()
{
    m_closed = true;
    cancel();
    m_error.reset();
    onReady = nullptr;
    onChange = nullptr;
}

void PreviewProviderContent::select(const PreviewSession& session)
{
    cancel();
    m_error.reset();
    if (m_closed || session.isClosed())
        return;
    const std::optional<FileEntry> entry = previewed(session);
    if (!entry)
        return;
    const URL& url = entry->url();
    if (!m_copies.contains(url) || !m_copies.isPlaceholder(url) || entry->isDirectory() || entry->isSymlink())
        return;
    if (!permitsAutomaticFetch(*entry, m_copies)) {
        m_error = tooLarge();
        changed();
        return;
    }
    m_session = &session;
    m_isLoading = true;
    spawn(fetching(this, &session, m_request, session.selected().get(), session.revision(), *entry, m_copies),
          "PreviewProviderContent.fetch");
    changed();
}

void PreviewProviderContent::filesFetched(const std::vector<URL>& urls, const PreviewSession& session)
{
    if (m_closed || session.isClosed() || m_isLoading || m_acting)
        return;
    const std::optional<FileEntry> watched = previewed(session);
    if (!watched || !m_copies.contains(watched->url()))
        return;
    const URL url = watched->url();
    if (std::ranges::none_of(urls, [&url](const URL& fetched) { return fetched.path() == url.path(); })
        || m_copies.isPlaceholder(url))
        return;
    spawn(rereading(this, &session, m_request, session.selected().get(), session.revision(), url),
          "PreviewProviderContent.reread");
}

QCoro::Task<void> PreviewProviderContent::rereading(QPointer<PreviewProviderContent> self,
                                                    QPointer<const PreviewSession> session, std::uint64_t request,
                                                    const PreviewItem* selected, std::int64_t revision, URL url)
{
    auto read = [url] { return FileEntry::fromURL(url); };
    const std::optional<FileEntry> fresh = co_await OwnThread::run(std::move(read));
    // A file that can no longer be read is left as it is shown.
    if (!self || !self->isCurrent(request) || !session || session->isClosed() || session->revision() != revision
        || session->selected().get() != selected || !fresh || !self->onReady)
        co_return;
    self->onReady(*fresh);
}

FileEntry PreviewProviderContent::reread(const URL& url, const std::shared_ptr<ChosenFile>& pin, const CopyProviders& copies)
{
    if (!pin)
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    // The holding folder must still be the one pinned before the fetch.
    pin->withParent([](int, const std::string&, const struct statx&) {});
    if (copies.isPlaceholder(url))
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    std::optional<FileEntry> fresh = FileEntry::fromURL(url);
    if (!fresh)
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
    return std::move(*fresh);
}

QCoro::Task<void> PreviewProviderContent::fetching(QPointer<PreviewProviderContent> self,
                                                   QPointer<const PreviewSession> session, std::uint64_t request,
                                                   const PreviewItem* selected, std::int64_t revision, FileEntry entry,
                                                   CopyProviders copies)
{
    const URL url = entry.url();
    Outcome outcome;
    try {
        const std::shared_ptr<ChosenFile> pin = co_await pinHolder(url);
        if (!self || !self->isCurrent(request))
            throw Cancelled();
        std::vector<URL> items {url};
        co_await CopyProviders::fetch(copies, std::move(items));
        if (!self || !self->isCurrent(request))
            throw Cancelled();
        auto read = [url, pin, copies] { return reread(url, pin, copies); };
        FileEntry fresh = co_await OwnThread::run(std::move(read));
        if (!fresh.isRegular())
            throw ContainerAPIError(ContainerAPIError::Code::notFound);
        outcome.entry = std::move(fresh);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (!self || !session || session->isClosed() || session->revision() != revision
        || session->selected().get() != selected)
        co_return;
    self->finishFetch(request, selected, revision, url, std::move(outcome));
}

void PreviewProviderContent::finishFetch(std::uint64_t request, const PreviewItem*, std::int64_t, const URL& url,
                                         Outcome outcome)
{
    if (!isCurrent(request))
        return;
    m_isLoading = false;
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const Cancelled&) {
        } catch (const Error& error) {
            m_error = m_copies.message(error, url);
        } catch (const std::exception& error) {
            m_error = QString::fromLocal8Bit(error.what());
        }
    } else if (outcome.entry && onReady) {
        onReady(*outcome.entry);
    }
    changed();
}

void PreviewProviderContent::perform(PreviewAction action, const PreviewCommandTarget& target,
                                     const PreviewSession& session, Completion completion)
{
    if (m_closed || !target.entry || !target.matches(session) || !m_copies.contains(target.entry->url())
        || target.entry->isSymlink())
        return;
    // A running fetch or action is left to end on its own: its result is stale now.
    ++m_request;
    m_session = &session;
    m_isLoading = true;
    m_acting = true;
    m_error.reset();
    spawn(acting(this, &session, m_request, action, std::make_shared<const PreviewCommandTarget>(target), *target.entry,
                 m_copies, std::move(completion)),
          "PreviewProviderContent.action");
    changed();
}

QCoro::Task<void> PreviewProviderContent::acting(QPointer<PreviewProviderContent> self,
                                                 QPointer<const PreviewSession> session, std::uint64_t request,
                                                 PreviewAction action, std::shared_ptr<const PreviewCommandTarget> target,
                                                 FileEntry entry, CopyProviders copies, Completion completion)
{
    const URL url = entry.url();
    Outcome outcome;
    try {
        const std::shared_ptr<ChosenFile> pin = co_await pinHolder(url);
        if (!self || !self->isCurrent(request))
            throw Cancelled();
        // Copy and a package take everything below the item; Open of a file the file alone.
        std::vector<URL> items {url};
        if (action == PreviewAction::copy || entry.isDirectory())
            co_await CopyProviders::prepareForCopying(copies, items);
        else
            co_await CopyProviders::fetch(copies, items);
        if (!self || !self->isCurrent(request))
            throw Cancelled();
        if (co_await CopyProviders::containsPlaceholderOffMain(copies, std::move(items)))
            throw ContainerAPIError(ContainerAPIError::Code::notFound);
        auto read = [url, pin, copies] { return reread(url, pin, copies); };
        outcome.entry = co_await OwnThread::run(std::move(read));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (!self || !session || session->isClosed() || !target->isActive(*session))
        co_return;
    self->finishAction(request, target, url, std::move(outcome), completion);
}

void PreviewProviderContent::finishAction(std::uint64_t request, const std::shared_ptr<const PreviewCommandTarget>&,
                                          const URL& url, Outcome outcome, const Completion& completion)
{
    if (!isCurrent(request))
        return;
    m_isLoading = false;
    m_acting = false;
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const Cancelled&) {
        } catch (const Error& error) {
            m_error = m_copies.message(error, url);
        } catch (const std::exception& error) {
            m_error = QString::fromLocal8Bit(error.what());
        }
    } else if (outcome.entry && completion) {
        changed();
        // The completion may close the panel and this object with it.
        completion(*outcome.entry);
        return;
    }
    changed();
}

} // namespace vf
