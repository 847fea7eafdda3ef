/*
 * Plays a sound or a film and keeps the scrubber, the storyboard and the waveform on one playhead.
 * Showing the view starts a load that opens the file and reads its details; showLoaded then builds
 * the player on that same descriptor and starts the frame or waveform session. Seeks run one at a
 * time: seek stores a target, performPendingSeek hands it to the player, and seekCompleted sends
 * the next one or resumes playback. Hiding the view or a player error ends in stop, which raises
 * m_revision so that callbacks made for the earlier player return early. Times are seconds in this
 * class and milliseconds at the player.
 */
#include "PreviewsView/MediaPreviewView.h"

#include "Files/FileReadSource.h"
#include "Icons/Symbols.h"
#include "Media/MediaContainer.h"
#include "Media/MediaDetails.h"
#include "Model/MediaTypeIdentifier.h"
#include "Previews/AudioWaveformSession.h"
#include "Previews/MediaFrameSession.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/MediaTimelineView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewSpinner.h"
#include "PreviewsView/VideoPlayerView.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QMediaPlayer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoSink>

#include <cmath>

#include <fcntl.h>

namespace vf {

// What the load hands to showLoaded. The sessions go on using source for their own reads, while
// the descriptor in handle is given up to the player.
struct MediaPreviewView::Loaded {
    std::shared_ptr<FileReadSource> source;
    // The checked descriptor; the player reads this very file, never the name again.
    std::shared_ptr<FileDescriptor> handle;
    MediaDetails details;
};

MediaPreviewView::MediaPreviewView(URL url, ContentType type, Kind kind, MediaAnalysisReader& reader, QWidget* parent)
    : PreviewView(parent)
    , m_url(std::move(url))
    , m_type(type)
    , m_kind(kind)
    , m_reader(reader)
    , m_playerView(new VideoPlayerView(contentView()))
    , m_chapters(new QComboBox(contentView()))
    , m_transportBar(new QWidget(contentView()))
    , m_playButton(new QToolButton(m_transportBar))
    , m_scrubber(new MediaScrubber(m_transportBar))
    , m_muteButton(new QToolButton(m_transportBar))
    , m_storyboardView(new MediaStoryboardView(contentView()))
    , m_hoverImage(new QLabel(contentView()))
    , m_frameSession(new MediaFrameSession(reader, this))
    , m_waveformSession(new AudioWaveformSession(reader, this))
{
    // The callbacks below are plain functions, which Qt does not disconnect when the view goes
    // away, so each one tests this pointer before using the view.
    QPointer<MediaPreviewView> self(this);
    m_playerView->onTogglePlay = [self] {
        if (self)
            self->togglePlay();
    };
    m_playerView->setVisible(m_kind == Kind::video);

    for (QToolButton* button : {m_playButton, m_muteButton}) {
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFixedSize(22, 22);
        button->setIconSize(QSize(14, 14));
    }
    connect(m_playButton, &QToolButton::clicked, this, &MediaPreviewView::togglePlay);
    connect(m_muteButton, &QToolButton::clicked, this, &MediaPreviewView::toggleMute);
    m_scrubber->setEnabled(false);
    m_scrubber->setFixedHeight(MediaScrubber::barHeight);
    bindTimeline(m_scrubber);
    auto* transport = new QHBoxLayout(m_transportBar);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(6);
    transport->addWidget(m_playButton, 0, Qt::AlignVCenter);
    transport->addWidget(m_scrubber, 1, Qt::AlignVCenter);
    transport->addWidget(m_muteButton, 0, Qt::AlignVCenter);
    m_transportBar->setFixedHeight(24);
    m_transportBar->hide();
    updateTransportControls();

    m_chapters->hide();
    m_chapters->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated reports the user's choice, so filling the box in rebuildChapters does not cause a
    // seek.
    connect(m_chapters, &QComboBox::activated, this, &MediaPreviewView::chooseChapter);

    m_storyboardView->hide();
    m_storyboardView->setFixedHeight(0);
    m_storyboardView->onInspect = [self](std::optional<double> time) {
        if (self)
            self->m_frameSession->inspect(time);
    };
    bindTimeline(m_storyboardView);
    m_frameSession->onChange = [self](MediaFrameSession::Change change) {
        if (self)
            self->updateFrames(change);
    };
    m_hoverImage->hide();
    m_hoverImage->setFixedSize(hoverSize);
    m_hoverImage->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(m_chapters, 0, Qt::AlignLeft);
    layout->addWidget(m_playerView, 1);
    // Only a sound gets the waveform widgets, which is why code shared by both kinds tests
    // m_waveformView before using it.
    if (m_kind == Kind::audio) {
        m_waveformView = new AudioWaveformView(contentView());
        m_analyzeButton = new QPushButton(tr("Analyze waveform"), m_waveformView);
        m_waveformProgress = new PreviewSpinner(m_waveformView);
        m_analyzeButton->hide();
        m_waveformProgress->hide();
        connect(m_analyzeButton, &QPushButton::clicked, this, &MediaPreviewView::analyzeWaveform);
        auto* centre = new QHBoxLayout(m_waveformView);
        centre->setSpacing(8);
        centre->addStretch(1);
        centre->addWidget(m_waveformProgress, 0, Qt::AlignVCenter);
        centre->addWidget(m_analyzeButton, 0, Qt::AlignVCenter);
        centre->addStretch(1);
        m_waveformView->hide();
        bindTimeline(m_waveformView);
        m_waveformSession->onChange = [self] {
            if (self)
                self->updateWaveform();
        };
        layout->addWidget(m_waveformView, 1);
    }
    layout->addWidget(m_storyboardView);
    layout->addWidget(m_transportBar);
    // The image is not part of the layout: it floats over the other widgets at the place
    // placeHoverImage gives it. Raising it here keeps it above the waveform view, which was
    // created later.
    m_hoverImage->raise();

    m_playheadTimer.setInterval(playheadInterval);
    connect(&m_playheadTimer, &QTimer::timeout, this, &MediaPreviewView::followPlayback);
}

MediaPreviewView::~MediaPreviewView()
{
    releasePlayer();
}

// Hours, minutes and seconds with the fraction cut off: 3725.9 becomes 3725, which gives 1, 2 and
// 5, shown as 1:02:05. The range test comes before the cast, and a value that fails it gives an
// empty string.
QString MediaPreviewView::time(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > durationLimit)
        return {};
    const auto whole = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

// Rounds to the player's whole milliseconds, so 12.3456 becomes 12346. The exact end is a valid
// target; a time outside the media gives nothing instead of being clamped.
std::optional<qint64> MediaPreviewView::seekTime(double seconds, double duration)
{
    if (!MediaTimelineView::isUsableDuration(duration) || !std::isfinite(seconds) || seconds < 0 || seconds > duration)
        return std::nullopt;
    return static_cast<qint64>(std::llround(seconds * 1000));
}

void MediaPreviewView::showEvent(QShowEvent* event)
{
    PreviewView::showEvent(event);
    // m_active keeps a repeated show event from starting a second load. Hiding clears it through
    // stop, so the next showing loads the file afresh and begins at 0.
    if (!m_active && window() && isVisible()) {
        m_active = true;
        startLoad();
    }
}

void MediaPreviewView::hideEvent(QHideEvent* event)
{
    PreviewView::hideEvent(event);
    stop();
}

void MediaPreviewView::startLoad()
{
    QPointer<MediaPreviewView> self(this);
    load<std::shared_ptr<Loaded>>(
        [url = m_url](CancelToken token) {
            auto loaded = std::make_shared<Loaded>();
            try {
                loaded->source = std::make_shared<FileReadSource>(url);
            } catch (...) {
                throw PreviewError::unsupported();
            }
            // Failures of the checked file itself (changed, swapped, unreadable) are described.
            loaded->handle = std::make_shared<FileDescriptor>(loaded->source->open());
            // The container reads through a duplicate, so handle itself remains for the player.
            // The close-on-exec flag keeps the duplicate from passing to programs this process
            // starts.
            const int copy = ::fcntl(loaded->handle->get(), F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                throw PreviewError::unsupported();
            if (const auto asset = MediaContainer::fromDescriptor(copy, token))
                loaded->details = MediaDetails::readAudiovisual(*asset, token);
            // Comes after the details have been read, so the check also covers the time that
            // reading took.
            loaded->source->verify(*loaded->handle);
            // A duplicated descriptor shares its file offset with the original, so the container's
            // reading may have moved this one too. The player has to start at byte 0.
            if (::lseek(loaded->handle->get(), 0, SEEK_SET) != 0)
                throw PreviewError::unsupported();
            // Without a usable duration the strips and seekTime have no range to work in, so the
            // load fails here and no player is built.
            const std::optional<double> duration = loaded->details.basic.duration;
            if (!duration || !MediaTimelineView::isUsableDuration(*duration))
                throw PreviewError::unsupported();
            return loaded;
        },
        nullptr,
        [self](std::shared_ptr<Loaded> loaded) {
            if (self)
                self->showLoaded(loaded);
        });
}

void MediaPreviewView::showLoaded(const std::shared_ptr<Loaded>& loaded)
{
    const std::optional<double> duration = loaded->details.basic.duration;
    // The view may have been hidden while the load was finishing; no player is made then, and the
    // descriptor goes with loaded.
    if (!m_active || !window() || !duration || !MediaTimelineView::isUsableDuration(*duration))
        return;
    releasePlayer();
    m_duration = *duration;
    m_playhead = 0;
    m_resumeAfterSeek = false;
    m_isSeeking = false;
    m_pendingSeekTime.reset();

    // Made only now, after the file's facts were read and checked: decoding happens in this
    // process.
    m_device = new QFile(this);
    // From here on loaded no longer owns the descriptor. A successful open passes it to m_device,
    // which closes it; after a failed open it is closed by hand below. It also means a Loaded can
    // be shown just once.
    const int handle = loaded->handle->release();
    if (!m_device->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        stop();
        showMessage(QStringLiteral("play.slash"), tr("This media couldn’t be played."));
        return;
    }
    m_player = new QMediaPlayer(this);
    // Without a sound device an audio output never gets ready and holds a film's whole pipeline:
    // the film then plays muted instead, and the mute button says why. A sound keeps its output.
    m_noSoundDevice = m_kind == Kind::video && QMediaDevices::audioOutputs().isEmpty();
    if (!m_noSoundDevice) {
        m_audioOutput = new QAudioOutput(this);
        m_player->setAudioOutput(m_audioOutput);
    }
    if (m_kind == Kind::video)
        m_player->setVideoOutput(m_playerView->videoSink());
    // Captured by value in the handlers below. stop raises m_revision, so a signal from a player
    // that has since been released no longer matches.
    const qint64 revision = m_revision;
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this, revision] {
        // A broken file is reported more than once, and the player may still claim to play.
        if (!m_active || revision != m_revision)
            return;
        if (m_player)
            m_playerError = m_player->errorString();
        // Releases the player, which is why the error text is copied before this call.
        stop();
        showMessage(QStringLiteral("play.slash"), tr("This media couldn’t be played."));
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPreviewView::updateTransportControls);
    if (m_audioOutput)
        connect(m_audioOutput, &QAudioOutput::mutedChanged, this, &MediaPreviewView::updateTransportControls);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this, revision](QMediaPlayer::MediaStatus status) {
        if (!m_active || revision != m_revision)
            return;
        // A seek requested before the media was ready has been waiting in m_pendingSeekTime, and
        // this is where it gets sent.
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            performPendingSeek();
        // While a strip is being tracked the user decides the position, so reaching the end is
        // ignored. Otherwise the playhead is set to the full duration, because followPlayback
        // stops updating once the player no longer plays and could leave it just short.
        if (status != QMediaPlayer::EndOfMedia || stripTracking())
            return;
        m_resumeAfterSeek = false;
        updatePlayhead(m_duration);
        updateTransportControls();
    });
    // The name is only a hint of the format; what plays is the device.
    m_player->setSourceDevice(m_device, QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(m_url.path()))));

    m_playerView->setVisible(m_kind == Kind::video);
    // m_duration was set above and the strips take their range from it, so this has to precede any
    // movement of the playhead.
    m_scrubber->setDuration(m_duration);
    m_scrubber->setPlayhead(0);
    m_scrubber->setEnabled(true);
    m_transportBar->show();
    updateTransportControls();
    m_navigation = loaded->details.navigation;
    rebuildChapters();
    m_playheadTimer.start();
    const std::string identifier = mediaTypeIdentifier(m_type, m_kind == Kind::audio);
    if (m_kind == Kind::audio) {
        m_waveformView->show();
        m_waveformSession->prepare(loaded->source, identifier, m_duration);
    } else {
        m_frameSession->show(loaded->source, identifier);
    }
    updateFooter();
}

