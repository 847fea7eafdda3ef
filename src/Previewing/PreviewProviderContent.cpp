#include "Previewing/PreviewProviderContent.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Previewing/PreviewArchiveLease.h"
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
    for (SharedTask<void>* task : {&m_task, &m_precedingRead, &m_commandTask}) {
        if (task->isValid())
            task->cancel();
        *task = {};
    }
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
    auto make = [self = QPointer(this), session = QPointer<const PreviewSession>(&session), request = m_request,
                 selected = session.selected().get(), revision = session.revision(), entry = *entry,
                 copies = m_copies](CancelToken token) {
        return fetching(self, session, request, selected, revision, entry, copies, std::move(token));
    };
    m_task = SharedTask<void>::start(std::move(make));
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
                                                   CopyProviders copies, CancelToken token)
{
    const URL url = entry.url();
    Outcome outcome;
    try {
        const std::shared_ptr<ChosenFile> pin = co_await pinHolder(url);
        // Taken over by an action, the fetch still runs to its end; only its result is stale.
        if (!self || token.isCancelled())
            throw Cancelled();
        std::vector<URL> items {url};
        co_await CopyProviders::fetch(copies, std::move(items));
        if (!self || token.isCancelled())
            throw Cancelled();
        auto read = [url, pin, copies] { return reread(url, pin, copies); };
        FileEntry fresh = co_await OwnThread::run(std::move(read));
        if (!fresh.isRegular())
            throw ContainerAPIError(ContainerAPIError::Code::notFound);
        outcome.entry = std::move(fresh);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (!self || !session || token.isCancelled() || session->isClosed() || session->revision() != revision
        || session->selected().get() != selected)
        co_return;
    self->finishFetch(request, selected, revision, url, std::move(outcome));
}

void PreviewProviderContent::finishFetch(std::uint64_t request, const PreviewItem*, std::int64_t, const URL& url,
                                         Outcome outcome)
{
    if (!isCurrent(request))
        return;
    m_task = {};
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
    // A running automatic fetch is taken over and waited for, not cancelled: the action uses
    // what it fetched. A running action is cancelled, and this one starts once it ended.
    const SharedTask<void> predecessor = m_task.isValid() ? m_task : m_precedingRead;
    const SharedTask<void> previous = m_commandTask;
    m_task = {};
    m_precedingRead = {};
    cancel();
    m_precedingRead = predecessor;
    m_session = &session;
    m_isLoading = true;
    m_acting = true;
    m_error.reset();
    auto make = [self = QPointer(this), session = QPointer<const PreviewSession>(&session), request = m_request, action,
                 target = std::make_shared<const PreviewCommandTarget>(target), entry = *target.entry,
                 copies = m_copies, completion = std::move(completion), predecessor, previous](CancelToken token) {
        return acting(self, session, request, action, target, entry, copies, completion, predecessor, previous,
                      std::move(token));
    };
    m_commandTask = SharedTask<void>::start(std::move(make));
    changed();
}

QCoro::Task<void> PreviewProviderContent::acting(QPointer<PreviewProviderContent> self,
                                                 QPointer<const PreviewSession> session, std::uint64_t request,
                                                 PreviewAction action, std::shared_ptr<const PreviewCommandTarget> target,
                                                 FileEntry entry, CopyProviders copies, Completion completion,
                                                 SharedTask<void> predecessor, SharedTask<void> previous,
                                                 CancelToken token)
{
    const URL url = entry.url();
    Outcome outcome;
    try {
        const std::shared_ptr<ChosenFile> pin = co_await pinHolder(url);
        // What this action took over or replaced ends first; how it ended does not matter.
        for (const SharedTask<void>* before : {&predecessor, &previous}) {
            if (before->isValid())
                co_await before->completion();
        }
        if (!self || token.isCancelled() || !self->isCurrent(request))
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
        if (action == PreviewAction::copy) {
            // The clipboard gets a private copy, so that what another program pastes is what was copied.
            const std::optional<URL>& base = copies.clipboardRoot();
            if (!base)
                throw ContainerAPIError(ContainerAPIError::Code::notFound);
            auto exporting = [url, base = *base, token]() -> std::pair<LeaseRef, std::exception_ptr> {
                try {
                    return {PreviewArchiveLease::exporting(url, base, token), nullptr};
                } catch (...) {
                    return {nullptr, std::current_exception()};
                }
            };
            auto [lease, failure] = co_await OwnThread::run(std::move(exporting));
            if (failure)
                std::rethrow_exception(failure);
            outcome.lease = std::move(lease);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // A dropped outcome takes its lease with it.
    if (!self || !session || token.isCancelled() || session->isClosed() || !target->isActive(*session))
        co_return;
    self->finishAction(request, target, url, std::move(outcome), completion);
}

void PreviewProviderContent::finishAction(std::uint64_t request, const std::shared_ptr<const PreviewCommandTarget>&,
                                          const URL& url, Outcome outcome, const Completion& completion)
{
    if (!isCurrent(request))
        return;
    m_commandTask = {};
    m_precedingRead = {};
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
        completion(*outcome.entry, outcome.lease);
        return;
    }
    changed();
}

} // namespace vf
