#pragma once

#include "MediaProtocol/MediaProtocol.h"
#include "Platform/Cancel.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vf {

class FileReadSource;
class MediaAnalysisReader;

// The waveform of the shown sound: analysed by itself for sounds up to ten minutes, on request
// for longer ones, and cancellable. Main thread only.
class AudioWaveformSession final : public QObject {
    Q_OBJECT
public:
    explicit AudioWaveformSession(MediaAnalysisReader& reader, QObject* parent = nullptr);
    ~AudioWaveformSession() override;

    // Forgets everything, then analyses when the duration is at most the automatic limit, else
    // only reports the change.
    void prepare(std::shared_ptr<FileReadSource> source, std::string type, double duration);
    // Starts an analysis of the prepared file unless one runs.
    void analyze();
    // Cancels a running analysis and keeps the file, so it can start again.
    void cancel();
    // Cancels and forgets everything; calls no callback.
    void stop();

    bool task() const noexcept { return m_task.has_value(); }
    const std::optional<AudioWaveform>& waveform() const noexcept { return m_waveform; }
    bool failed() const noexcept { return m_failed; }

    std::function<void()> onChange;

private:
    static QCoro::Task<void> analysis(QPointer<AudioWaveformSession> self, MediaAnalysisReader* reader,
                                      std::shared_ptr<FileReadSource> source, std::string type, std::int64_t revision,
                                      CancelToken token);
    void changed();

    MediaAnalysisReader& m_reader;
    std::shared_ptr<FileReadSource> m_source;
    std::string m_type;
    std::int64_t m_revision = 0;
    std::optional<CancelSource> m_task;
    std::optional<AudioWaveform> m_waveform;
    bool m_failed = false;
};

} // namespace vf
