#pragma once

#include "Media/MediaNavigation.h"
#include "MediaProtocol/MediaProtocol.h"
#include "Model/ContentType.h"
#include "Previews/MediaFrameSession.h"
#include "Platform/URL.h"
#include "PreviewsView/PreviewView.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class QAudioOutput;
class QComboBox;
class QFile;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QToolButton;
class QWidget;

namespace vf {

class AudioWaveformSession;
class AudioWaveformView;
class MediaAnalysisReader;
class MediaScrubber;
class MediaStoryboardView;
class MediaTimelineView;
class PreviewSpinner;
class VideoPlayerView;
struct MediaDetails;

// The preview of a sound or film: the facts of the file, checked before anything plays, then
// the file itself played from the descriptor that was checked, under its own transport bar (play,
// position, mute) with a chapter menu; a film gets a storyboard with the frame under the pointer,
// a sound its waveform, both from the confined media worker. It plays only while it is shown in a
// window; hiding it stops playback and releases the player. Main thread only.
class MediaPreviewView final : public PreviewView {
    Q_OBJECT
public:
    enum class Kind { video, audio };

    // Longest duration the view accepts, in seconds.
    static constexpr double durationLimit = MediaFrames::durationLimit;
    // How often the shown position follows playback.
    static constexpr std::chrono::milliseconds playheadInterval{250};
    static constexpr QSize hoverSize{192, 108};

    MediaPreviewView(URL url, ContentType type, Kind kind, MediaAnalysisReader& reader, QWidget* parent = nullptr);
    ~MediaPreviewView() override;

    // "h:mm:ss" of the whole seconds; empty for a time that is not finite, negative or above the
    // limit.
    static QString time(double seconds);
    // The time in milliseconds handed to the player, when the duration and the time are usable.
    static std::optional<qint64> seekTime(double seconds, double duration);

    void stop() override;
    void togglePlay();
    void toggleMute();
    // Moves playback to a time in seconds; ignored outside the media.
    void seek(double seconds);

    Kind kind() const noexcept { return m_kind; }
    bool isActive() const noexcept { return m_active; }
    double duration() const noexcept { return m_duration; }
    double playhead() const noexcept { return m_playhead; }
    const MediaNavigation& navigation() const noexcept { return m_navigation; }

    VideoPlayerView* playerView() const noexcept { return m_playerView; }
    QWidget* transportBar() const noexcept { return m_transportBar; }
    QToolButton* playButton() const noexcept { return m_playButton; }
    QToolButton* muteButton() const noexcept { return m_muteButton; }
    MediaScrubber* scrubber() const noexcept { return m_scrubber; }
    QComboBox* chapters() const noexcept { return m_chapters; }
    QMediaPlayer* player() const noexcept { return m_player; }
    // What the player said when it last failed, for a failure's report.
    const QString& playerError() const noexcept { return m_playerError; }
    MediaStoryboardView* storyboardView() const noexcept { return m_storyboardView; }
    QLabel* hoverImage() const noexcept { return m_hoverImage; }
    AudioWaveformView* waveformView() const noexcept { return m_waveformView; }
    QPushButton* analyzeButton() const noexcept { return m_analyzeButton; }
    PreviewSpinner* waveformProgress() const noexcept { return m_waveformProgress; }
    MediaFrameSession& frameSession() const noexcept { return *m_frameSession; }
    AudioWaveformSession& waveformSession() const noexcept { return *m_waveformSession; }
    bool isSeeking() const noexcept { return m_isSeeking; }
    std::optional<double> pendingSeekTime() const noexcept { return m_pendingSeekTime; }
    // Starts the waveform analysis, or cancels the running one.
    void analyzeWaveform();
    // The symbol names the two buttons show now.
    const QString& playSymbol() const noexcept { return m_playSymbol; }
    const QString& muteSymbol() const noexcept { return m_muteSymbol; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Loaded;

    void startLoad();
    void showLoaded(const std::shared_ptr<Loaded>& loaded);
    void chooseChapter(int index);
    void rebuildChapters();
    bool isPlaying() const;
    void updateTransportControls();
    void updatePlayhead(double seconds);
    void updateFooter();
    void followPlayback();
    void pauseForSeek();
    void finishScrubbing();
    void bindTimeline(MediaTimelineView* strip);
    bool stripTracking() const;
    bool stripDragging() const;
    bool playerReady() const;
    void performPendingSeek();
    void seekCompleted(qint64 revision);
    void resumeIfSettled();
    void updateFrames(MediaFrameSession::Change change);
    void updateWaveform();
    void placeHoverImage();
    void releasePlayer();
    static void setSymbol(QToolButton* button, const QString& symbol, const QString& text);

    URL m_url;
    ContentType m_type;
    Kind m_kind;
    MediaAnalysisReader& m_reader;
    VideoPlayerView* m_playerView;
    QComboBox* m_chapters;
    QWidget* m_transportBar;
    QToolButton* m_playButton;
    MediaScrubber* m_scrubber;
    QToolButton* m_muteButton;
    MediaStoryboardView* m_storyboardView;
    QLabel* m_hoverImage;
    MediaFrameSession* m_frameSession;
    AudioWaveformSession* m_waveformSession;
    AudioWaveformView* m_waveformView = nullptr;
    QPushButton* m_analyzeButton = nullptr;
    PreviewSpinner* m_waveformProgress = nullptr;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audioOutput = nullptr;   // none while the system has no sound device
    bool m_noSoundDevice = false;
    QString m_playerError;
    QFile* m_device = nullptr;
    QTimer m_playheadTimer;
    QString m_playSymbol;
    QString m_muteSymbol;
    double m_duration = 0;
    double m_playhead = 0;
    MediaNavigation m_navigation;
    bool m_active = false;
    bool m_resumeAfterSeek = false;
    bool m_isSeeking = false;
    std::optional<double> m_pendingSeekTime;
    bool m_lastSeekWasCoarse = false;
    qint64 m_revision = 0;
};

} // namespace vf
