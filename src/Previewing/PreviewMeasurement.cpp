/*
 * Works out the size text for the selected item, or for the session's root when nothing is
 * selected. update() pins the path on an own thread, and pinned() then starts reading a file at
 * once but leaves a folder until calculate(). Both steps carry the request number they began with;
 * cancel() raises it, so isCurrent() rejects a late result. Until a reading arrives, text() falls
 * back on the listed size.
 */
#include "Previewing/PreviewMeasurement.h"

#include "Footprints/FootprintReader.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Previewing/PreviewSession.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>

#include <cerrno>

namespace vf {

namespace {

// An exception_ptr reveals its type only by being rethrown. It must not be null; measuring() asks
// only when the read threw.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

PreviewMeasurement::PreviewMeasurement(CopyProviders copies, Read read, Pin pin)
    : m_copies(std::move(copies))
    , m_read(std::move(read))
    , m_pin(std::move(pin))
{
}

PreviewMeasurement::~PreviewMeasurement()
{
    // The coroutine may outlive this object: it holds its own source and token, and finds its
    // QPointer empty when it resumes.
    if (m_task)
        m_task->cancel();
}

PreviewMeasurement::Read PreviewMeasurement::defaultRead()
{
    return [](std::shared_ptr<const FootprintSource> source, bool recursive, CancelToken token) {
        return FootprintReader::read(std::move(source), recursive, FootprintReader::Limits(),
                                     [token] { return token.isCancelled(); });
    };
}

PreviewMeasurement::Pin PreviewMeasurement::defaultPin()
{
    return [](const URL& url) { return std::make_shared<const FootprintSource>(url); };
}

void PreviewMeasurement::changed()
{
    if (onChange)
        onChange();
}

bool PreviewMeasurement::isCurrent(std::uint64_t request) const
{
    return !m_isClosed && request == m_request && m_session && !m_session->isClosed();
}

void PreviewMeasurement::update(const PreviewSession& session)
{
    if (m_isClosed || session.isClosed())
        return;
    const std::shared_ptr<PreviewItem>& selected = session.selected();
    // m_hasItem tells "nothing selected" from "the selected item is gone", because lock() is null
    // in both cases.
    if (m_session.data() == &session && m_generation == session.revision() && m_hasItem == bool(selected)
        && m_item.lock() == selected)
        return;
    // Raises the request number first, so a pin still running for the previous item cannot deliver
    // into the new state.
    cancel();
    m_session = &session;
    m_generation = session.revision();
    m_item = selected;
    m_hasItem = bool(selected);
    m_source.reset();
    m_result.reset();
    m_error = nullptr;

    std::optional<FileEntry> measured;
    if (selected) {
        if (const FileEntry* file = selected->entry()) {
            measured = *file;
            // A folder's listed size is not shown as its measure; it has no text until it is
            // calculated.
            m_logical = file->isFolder() && !file->isSymlink() ? std::nullopt : file->size();
        } else {
            // An archive member leaves `measured` empty, so it is never pinned and keeps its
            // listed size.
            m_logical = selected->size();
        }
    } else {
        measured = session.root();
        m_logical = measured && !measured->isDirectory() ? measured->size() : std::nullopt;
    }
    // Only files and folders have a footprint: a FIFO or a socket keeps its listed size and no
    // error about it.
    if (measured && !measured->isSymlink() && (measured->isRegular() || measured->isDirectory())
        && !m_copies.contains(measured->url()) && !m_copies.isPlaceholder(measured->url())) {
        // Pinning walks the path: on an own thread, not on the main one.
        spawn(pinning(this, m_request, m_pin, measured->url(), !selected), "PreviewMeasurement.pin");
        // The change is announced from pinned() once the outcome is known.
        return;
    }
    changed();
}

QCoro::Task<void> PreviewMeasurement::pinning(QPointer<PreviewMeasurement> self, std::uint64_t request, Pin pin,
                                              URL url, bool measuresRoot)
{
    struct Outcome {
        std::shared_ptr<const FootprintSource> source;
        std::exception_ptr error;
    };
    // Runs on another thread, so it owns its inputs, touches no member of the measurement and
    // hands a failure back as a value.
    auto work = [pin = std::move(pin), url = std::move(url)]() -> Outcome {
        try {
            return {pin(url), nullptr};
        } catch (...) {
            return {nullptr, std::current_exception()};
        }
    };
    Outcome outcome = co_await OwnThread::run(std::move(work));
    if (self)
        self->pinned(request, std::move(outcome.source), outcome.error, measuresRoot);
}

void PreviewMeasurement::pinned(std::uint64_t request, std::shared_ptr<const FootprintSource> source,
                                std::exception_ptr error, bool measuresRoot)
{
    // Passing this also guarantees that m_session is set for the identity check below.
    if (!isCurrent(request))
        return;
    // The root's path may name another item now than the one the session opened.
    if (!error && measuresRoot && (!m_session->rootIdentity() || *m_session->rootIdentity() != source->identity))
        error = std::make_exception_ptr(PosixError(ESTALE));
    if (error) {
        m_error = error;
        changed();
        return;
    }
    m_source = std::move(source);
    if (m_source->isDirectory) {
        // A folder waits for the user's Calculate Size.
        changed();
        return;
    }
    start(false);
}

std::optional<QString> PreviewMeasurement::text() const
{
    // Without a reading there is only the listed size, or no text at all. An incomplete reading is
    // worded as a lower bound.
    if (!m_result)
        return m_logical ? std::optional(Format::bytes(*m_logical)) : std::nullopt;
    const QString logical = Format::bytes(m_result->logical);
    const QString allocated = Format::bytes(m_result->allocated);
    if (!m_result->isComplete)
        return tr("At least %1 · %2 on disk").arg(logical, allocated);
    return tr("%1 · %2 on disk").arg(logical, allocated);
}

void PreviewMeasurement::calculate()
{
    // Asking again during a reading does not restart it; asking after it has finished measures
    // afresh.
    if (measuresFolder() && !m_isLoading)
        start(true);
}

void PreviewMeasurement::start(bool recursive)
{
    if (!m_source)
        return;
    // Must come before the lines below: it clears m_isLoading and m_task and raises m_request. If
    // the number was 4, this reading carries 5, and a later cancel() makes it 6, so the result of
    // 5 is dropped.
    cancel();
    m_error = nullptr;
    // The earlier result stays shown until the new one arrives.
    m_isLoading = true;
    m_task = std::make_unique<CancelSource>();
    spawn(measuring(this, m_request, m_read, m_source, recursive, m_task->token()), "PreviewMeasurement.read");
    changed();
}

QCoro::Task<void> PreviewMeasurement::measuring(QPointer<PreviewMeasurement> self, std::uint64_t request, Read read,
                                                std::shared_ptr<const FootprintSource> source, bool recursive,
                                                CancelToken token)
{
    std::optional<FileFootprint> footprint;
    std::exception_ptr error;
    try {
        footprint = co_await read(std::move(source), recursive, token);
    } catch (...) {
        error = std::current_exception();
    }
    // `self` is tested first because the object may have been destroyed during the await.
    if (!self || token.isCancelled() || !self->isCurrent(request))
        co_return;
    self->m_task.reset();
    self->m_isLoading = false;
    // A reading that ends as cancelled is no error: loading stops and the earlier result stays.
    if (footprint)
        self->m_result = *footprint;
    else if (!isCancellation(error))
        self->m_error = error;
    self->changed();
}

void PreviewMeasurement::cancel()
{
    // Raised even without a task: pinning takes no cancel token, so the number is the only thing
    // that invalidates it.
    ++m_request;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    m_isLoading = false;
    changed();
}

void PreviewMeasurement::close()
{
    // Set before cancel(), so that from here on update() does nothing and isCurrent() refuses
    // results. onChange goes last, after cancel() has sent its notice.
    m_isClosed = true;
    cancel();
    m_source.reset();
    m_result.reset();
    m_logical.reset();
    m_error = nullptr;
    m_session = nullptr;
    m_item.reset();
    m_hasItem = false;
    m_generation = -1;
    onChange = nullptr;
}

} // namespace vf
