/*
 * Runs at most one waveform analysis that counts for the current file and reports state changes
 * through onChange. prepare() sets the file and may start analyze(), which spawns the analysis()
 * coroutine; its result is stored only if nothing replaced or cancelled it meanwhile. m_revision
 * goes up with every start, cancel and stop, which makes older coroutines recognizable.
 */
#include "Previews/AudioWaveformSession.h"

#include "Files/FileReadSource.h"
#include "Platform/Spawn.h"
#include "Previews/MediaAnalysisReader.h"

#include <cmath>

namespace vf {

AudioWaveformSession::AudioWaveformSession(MediaAnalysisReader& reader, QObject* parent)
    : QObject(parent)
    , m_reader(reader)
{
}

AudioWaveformSession::~AudioWaveformSession()
{
    stop();
}

void AudioWaveformSession::changed()
{
    if (onChange)
        onChange();
}

void AudioWaveformSession::prepare(std::shared_ptr<FileReadSource> source, std::string type, double duration)
{
    stop();
    m_source = std::move(source);
    m_type = std::move(type);
    // An unknown duration, such as NaN or 0, also waits for an explicit analyze().
    if (std::isfinite(duration) && duration > 0 && duration <= AudioWaveform::automaticDurationLimit)
        analyze();
    else
        changed();
}

void AudioWaveformSession::analyze()
{
    if (m_task || !m_source)
        return;
    ++m_revision;
    m_failed = false;
    m_task.emplace();
    // The coroutine may outlive this session, so it gets a guarded pointer and its own share of
    // the source.
    spawn(analysis(this, &m_reader, m_source, m_type, m_revision, m_task->token()), "AudioWaveformSession.analyze");
    changed();
}

QCoro::Task<void> AudioWaveformSession::analysis(QPointer<AudioWaveformSession> self, MediaAnalysisReader* reader,
                                                 std::shared_ptr<FileReadSource> source, std::string type,
                                                 std::int64_t revision, CancelToken token)
{
    std::optional<AudioWaveform> waveform;
    try {
        waveform = co_await reader->waveform(std::move(source), std::move(type), token);
    } catch (...) {
        waveform.reset();
    }
    // self is tested first because the session may have been deleted during the wait.
    if (!self || token.isCancelled() || self->m_revision != revision)
        co_return;
    self->m_task.reset();
    self->m_failed = !waveform;
    self->m_waveform = std::move(waveform);
    self->changed();
}

void AudioWaveformSession::cancel()
{
    ++m_revision;
    // m_task is emptied before the cancel, so task() is already false when cancellation takes
    // effect.
    if (std::optional<CancelSource> task = std::exchange(m_task, std::nullopt))
        task->cancel();
    changed();
}

void AudioWaveformSession::stop()
{
    ++m_revision;
    std::optional<CancelSource> task = std::exchange(m_task, std::nullopt);
    m_source.reset();
    m_waveform.reset();
    m_failed = false;
    if (task)
        task->cancel();
}

} // namespace vf
