/*
 * Tests previews of films and sounds, from plain arithmetic up to a live player. The first tests
 * check time texts, seek limits, scrubber mouse handling and playhead geometry on widgets built by
 * hand, with no media file. The MediaPreview tests write a sample into a temporary tree, have
 * RichPreview::makeView build the view for it and then poll with waitUntil, because loading,
 * analysis and playback finish some time after the call that starts them. State that a call or
 * click must change at once is checked without a wait.
 */
#include "Previews/AudioWaveformSession.h"
#include "Previews/MediaAnalysisReader.h"
#include "PreviewsView/MediaPreviewView.h"
#include "PreviewsView/MediaTimelineView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewsView/PreviewSpinner.h"
#include "PreviewsView/RichPreview.h"
#include "PreviewsView/TestPreviewSettings.h"
#include "PreviewsView/VideoPlayerView.h"
#include "TestSupport/MediaSamples.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QComboBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;

TEST(MediaPreviewTimes, TimesAreWholeSecondsAndUnusableOnesAreEmpty)
{
    // Fractions are cut off, not rounded: 187.9 s is 3 min 7.9 s and reads 0:03:07. 3723 s is 3600
    // + 120 + 3, so 1:02:03. Negative, NaN, infinite and overly large values give an empty text
    // instead of a wrong time.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00:00"},
        {4, "0:00:04"},
        {187.9, "0:03:07"},
        {3723, "1:02:03"},
        {-1, ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {std::numeric_limits<double>::infinity(), ""},
        {1'000'000'001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MediaPreviewView::time(c.seconds), QString::fromUtf8(c.text));
    }
}

TEST(MediaPreviewTimes, SeeksStayWithinAUsableDuration)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Both ends count as inside, so 4 of 4 s gives 4000 ms, while 4.01 and -0.1 are refused and
    // not clamped. A duration of zero, infinity or 2e9 s refuses the seek even when the target
    // itself, 1 s, is ordinary. The result is in milliseconds, the unit QMediaPlayer takes.
    const struct {
        double seconds;
        double duration;
        std::optional<qint64> milliseconds;
    } cases[] = {
        {1.5, 4, 1500}, {0, 4, 0}, {4, 4, 4000}, {-0.1, 4, std::nullopt}, {4.01, 4, std::nullopt},
        {1, 0, std::nullopt}, {1, inf, std::nullopt}, {1, 2e9, std::nullopt}, {inf, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " of " << c.duration);
        EXPECT_EQ(MediaPreviewView::seekTime(c.seconds, c.duration), c.milliseconds);
    }
}

// A scrubber 200 px wide over 100 s, recording its callbacks.
class Scrubbing : public ::testing::Test {
protected:
    // The callbacks write into the fixture's own counters, so a test can tell how many seeks,
    // starts and ends its mouse events caused.
    void SetUp() override
    {
        scrubber.resize(200, MediaScrubber::barHeight);
        scrubber.setDuration(100);
        scrubber.onSeek = [this](double t) { seeks.push_back(t); };
        scrubber.onBeginTracking = [this] { ++begins; };
        scrubber.onEndTracking = [this] { ++ends; };
        scrubber.show();
    }
    void press(int x) { QTest::mousePress(&scrubber, Qt::LeftButton, {}, QPoint(x, 12)); }
    void release(int x) { QTest::mouseRelease(&scrubber, Qt::LeftButton, {}, QPoint(x, 12)); }

    MediaScrubber scrubber;
    std::vector<double> seeks;
    int begins = 0;
    int ends = 0;
};

TEST_F(Scrubbing, APressSeeksToTheTimeUnderItWithinTheInsetTrack)
{
    // The track runs from x = 6 to width - 6. At 200 px that is 188 px, so x = 100 gives (100 - 6)
    // / 188 = 0.5, or 50 s, and x = 0 or 199 clamps to an end. A 12 px strip has no room left
    // between the insets, and its whole width then serves as the track: 3 / 12 of 100 s is 25 s.
    const struct {
        int width;
        int x;
        double time;
    } cases[] = {
        {200, 6, 0}, {200, 0, 0}, {200, 194, 100}, {200, 199, 100}, {200, 100, 50}, {12, 3, 25}, {12, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " of " << c.width);
        scrubber.resize(c.width, MediaScrubber::barHeight);
        seeks.clear();
        press(c.x);
        ASSERT_EQ(seeks.size(), 1u);
        EXPECT_DOUBLE_EQ(seeks.front(), c.time);
        EXPECT_DOUBLE_EQ(scrubber.playhead(), c.time);
        EXPECT_TRUE(scrubber.isTracking());
        release(c.x);
        EXPECT_EQ(seeks.size(), 1u);   // released where it was pressed: no second seek
        EXPECT_FALSE(scrubber.isTracking());
    }
    EXPECT_EQ(begins, 7);
    EXPECT_EQ(ends, 7);
}