// A pause made for a seek still counts as playing, so the button keeps its pause symbol while the
// user scrubs.
bool MediaPreviewView::isPlaying() const
{
    return m_resumeAfterSeek || (m_player && m_player->playbackState() == QMediaPlayer::PlayingState);
}

void MediaPreviewView::setSymbol(QToolButton* button, const QString& symbol, const QString& text)
{
    // The symbol is requested in device pixels to stay sharp on scaled screens. If there is no
    // image the earlier icon stays, but the tooltip and accessible name still change.
    if (const std::optional<QImage> image = Symbols::image(symbol, button->iconSize() * button->devicePixelRatio()))
        button->setIcon(QIcon(QPixmap::fromImage(*image)));
    button->setToolTip(text);
    button->setAccessibleName(text);
}

void MediaPreviewView::updateTransportControls()
{
    const QString play = isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    if (play != m_playSymbol) {
        m_playSymbol = play;
        setSymbol(m_playButton, play, isPlaying() ? tr("Pause") : tr("Play", "Media preview: start playback"));
    }
    const bool silent = m_player && m_noSoundDevice;
    const bool muted = silent || (m_audioOutput && m_audioOutput->isMuted());
    const QString mute = muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
    const QString text = silent ? tr("Muted: no sound device", "Media preview: plays without sound, the system has no sound output")
                         : muted ? tr("Unmute", "Media preview: unmute audio")
                                 : tr("Mute", "Media preview: mute audio");
    // The text is compared as well as the symbol, because a missing sound device and an ordinary
    // mute share one symbol but need different texts.
    if (mute != m_muteSymbol || text != m_muteButton->toolTip()) {
        m_muteSymbol = mute;
        setSymbol(m_muteButton, mute, text);
    }
    m_muteButton->setEnabled(!silent);
}

