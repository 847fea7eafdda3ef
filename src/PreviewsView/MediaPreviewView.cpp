#include "PreviewsView/MediaPreviewView.h"

#include "Files/FileReadSource.h"
#include "Icons/Symbols.h"
#include "Media/MediaContainer.h"
#include "Media/MediaDetails.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/MediaTimelineView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/VideoPlayerView.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoSink>

#include <cmath>

#include <fcntl.h>

namespace vf {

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
{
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
    m_scrubber->onBeginTracking = [self] {
        if (self)
            self->pauseForSeek();
    };
    m_scrubber->onSeek = [self](double seconds) {
        if (self)
            self->seek(seconds);
    };
    m_scrubber->onEndTracking = [self] {
        if (self)
            self->finishScrubbing();
    };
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
    connect(m_chapters, &QComboBox::activated, this, &MediaPreviewView::chooseChapter);

    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(m_chapters, 0, Qt::AlignLeft);
    layout->addWidget(m_playerView, 1);
    if (m_kind == Kind::audio)
        layout->addStretch(1);
    layout->addWidget(m_transportBar);

    m_playheadTimer.setInterval(playheadInterval);
    connect(&m_playheadTimer, &QTimer::timeout, this, &MediaPreviewView::followPlayback);
}

MediaPreviewView::~MediaPreviewView()
{
    releasePlayer();
}

QString MediaPreviewView::time(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > durationLimit)
        return {};
    const auto whole = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
}

std::optional<qint64> MediaPreviewView::seekTime(double seconds, double duration)
{
    if (!MediaTimelineView::isUsableDuration(duration) || !std::isfinite(seconds) || seconds < 0 || seconds > duration)
        return std::nullopt;
    return static_cast<qint64>(std::llround(seconds * 1000));
}

void MediaPreviewView::showEvent(QShowEvent* event)
{
    PreviewView::showEvent(event);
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
            const int copy = ::fcntl(loaded->handle->get(), F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                throw PreviewError::unsupported();
            if (const auto asset = MediaContainer::fromDescriptor(copy, token))
                loaded->details = MediaDetails::readAudiovisual(*asset, token);
            loaded->source->verify(*loaded->handle);
            if (::lseek(loaded->handle->get(), 0, SEEK_SET) != 0)
                throw PreviewError::unsupported();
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
    if (!m_active || !window() || !duration || !MediaTimelineView::isUsableDuration(*duration))
        return;
    releasePlayer();
    m_duration = *duration;
    m_playhead = 0;
    m_resumeAfterSeek = false;

    // Made only now, after the file's facts were read and checked: decoding happens in this
    // process.
    m_device = new QFile(this);
    const int handle = loaded->handle->release();
    if (!m_device->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        stop();
        showMessage(QStringLiteral("play.slash"), tr("This media couldn’t be played."));
        return;
    }
    m_player = new QMediaPlayer(this);
    m_audioOutput = new QAudioOutput(this);
    m_player->setAudioOutput(m_audioOutput);
    if (m_kind == Kind::video)
        m_player->setVideoOutput(m_playerView->videoSink());
    const qint64 revision = m_revision;
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this, revision] {
        // A broken file is reported more than once, and the player may still claim to play.
        if (!m_active || revision != m_revision)
            return;
        stop();
        showMessage(QStringLiteral("play.slash"), tr("This media couldn’t be played."));
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &MediaPreviewView::updateTransportControls);
    connect(m_audioOutput, &QAudioOutput::mutedChanged, this, &MediaPreviewView::updateTransportControls);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this, revision](QMediaPlayer::MediaStatus status) {
        if (!m_active || revision != m_revision || status != QMediaPlayer::EndOfMedia)
            return;
        if (m_scrubber->isTracking())
            return;
        m_resumeAfterSeek = false;
        updatePlayhead(m_duration);
        updateTransportControls();
    });
    // The name is only a hint of the format; what plays is the device.
    m_player->setSourceDevice(m_device, QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(m_url.path()))));

    m_playerView->setVisible(m_kind == Kind::video);
    m_scrubber->setDuration(m_duration);
    m_scrubber->setPlayhead(0);
    m_scrubber->setEnabled(true);
    m_transportBar->show();
    updateTransportControls();
    m_navigation = loaded->details.navigation;
    rebuildChapters();
    m_playheadTimer.start();
    updateFooter();
}