TEST_F(Scrubbing, AReleaseSeeksOnlyWhenItMovedAndAlwaysEndsTracking)
{
    // x = 147 is (147 - 6) / 188 = 0.75 of the track, so 75 s. The playhead already stands within
    // 0.0004 s of that, so the release sends no seek, though the pointer has moved since the press
    // at 50 s. What counts is the distance to the playhead, not to the press.
    press(100);
    scrubber.setPlayhead(75.0004);   // the playhead moved on meanwhile, within the tolerance of 75
    release(147);   // 75 s
    EXPECT_EQ(seeks, std::vector<double>({50}));
    EXPECT_EQ(ends, 1);
    // This press puts the playhead back to 50 s, so the release at 75 s is a real move and seeks
    // again.
    press(100);
    release(147);
    EXPECT_EQ(seeks, std::vector<double>({50, 50, 75}));
    EXPECT_EQ(ends, 2);
}

TEST_F(Scrubbing, NoUsableDurationOrADisabledStripIgnoresThePress)
{
    for (double duration : {0.0, std::numeric_limits<double>::infinity(), 2e9}) {
        scrubber.setDuration(duration);
        press(100);
        release(100);
    }
    // A usable duration again, so that only the disabled state can be what stops the next press.
    scrubber.setDuration(100);
    scrubber.setEnabled(false);
    press(100);
    release(100);
    EXPECT_TRUE(seeks.empty());
    EXPECT_EQ(begins, 0);
    EXPECT_EQ(ends, 0);
}

TEST_F(Scrubbing, HidingDuringADragEndsTrackingOnceAndALaterReleaseIsIgnored)
{
    // The button is still down when the strip is hidden, so the drag can't count on a release to
    // end it; hiding has to do that. A caller waiting for onEndTracking would otherwise be left in
    // the tracking state.
    press(50);
    QTest::mouseMove(&scrubber, QPoint(120, 12));
    EXPECT_TRUE(scrubber.isDragging());
    scrubber.hide();
    EXPECT_FALSE(scrubber.isTracking());
    EXPECT_EQ(ends, 1);
    release(150);
    EXPECT_EQ(ends, 1);
}

// The storyboard hides its playhead bar at 0, the waveform shows it; near either end the bar
// stays wholly inside the strip; a partly analysed waveform maps its width to what it covers.
TEST(TimelineBars, PlayheadBarsStayInsideAndOnlyTheWaveformShowsOneAtZero)
{
    MediaStoryboardView storyboard;
    AudioWaveformView waveform;
    storyboard.resize(200, MediaStoryboardView::stripHeight);
    waveform.resize(200, 80);
    storyboard.show(MediaFrames(100, {MediaFrame(50, 50, 2, 1, MediaByteBuffer(8, 255))}));
    // The sound lasts 100 s but only 50 s are analysed; duration() reports the 50, so the strip's
    // full width stands for them.
    waveform.setWaveform(AudioWaveform(100, 50, std::vector<float>(512, 0.5f)));
    EXPECT_EQ(storyboard.pictureCount(), 1u);
    EXPECT_EQ(waveform.duration(), 50);
    EXPECT_FALSE(storyboard.playheadBar(2, false));
    EXPECT_EQ(waveform.playheadBar(1, true), QRectF(0, 0, 1, 80));
    // The bar is centred on its time and then pushed inside. At 100 of 100 s a 2 px bar would run
    // from 199 to 201, so it starts at 198 instead; at 50 s it starts at 100 - 1 = 99.
    storyboard.setPlayhead(100);
    EXPECT_EQ(storyboard.playheadBar(2, false), QRectF(198, 0, 2, MediaStoryboardView::stripHeight));
    storyboard.setPlayhead(50);
    EXPECT_EQ(storyboard.playheadBar(2, false), QRectF(99, 0, 2, MediaStoryboardView::stripHeight));
    EXPECT_FALSE(storyboard.playheadBar(201));
    // No frames: no pictures, the playhead back at 0.
    storyboard.show(std::nullopt);
    EXPECT_EQ(storyboard.pictureCount(), 0u);
    EXPECT_EQ(storyboard.playhead(), 0);
    // A frame whose bytes do not make its picture is left out.
    MediaFrame broken(1, 1, 2, 1, MediaByteBuffer(8, 255));
    broken.rgba.resize(4);
    EXPECT_FALSE(MediaStoryboardView::image(broken));
}