void MediaPreviewView::togglePlay()
{
    if (!m_active || !m_player || m_duration <= 0)
        return;
    if (isPlaying()) {
        m_resumeAfterSeek = false;
        m_player->pause();
    } else {
        // Play at the end starts over: with a duration of 10, a playhead at 9.97 goes back to 0.
        // The seek leaves either a seek in flight or a waiting target, so the branch below delays
        // playback until it has settled.
        if (m_playhead >= m_duration - 0.05)
            seek(0);
        if (m_isSeeking || m_pendingSeekTime) {
            // Playback starts once the position has settled.
            m_resumeAfterSeek = true;
            performPendingSeek();
        } else {
            m_player->play();
        }
    }
    updateTransportControls();
}

void MediaPreviewView::toggleMute()
{
    if (!m_active || !m_audioOutput)
        return;
    m_audioOutput->setMuted(!m_audioOutput->isMuted());
    updateTransportControls();
}

// Gives a strip the same three steps as the others: tracking pauses playback, seeking moves the
// playhead, and the end of tracking settles the position and resumes.
void MediaPreviewView::bindTimeline(MediaTimelineView* strip)
{
    QPointer<MediaPreviewView> self(this);
    strip->onBeginTracking = [self] {
        if (self)
            self->pauseForSeek();
    };
    strip->onSeek = [self](double seconds) {
        if (self)
            self->seek(seconds);
    };
    strip->onEndTracking = [self] {
        if (self)
            self->finishScrubbing();
    };
}

