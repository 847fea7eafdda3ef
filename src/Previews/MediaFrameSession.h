#pragma once

#include "MediaProtocol/MediaProtocol.h"
#include "Platform/Cancel.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vf {

class FileReadSource;
class MediaAnalysisReader;

// The storyboard of the shown film and the frame under the pointer, asked of the media reader.
// Every show and stop moves the revision on, every inspection the hover revision, and answers
// for an older one are dropped. Main thread only.
class MediaFrameSession final : public QObject {
    Q_OBJECT
public:
    enum class Change { storyboard, hover };
    // A hover frame is asked for only where the pointer rests this long.
    static constexpr std::chrono::milliseconds hoverPause{150};

    explicit MediaFrameSession(MediaAnalysisReader& reader, QObject* parent = nullptr);
    ~MediaFrameSession() override;

    // Forgets everything and asks for the storyboard; calls no callback by itself.
    void show(std::shared_ptr<FileReadSource> source, std::string type);
    // Clears the hovered frame at once and, for a time within a storyboard that has arrived, asks
    // for the frame there after the pause.
    void inspect(std::optional<double> time);
    // Cancels both requests and forgets everything; calls no callback.
    void stop();

    bool task() const noexcept { return m_storyboard.has_value(); }
    bool hoverTask() const noexcept { return m_hover.has_value(); }
    const std::optional<MediaFrames>& frames() const noexcept { return m_frames; }
    const std::optional<MediaFrame>& hovered() const noexcept { return m_hovered; }
    bool failed() const noexcept { return m_failed; }

    std::function<void(Change)> onChange;

private:
    static QCoro::Task<void> storyboard(QPointer<MediaFrameSession> self, MediaAnalysisReader* reader,
                                        std::shared_ptr<FileReadSource> source, std::string type, std::int64_t revision,
                                        CancelToken token);
    static QCoro::Task<void> hover(QPointer<MediaFrameSession> self, MediaAnalysisReader* reader,
                                   std::shared_ptr<FileReadSource> source, std::string type, double time,
                                   std::int64_t revision, std::int64_t hoverRevision, CancelToken token);
    void changed(Change change);

    MediaAnalysisReader& m_reader;
    std::int64_t m_revision = 0;
    std::shared_ptr<FileReadSource> m_source;
    std::string m_type;
    std::optional<CancelSource> m_storyboard;
    std::optional<CancelSource> m_hover;
    std::int64_t m_hoverRevision = 0;
    std::optional<MediaFrames> m_frames;
    std::optional<MediaFrame> m_hovered;
    bool m_failed = false;
};

} // namespace vf