class MediaPreview : public ::testing::Test {
protected:
    // The preview the program makes for the file, shown in its own window.
    std::unique_ptr<PreviewView> preview(const std::string& path)
    {
        // The callback counts through this, so the returned view must not outlive the fixture; the
        // tests keep it in a local variable. A missing view is reported here and passed on as
        // null, and the caller's ASSERT_NE after the dynamic_cast then ends the test.
        std::unique_ptr<PreviewView> view(RichPreview::makeView(URL::fileURL(path), ContentType::forFileName(path), settings, nullptr,
                                                                media, [this] { ++fallbacks; }));
        EXPECT_TRUE(view);
        if (view) {
            view->resize(640, 420);
            view->show();
        }
        return view;
    }
    static QString facts(const PreviewView& view) { return view.footer()->leading()->text(); }
    static QString note(const PreviewView& view) { return view.footer()->trailing()->text(); }

    test::TempTree tree;
    test::TestPreviewSettings settings;
    MediaAnalysisReader media;
    int fallbacks = 0;
};

TEST_F(MediaPreview, AFilmShowsItsLengthAndChaptersAndPlaysToTheEnd)
{
    const std::string film = test::chapteredWebM(tree, "film.webm");
    ASSERT_FALSE(film.empty());
    const auto view = preview(film);
    // From here on media is the view, which hides the fixture's reader of the same name. The
    // dynamic_cast also proves that the film got this kind of view and not another.
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return media->transportBar()->isVisible(); }, 60s));
    EXPECT_EQ(facts(*media), QStringLiteral("0:00:04"));
    ASSERT_TRUE(test::waitUntil([&] { return media->storyboardView()->isVisible(); }, 20s)) << note(*media).toStdString();
    EXPECT_EQ(media->storyboardView()->pictureCount(), 8u);
    EXPECT_EQ(media->storyboardView()->height(), MediaStoryboardView::stripHeight);
    EXPECT_EQ(note(*media), QStringLiteral("Hover to inspect · Click to seek"));
    ASSERT_EQ(media->chapters()->count(), 2);
    EXPECT_EQ(media->chapters()->itemText(0), QStringLiteral("0:00:00 · Intro"));
    EXPECT_EQ(media->chapters()->itemText(1), QStringLiteral("0:00:01 · Main part"));
    EXPECT_TRUE(media->chapters()->isVisible());
    EXPECT_EQ(media->playSymbol(), QStringLiteral("play.fill"));
    // Without a sound device the film plays muted, and the mute button shows it.
    EXPECT_EQ(media->muteSymbol(), QMediaDevices::audioOutputs().isEmpty() ? QStringLiteral("speaker.slash.fill")
                                                                            : QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(media->scrubber()->duration(), 4);

    QTest::mouseClick(media->playButton(), Qt::LeftButton);
    EXPECT_EQ(media->playSymbol(), QStringLiteral("pause.fill"));
    // Whole seconds make this text stand for about one second of playback, long enough for the
    // polling to see it.
    EXPECT_TRUE(test::waitUntil([&] { return facts(*media) == QStringLiteral("0:00:01 / 0:00:04"); }, 10s))
        << facts(*media).toStdString();
    // Frames reach the plain picture widget.
    EXPECT_TRUE(test::waitUntil([&] { return !media->playerView()->frame().isNull(); }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return media->playSymbol() == QStringLiteral("play.fill"); }, 15s));
    EXPECT_EQ(media->playhead(), 4);
    EXPECT_EQ(facts(*media), QStringLiteral("0:00:04 / 0:00:04"));
    EXPECT_EQ(fallbacks, 0);
    EXPECT_EQ(media->messageView(), nullptr);
    // Play at the end starts again from 0, shown as playing while the seek is in flight.
    QTest::mouseClick(media->playButton(), Qt::LeftButton);
    // Checked without a wait: the view moves its own playhead at once and doesn't wait for the
    // player's report.
    EXPECT_EQ(media->playhead(), 0);
    EXPECT_EQ(media->playSymbol(), QStringLiteral("pause.fill"));
    EXPECT_TRUE(test::waitUntil([&] { return media->playhead() >= 0.5; }, 60s));
    media->togglePlay();
    EXPECT_EQ(media->playSymbol(), QStringLiteral("play.fill"));

    // The result is the same on both kinds of machine: with a sound device the click mutes,
    // without one the film is muted already and the disabled button ignores the click.
    QTest::mouseClick(media->muteButton(), Qt::LeftButton);
    EXPECT_EQ(media->muteSymbol(), QStringLiteral("speaker.slash.fill"));
}