bool MediaPreviewView::isPlaying() const
{
    return m_resumeAfterSeek || (m_player && m_player->playbackState() == QMediaPlayer::PlayingState);
}

void MediaPreviewView::setSymbol(QToolButton* button, const QString& symbol, const QString& text)
{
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
    const bool muted = m_audioOutput && m_audioOutput->isMuted();
    const QString mute = muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
    if (mute != m_muteSymbol) {
        m_muteSymbol = mute;
        setSymbol(m_muteButton, mute,
                  muted ? tr("Unmute", "Media preview: unmute audio") : tr("Mute", "Media preview: mute audio"));
    }
}

void MediaPreviewView::togglePlay()
{
    if (!m_active || !m_player || m_duration <= 0)
        return;
    if (isPlaying()) {
        m_resumeAfterSeek = false;
        m_player->pause();
    } else {
        if (m_playhead >= m_duration - 0.05)
            seek(0);
        m_player->play();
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

void MediaPreviewView::seek(double seconds)
{
    const std::optional<qint64> target = seekTime(seconds, m_duration);
    if (!m_active || !m_player || !target)
        return;
    pauseForSeek();
    updatePlayhead(*target / 1000.0);
    m_player->setPosition(*target);
    if (!m_scrubber->isTracking())
        finishScrubbing();
}

// Playback that runs pauses while the position moves and resumes once it has settled.
void MediaPreviewView::pauseForSeek()
{
    if (m_active && m_player && m_player->playbackState() == QMediaPlayer::PlayingState) {
        m_resumeAfterSeek = true;
        m_player->pause();
    }
}

void MediaPreviewView::finishScrubbing()
{
    if (!m_active || !m_player || !m_resumeAfterSeek)
        return;
    m_resumeAfterSeek = false;
    if (m_playhead < m_duration)
        m_player->play();
    updateTransportControls();
}

void MediaPreviewView::followPlayback()
{
    if (!m_active || !m_player || m_scrubber->isTracking() || m_resumeAfterSeek
        || m_player->playbackState() != QMediaPlayer::PlayingState)
        return;
    updatePlayhead(m_player->position() / 1000.0);
}

void MediaPreviewView::updatePlayhead(double seconds)
{
    if (!std::isfinite(seconds) || !MediaTimelineView::isUsableDuration(m_duration))
        return;
    const double before = m_playhead;
    m_playhead = std::clamp(seconds, 0.0, m_duration);
    m_scrubber->setPlayhead(m_playhead);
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
    if (m_navigation.chapters && index >= 0 && static_cast<std::size_t>(index) < m_navigation.chapters->size())
        seek((*m_navigation.chapters)[static_cast<std::size_t>(index)].start);
}

void MediaPreviewView::updateFooter()
{
    if (!m_active)
        return;
    const QString first = m_playhead > 0 ? time(m_playhead) + QStringLiteral(" / ") + time(m_duration) : time(m_duration);
    // The program's media analysis reader computes no frames or waveforms yet, so neither is
    // ever available.
    const QString note = m_kind == Kind::audio ? tr("Waveform unavailable") : tr("Storyboard unavailable");
    footer()->show({first}, note, std::nullopt);
}

void MediaPreviewView::releasePlayer()
{
    m_playheadTimer.stop();
    if (m_player) {
        m_player->disconnect(this);
        m_player->stop();
        m_player->setSourceDevice(nullptr);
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

void MediaPreviewView::stop()
{
    ++m_revision;
    m_active = false;
    m_playhead = 0;
    m_duration = 0;
    m_resumeAfterSeek = false;
    m_chapters->hide();
    m_transportBar->hide();
    m_scrubber->cancelTracking();
    m_scrubber->setPlayhead(0);
    m_scrubber->setDuration(0);
    m_scrubber->setEnabled(false);
    releasePlayer();
    updateTransportControls();
    cancelLoad();
}

} // namespace vf
