/*
 * Loads a film's storyboard and, once that is there, single frames for the hovered time. Both
 * loads are static coroutines that carry a weak pointer to the session, copies of its inputs and
 * the revision they were started under, so they can outlive the session. After waiting they
 * compare these with the session and touch it only if they are still current. The reader is held
 * by plain reference and must outlive the session and its running loads.
 */
#include "Previews/MediaFrameSession.h"

#include "Files/FileReadSource.h"
#include "Platform/Spawn.h"
#include "Previews/MediaAnalysisReader.h"

#include <qcoro/qcorotimer.h>

#include <cmath>

namespace vf {

MediaFrameSession::MediaFrameSession(MediaAnalysisReader& reader, QObject* parent)
    : QObject(parent)
    , m_reader(reader)
{
}

MediaFrameSession::~MediaFrameSession()
{
    // The weak pointers are cleared only later, in the QObject destructor, so the revisions moved
    // on here are what turns away a load that resumes during the cancelling.
    stop();
}

void MediaFrameSession::changed(Change change)
{
    if (onChange)
        onChange(change);
}

void MediaFrameSession::show(std::shared_ptr<FileReadSource> source, std::string type)
{
    // Must come first: it moves the revision on, and the new load below is started under the new
    // number.
    stop();
    m_source = std::move(source);
    m_type = std::move(type);
    m_storyboard.emplace();
    spawn(storyboard(this, &m_reader, m_source, m_type, m_revision, m_storyboard->token()), "MediaFrameSession.show");
}

QCoro::Task<void> MediaFrameSession::storyboard(QPointer<MediaFrameSession> self, MediaAnalysisReader* reader,
                                                std::shared_ptr<FileReadSource> source, std::string type,
                                                std::int64_t revision, CancelToken token)
{
    std::optional<MediaFrames> frames;
    try {
        frames = co_await reader->frames(std::move(source), std::move(type), std::nullopt, token);
    } catch (...) {
        frames.reset();
    }
    // Cancellation also ends in the catch above, so it is sorted out here, before an absent result
    // is taken for a failure.
    if (!self || token.isCancelled() || self->m_revision != revision)
        co_return;
    self->m_storyboard.reset();
    self->m_failed = !frames;
    self->m_frames = std::move(frames);
    self->changed(Change::storyboard);
}

void MediaFrameSession::inspect(std::optional<double> time)
{
    ++m_hoverRevision;
    // The old request is set aside and cancelled only after the new state is in place, so code run
    // by the cancelling finds the new hover revision.
    std::optional<CancelSource> previous = std::exchange(m_hover, std::nullopt);
    m_hovered.reset();
    // Both ends count: with a duration of 10, the times 0 and 10 are asked for and 10.5 is not.
    if (time && std::isfinite(*time) && m_source && m_frames && *time >= 0 && *time <= m_frames->duration) {
        m_hover.emplace();
        spawn(hover(this, &m_reader, m_source, m_type, *time, m_revision, m_hoverRevision, m_hover->token()),
              "MediaFrameSession.inspect");
    }
    if (previous)
        previous->cancel();
    changed(Change::hover);
}

QCoro::Task<void> MediaFrameSession::hover(QPointer<MediaFrameSession> self, MediaAnalysisReader* reader,
                                           std::shared_ptr<FileReadSource> source, std::string type, double time,
                                           std::int64_t revision, std::int64_t hoverRevision, CancelToken token)
{
    // Sweeping the pointer asks nothing: only where it rests.
    co_await QCoro::sleepFor(hoverPause);
    std::optional<MediaFrames> frames;
    // With moves at 0 and 100 ms, the first request wakes at 150 ms already cancelled and asks
    // nothing; the second asks at 250 ms.
    if (!token.isCancelled() && self) {
        try {
            frames = co_await reader->frames(std::move(source), std::move(type), time, token);
        } catch (...) {
            frames.reset();
        }
    }
    const bool current = self && self->m_revision == revision && self->m_hoverRevision == hoverRevision;
    // A failed hover frame is silent: the request is cleared if it is still the current one, but
    // no change is announced and `m_failed` stays as it was.
    if (!frames || token.isCancelled()) {
        if (current)
            self->m_hover.reset();
        co_return;
    }
    if (!current)
        co_return;
    self->m_hover.reset();
    // An answer without frames still announces the change, with nothing hovered.
    if (frames->frames.empty())
        self->m_hovered.reset();
    else
        self->m_hovered = frames->frames.front();
    self->changed(Change::hover);
}

void MediaFrameSession::stop()
{
    // Revisions and state change before any cancelling, so a load resumed by it already counts as
    // outdated.
    ++m_revision;
    ++m_hoverRevision;
    std::optional<CancelSource> storyboard = std::exchange(m_storyboard, std::nullopt);
    std::optional<CancelSource> hover = std::exchange(m_hover, std::nullopt);
    m_source.reset();
    m_frames.reset();
    m_hovered.reset();
    m_failed = false;
    if (storyboard)
        storyboard->cancel();
    if (hover)
        hover->cancel();
}

} // namespace vf