// An H.264 film with AAC sound keeps playing and showing its pictures, also on a real display
// (where turning a frame into a picture goes through OpenGL) and without a sound device, where it
// plays muted and its mute button says why.
TEST_F(MediaPreview, AFilmWithSoundPlaysItsPicturesWithOrWithoutASoundDevice)
{
    const std::string film = test::h264MP4(tree, "film.mp4");
    ASSERT_FALSE(film.empty());
    const auto view = preview(film);
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return media->transportBar()->isVisible(); }, 60s));
    EXPECT_FALSE(media->playButton()->icon().isNull());
    EXPECT_FALSE(media->muteButton()->icon().isNull());

    QTest::mouseClick(media->playButton(), Qt::LeftButton);
    // A message view also ends the wait, so a player error shows up at once with its text and
    // doesn't cost the full minute. The checks that follow tell the two outcomes apart.
    EXPECT_TRUE(test::waitUntil([&] { return media->playhead() >= 2 || media->messageView(); }, 60s));
    EXPECT_EQ(media->messageView(), nullptr) << "the player said: " << media->playerError().toStdString();
    EXPECT_GE(media->playhead(), 2);
    ASSERT_NE(media->player(), nullptr);
    EXPECT_EQ(media->player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(test::waitUntil([&] { return !media->playerView()->frame().isNull(); }, 5s));
    EXPECT_EQ(media->playerView()->frame().size(), QSize(640, 360));
    if (QMediaDevices::audioOutputs().isEmpty()) {
        EXPECT_EQ(media->muteSymbol(), QStringLiteral("speaker.slash.fill"));
        EXPECT_EQ(media->muteButton()->toolTip(), QStringLiteral("Muted: no sound device"));
        EXPECT_FALSE(media->muteButton()->isEnabled());
    } else {
        EXPECT_EQ(media->muteButton()->toolTip(), QStringLiteral("Mute"));
    }
    // Playing on to the end needs no sound device either.
    EXPECT_TRUE(test::waitUntil([&] { return media->playSymbol() == QStringLiteral("play.fill"); }, 15s));
    EXPECT_EQ(media->playhead(), 5);
    EXPECT_EQ(media->messageView(), nullptr);
}

TEST_F(MediaPreview, ASoundShowsItsLengthWithoutAPicture)
{
    const std::string tone = test::toneWAV(tree, "tone.wav", 3);
    ASSERT_FALSE(tone.empty());
    const auto view = preview(tone);
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->kind(), MediaPreviewView::Kind::audio);
    ASSERT_TRUE(test::waitUntil([&] { return media->transportBar()->isVisible(); }, 60s));
    EXPECT_EQ(facts(*media), QStringLiteral("0:00:03"));
    // Three seconds are analysed without a click.
    ASSERT_TRUE(test::waitUntil([&] { return media->waveformView()->waveform().has_value(); }, 20s))
        << note(*media).toStdString();
    EXPECT_EQ(note(*media), QStringLiteral("Click waveform to seek"));
    // The waveform's own duration equals the sound's 3 s, so it was analysed to the end and not in
    // part.
    EXPECT_EQ(media->waveformView()->duration(), 3);
    EXPECT_TRUE(media->waveformView()->isVisible());
    EXPECT_FALSE(media->analyzeButton()->isVisible());
    EXPECT_FALSE(media->waveformProgress()->isVisible());
    EXPECT_FALSE(media->playerView()->isVisible());
    EXPECT_FALSE(media->chapters()->isVisible());
}