bool MediaPreviewView::stripTracking() const
{
    return m_scrubber->isTracking() || m_storyboardView->isTracking() || (m_waveformView && m_waveformView->isTracking());
}

bool MediaPreviewView::stripDragging() const
{
    return m_scrubber->isDragging() || m_storyboardView->isDragging() || (m_waveformView && m_waveformView->isDragging());
}

// Before one of these states a target is not sent; it stays pending until the status handler in
// showLoaded tries again.
bool MediaPreviewView::playerReady() const
{
    if (!m_player)
        return false;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
        || status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
}

void MediaPreviewView::seek(double seconds)
{
    const std::optional<qint64> target = seekTime(seconds, m_duration);
    if (!m_active || !m_player || !target)
        return;
    pauseForSeek();
    // The strips and footer move at once, ahead of the player. The value goes through the rounded
    // milliseconds, so 12.3456 is shown and sought as 12.346.
    updatePlayhead(*target / 1000.0);
    // Only the newest target waits; those it replaces are never sought.
    m_pendingSeekTime = *target / 1000.0;
    performPendingSeek();
}

// One seek at a time: a target that arrives meanwhile waits for the one in flight.
void MediaPreviewView::performPendingSeek()
{
    if (!m_active || m_isSeeking || !playerReady() || !m_pendingSeekTime)
        return;
    // Emptied before the player is called, so a target that arrives during the call is kept as the
    // next one.
    const double target = *std::exchange(m_pendingSeekTime, std::nullopt);
    m_isSeeking = true;
    // The player has one precision; a seek while dragging is remembered as coarse so that the
    // release asks for the exact place once more.
    m_lastSeekWasCoarse = stripDragging();
    m_player->setPosition(static_cast<qint64>(std::llround(target * 1000)));
    // The seek counts as done on a later turn of the event loop, without waiting for word from the
    // player. Targets that arrive before then replace one another. The revision goes along so that
    // a stop in between cancels the effect.
    QTimer::singleShot(0, this, [this, revision = m_revision] { seekCompleted(revision); });
}