// Bytes that are no film are never handed to the player: the fallback card takes over.
TEST_F(MediaPreview, RandomBytesNamedAsAFilmFallBackWithoutAPlayer)
{
    std::string noise(64 * 1024, '\0');
    // Multiplying the index by a large odd number and keeping eight bits from bit 13 upwards gives
    // bytes that look random yet are the same on each run: index 0 gives 0, index 1 gives 187 as
    // an unsigned byte.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    const auto view = preview(tree.file("x.mp4", noise));
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return fallbacks == 1; }, 20s));
    EXPECT_EQ(media->player(), nullptr);
    EXPECT_FALSE(media->transportBar()->isVisible());
}

// Hiding the preview stops playback and lets the player go; showing it again starts over at 0.
TEST_F(MediaPreview, HidingStopsAndShowingAgainStartsOver)
{
    const std::string film = test::chapteredWebM(tree, "film.webm");
    ASSERT_FALSE(film.empty());
    const auto view = preview(film);
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return media->player() != nullptr; }, 20s));
    media->togglePlay();
    ASSERT_TRUE(test::waitUntil([&] { return media->playhead() > 0; }, 10s));

    media->hide();
    // No wait here: hide() itself has to let the player go, so that no sound goes on behind a
    // hidden preview.
    EXPECT_FALSE(media->isActive());
    EXPECT_EQ(media->player(), nullptr);
    EXPECT_FALSE(media->transportBar()->isVisible());

    media->show();
    ASSERT_TRUE(test::waitUntil([&] { return media->player() != nullptr; }, 20s));
    EXPECT_EQ(media->playhead(), 0);
    EXPECT_EQ(media->playSymbol(), QStringLiteral("play.fill"));
    EXPECT_EQ(facts(*media), QStringLiteral("0:00:04"));
}

// A sound over ten minutes is analysed only when asked; the button then cancels, and again
// starts the analysis.
TEST_F(MediaPreview, ALongSoundIsAnalysedOnlyWhenAsked)
{
    // One second more than 600 s is enough to be over the limit. The sound can be played as usual;
    // only its waveform waits for a click.
    const std::string tone = test::toneWAV(tree, "long.wav", 601);
    ASSERT_FALSE(tone.empty());
    const auto view = preview(tone);
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return media->transportBar()->isVisible(); }, 60s));
    EXPECT_EQ(note(*media), QStringLiteral("Analyze waveform"));
    EXPECT_TRUE(media->analyzeButton()->isVisible());
    EXPECT_EQ(media->analyzeButton()->text(), QStringLiteral("Analyze waveform"));
    EXPECT_FALSE(media->waveformSession().task());

    QTest::mouseClick(media->analyzeButton(), Qt::LeftButton);
    EXPECT_EQ(media->analyzeButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(note(*media), QStringLiteral("Analyzing waveform…"));
    EXPECT_TRUE(media->waveformProgress()->isVisible());
    QTest::mouseClick(media->analyzeButton(), Qt::LeftButton);
    // Cancelling drops the task at once, and the button returns to its first state, from which the
    // next click can start afresh.
    EXPECT_FALSE(media->waveformSession().task());
    EXPECT_EQ(media->analyzeButton()->text(), QStringLiteral("Analyze waveform"));

    QTest::mouseClick(media->analyzeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return media->waveformView()->waveform().has_value(); }, 30s));
    EXPECT_FALSE(media->analyzeButton()->isVisible());
    EXPECT_FALSE(media->waveformProgress()->isVisible());
    // Whole or, on a slow machine, the part analysed within the worker's deadline.
    EXPECT_TRUE(note(*media) == QStringLiteral("Click waveform to seek")
                || note(*media).startsWith(QStringLiteral("Waveform covers first ")))
        << note(*media).toStdString();
}

// Resting the pointer on the storyboard shows the frame there above it, and the footer its time.
TEST_F(MediaPreview, ThePointerOnTheStoryboardShowsTheFrameUnderIt)
{
    const std::string film = test::h264MP4(tree, "film.mp4");
    ASSERT_FALSE(film.empty());
    const auto view = preview(film);
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return media->storyboardView()->isVisible(); }, 20s)) << note(*media).toStdString();
    MediaStoryboardView* strip = media->storyboardView();
    // Three quarters across a five-second film is 5 * 0.75 = 3.75 s, the time expected as
    // requested below.
    QTest::mouseMove(strip, QPoint(strip->width() * 3 / 4, strip->height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return media->hoverImage()->isVisible(); }, 20s));
    const std::optional<MediaFrame>& hovered = media->frameSession().hovered();
    ASSERT_TRUE(hovered);
    EXPECT_NEAR(hovered->requested, 3.75, 0.05);
    // The footer names the time of the frame that was found, which needn't be the time asked for.
    EXPECT_EQ(facts(*media), MediaPreviewView::time(hovered->actual));
    EXPECT_EQ(media->hoverImage()->size(), MediaPreviewView::hoverSize);
    EXPECT_LE(media->hoverImage()->geometry().bottom(), strip->geometry().top());
    // The frame is drawn over the film: the grab shows the frame's own colours there.
    const QImage grab = media->grab().toImage();
    const QImage frame = MediaStoryboardView::image(*hovered)->scaled(MediaPreviewView::hoverSize, Qt::KeepAspectRatio,
                                                                       Qt::SmoothTransformation);
    for (const QPoint at : {QPoint(20, 20), QPoint(96, 54), QPoint(170, 90)}) {
        // The grab covers the whole preview, so the point is first moved from the hover picture's
        // coordinates to the preview's. Each colour channel may be off by 24 of 255, which leaves
        // room for differences in scaling.
        const QColor shown = grab.pixelColor(media->hoverImage()->mapTo(media, at));
        const QColor expected = frame.pixelColor(at);
        EXPECT_NEAR(shown.red(), expected.red(), 24) << at.x();
        EXPECT_NEAR(shown.green(), expected.green(), 24) << at.x();
        EXPECT_NEAR(shown.blue(), expected.blue(), 24) << at.x();
    }
    // Pressing on the strip seeks there and puts the hover picture away.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->width() / 4, strip->height() / 2));
    EXPECT_FALSE(media->hoverImage()->isVisible());
    EXPECT_NEAR(media->playhead(), media->duration() / 4, 0.05);
}

// Seeks never overlap: targets that come while one is in flight wait, and only the newest is
// sought.
TEST_F(MediaPreview, SeeksWaitForTheOneInFlightAndOnlyTheNewestIsSought)
{
    const std::string film = test::chapteredWebM(tree, "film.webm");
    ASSERT_FALSE(film.empty());
    const auto view = preview(film);
    auto* media = dynamic_cast<MediaPreviewView*>(view.get());
    ASSERT_NE(media, nullptr);
    // Waiting for LoadedMedia makes sure that loading can't hold the first seek back, so it is in
    // flight when the next ones come.
    ASSERT_TRUE(test::waitUntil([&] {
        return media->player() && media->player()->mediaStatus() == QMediaPlayer::LoadedMedia;
    }, 20s));
    media->seek(1);
    EXPECT_TRUE(media->isSeeking());
    // Nothing waits between these calls, so the seek to 1 is still in flight. 2 is stored as
    // pending and then replaced by 3, and the playhead jumps to 3 at once, so the display follows
    // the user and not the player.
    media->seek(2);
    media->seek(3);
    EXPECT_EQ(media->pendingSeekTime(), 3);
    EXPECT_EQ(media->playhead(), 3);
    // Outside the media nothing changes.
    media->seek(4.5);
    EXPECT_EQ(media->pendingSeekTime(), 3);
    // Both must be clear: when the seek to 1 ends, the pending 3 becomes the new one in flight.
    ASSERT_TRUE(test::waitUntil([&] { return !media->isSeeking() && !media->pendingSeekTime(); }));
    // The player counts in milliseconds and may report its position later than the view ends the
    // seek, so this is awaited as well. The play sign then shows that seeking didn't start
    // playback.
    EXPECT_TRUE(test::waitUntil([&] { return media->player()->position() == 3000; }));
    EXPECT_EQ(media->playSymbol(), QStringLiteral("play.fill"));
}

} // namespace
} // namespace vf