void MediaPreviewView::seekCompleted(qint64 revision)
{
    if (revision != m_revision || !m_active)
        return;
    // A waiting target goes first. Failing that, a coarse seek whose strip has been released is
    // repeated at the playhead; with no drag under way it is no longer marked coarse, so it is not
    // repeated again. Otherwise the position has settled and playback may resume.
    m_isSeeking = false;
    if (m_pendingSeekTime) {
        performPendingSeek();
    } else if (m_lastSeekWasCoarse && !stripTracking()) {
        m_pendingSeekTime = m_playhead;
        performPendingSeek();
    } else {
        resumeIfSettled();
    }
}

void MediaPreviewView::resumeIfSettled()
{
    if (stripTracking() || !m_resumeAfterSeek)
        return;
    // Cleared before play, so isPlaying again follows the player's real state. With the playhead
    // at the very end the player stays paused, and the update below brings back the play symbol.
    m_resumeAfterSeek = false;
    if (m_playhead < m_duration)
        m_player->play();
    updateTransportControls();
}

// Playback that runs pauses while the position moves and resumes once it has settled.
void MediaPreviewView::pauseForSeek()
{
    if (m_active && m_player && m_player->playbackState() == QMediaPlayer::PlayingState) {
        // Set before pause, because the state change runs updateTransportControls; with the flag
        // still false the button would briefly show the play symbol.
        m_resumeAfterSeek = true;
        m_player->pause();
    }
}

// After a coarse seek the playhead is sought once more for the exact place. If a seek is still in
// flight, performPendingSeek returns at once and seekCompleted picks up the waiting target, so
// playback resumes from there and not here.
void MediaPreviewView::finishScrubbing()
{
    if (!m_active || !m_player)
        return;
    if (m_lastSeekWasCoarse && !m_pendingSeekTime)
        m_pendingSeekTime = m_playhead;
    if (m_pendingSeekTime) {
        performPendingSeek();
        return;
    }
    if (!m_isSeeking)
        resumeIfSettled();
}

void MediaPreviewView::followPlayback()
{
    // While a seek is open or a strip is tracked, the player's position may still be the old one,
    // and following it would pull the playhead back.
    if (!m_active || !m_player || stripTracking() || m_isSeeking || m_pendingSeekTime || m_resumeAfterSeek
        || m_player->playbackState() != QMediaPlayer::PlayingState)
        return;
    updatePlayhead(m_player->position() / 1000.0);
}

void MediaPreviewView::updatePlayhead(double seconds)
{
    if (!std::isfinite(seconds) || !MediaTimelineView::isUsableDuration(m_duration))
        return;
    // Kept for the footer test below. From 0 to 0.3 the whole second stays 0, yet the footer
    // changes from the total alone to elapsed and total, hence the extra comparison with 0.
    const double before = m_playhead;
    m_playhead = std::clamp(seconds, 0.0, m_duration);
    m_scrubber->setPlayhead(m_playhead);
    m_storyboardView->setPlayhead(m_playhead);
    if (m_waveformView)
        m_waveformView->setPlayhead(m_playhead);
    // The footer changes with the whole second only.
    if (std::floor(before) != std::floor(m_playhead) || (before == 0) != (m_playhead == 0))
        updateFooter();
}

void MediaPreviewView::rebuildChapters()
{
    m_chapters->clear();
    if (m_navigation.chapters) {
        for (const MediaChapter& chapter : *m_navigation.chapters)
            m_chapters->addItem(time(chapter.start) + QStringLiteral(" · ") + chapter.title);
    }
    m_chapters->setVisible(m_chapters->count() > 0);
}

void MediaPreviewView::chooseChapter(int index)
{
    // The box is filled in chapter order, so its index is also the index into the chapter list.
    if (m_navigation.chapters && index >= 0 && static_cast<std::size_t>(index) < m_navigation.chapters->size())
        seek((*m_navigation.chapters)[static_cast<std::size_t>(index)].start);
}

void MediaPreviewView::updateFooter()
{
    if (!m_active)
        return;
    // At 65 of 3725 seconds this reads 0:01:05 / 1:02:05; at 0 the total stands alone. In a film
    // the time of a hovered frame replaces both.
    QString first = m_playhead > 0 ? time(m_playhead) + QStringLiteral(" / ") + time(m_duration) : time(m_duration);
    QString note;
    if (m_kind == Kind::audio) {
        const std::optional<AudioWaveform>& waveform = m_waveformSession->waveform();
        // The order sets the priority: a waveform that exists, even a partial one, is described
        // before a running or failed analysis.
        if (waveform && waveform->isComplete())
            note = tr("Click waveform to seek");
        else if (waveform)
            note = tr("Waveform covers first %1",
                      "Audio preview: only the beginning of a recording has been analyzed; inserted text is a duration")
                       .arg(time(waveform->covered));
        else if (m_waveformSession->task())
            note = tr("Analyzing waveform…");
        else if (m_waveformSession->failed())
            note = tr("Waveform unavailable");
        else
            note = tr("Analyze waveform");
    } else {
        if (m_frameSession->failed())
            note = tr("Storyboard unavailable");
        else if (m_frameSession->frames())
            note = tr("Hover to inspect · Click to seek");
        else
            note = tr("Loading storyboard…");
        if (const std::optional<MediaFrame>& hovered = m_frameSession->hovered())
            first = time(hovered->actual);
    }
    footer()->show({first}, note, std::nullopt);
}

void MediaPreviewView::updateFrames(MediaFrameSession::Change change)
{
    if (!m_active)
        return;
    const std::optional<MediaFrames>& frames = m_frameSession->frames();
    // The strip is rebuilt for a storyboard change alone; the hover image below is refreshed on
    // any change. The height drops to 0 without frames, so the strip takes no room.
    if (change == MediaFrameSession::Change::storyboard) {
        m_storyboardView->show(frames);
        m_storyboardView->setPlayhead(m_playhead);
        m_storyboardView->setFixedHeight(frames ? MediaStoryboardView::stripHeight : 0);
        m_storyboardView->setVisible(frames.has_value());
    }
    const std::optional<MediaFrame>& hovered = m_frameSession->hovered();
    std::optional<QImage> picture = hovered ? MediaStoryboardView::image(*hovered) : std::nullopt;
    if (picture) {
        QPixmap pixmap = QPixmap::fromImage(*picture);
        if (pixmap.width() > hoverSize.width() || pixmap.height() > hoverSize.height())
            pixmap = pixmap.scaled(hoverSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_hoverImage->setPixmap(pixmap);
        placeHoverImage();
        m_hoverImage->show();
        m_hoverImage->raise();
    } else {
        m_hoverImage->clear();
        m_hoverImage->hide();
    }
    updateFooter();
}

void MediaPreviewView::placeHoverImage()
{
    // The storyboard may just have been given its height, and its geometry stays old until the
    // layout runs. With the strip at y 300 and an image 100 high, the image goes to 300 - 8 - 100
    // = 192; a negative result becomes 0.
    if (QLayout* layout = contentView()->layout())
        layout->activate();
    const int x = (contentView()->width() - hoverSize.width()) / 2;
    const int y = m_storyboardView->geometry().top() - 8 - hoverSize.height();
    m_hoverImage->move(x, std::max(y, 0));
}

void MediaPreviewView::resizeEvent(QResizeEvent* event)
{
    PreviewView::resizeEvent(event);
    if (m_hoverImage->isVisible())
        placeHoverImage();
}

void MediaPreviewView::updateWaveform()
{
    if (!m_active || !m_waveformView)
        return;
    m_waveformView->setWaveform(m_waveformSession->waveform());
    m_waveformView->setPlayhead(m_playhead);
    const bool running = m_waveformSession->task();
    m_analyzeButton->setText(running ? tr("Cancel") : tr("Analyze waveform"));
    // The button stays while there is no waveform and serves as Cancel during an analysis;
    // analyzeWaveform makes the same choice from task(). Even a partial waveform hides it.
    m_analyzeButton->setVisible(!m_waveformSession->waveform().has_value());
    m_waveformProgress->setVisible(running);
    if (running)
        m_waveformProgress->startAnimation();
    else
        m_waveformProgress->stopAnimation();
    updateFooter();
}

void MediaPreviewView::analyzeWaveform()
{
    if (m_waveformSession->task())
        m_waveformSession->cancel();
    else
        m_waveformSession->analyze();
}

// Takes the player apart in a fixed order and may be called with nothing to release. showLoaded
// uses it before building a new player, and the destructor and stop use it to end playback.
void MediaPreviewView::releasePlayer()
{
    m_playheadTimer.stop();
    if (m_player) {
        // Disconnected first, because stopping changes the playback state and would call back into
        // this view.
        m_player->disconnect(this);
        m_player->stop();
        // The player lets go of the device before the device is scheduled for deletion below.
        m_player->setSourceDevice(nullptr);
        // Deleted later, not at once, because this can run inside the player's own error signal.
        m_player->deleteLater();
        m_player = nullptr;
    }
    if (m_audioOutput) {
        m_audioOutput->disconnect(this);
        m_audioOutput->deleteLater();
        m_audioOutput = nullptr;
    }
    if (m_device) {
        m_device->deleteLater();
        m_device = nullptr;
    }
    m_playerView->clear();
}

// Returns the view to its state before loading. The revision and m_active change first, so
// callbacks set off by the steps below, such as the end of tracking or a session change, find the
// view inactive and return.
void MediaPreviewView::stop()
{
    ++m_revision;
    m_active = false;
    m_playhead = 0;
    m_duration = 0;
    m_resumeAfterSeek = false;
    m_isSeeking = false;
    m_pendingSeekTime.reset();
    m_lastSeekWasCoarse = false;
    for (MediaTimelineView* strip : {static_cast<MediaTimelineView*>(m_scrubber),
                                     static_cast<MediaTimelineView*>(m_storyboardView),
                                     static_cast<MediaTimelineView*>(m_waveformView)}) {
        // The waveform strip is null for a film.
        if (strip) {
            strip->cancelTracking();
            strip->setPlayhead(0);
        }
    }
    m_frameSession->stop();
    m_waveformSession->stop();
    if (m_waveformView) {
        m_waveformProgress->stopAnimation();
        m_waveformProgress->hide();
        m_analyzeButton->hide();
        m_waveformView->setWaveform(std::nullopt);
    }
    m_storyboardView->show(std::nullopt);
    m_storyboardView->setFixedHeight(0);
    m_storyboardView->hide();
    m_hoverImage->clear();
    m_hoverImage->hide();
    m_chapters->hide();
    m_transportBar->hide();
    m_scrubber->setDuration(0);
    m_scrubber->setEnabled(false);
    releasePlayer();
    // Follows releasePlayer because both symbols are worked out from the player and audio output,
    // which are null by now.
    updateTransportControls();
    cancelLoad();
}

} // namespace vf
