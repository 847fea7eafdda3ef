/*
 * Checks how media analysis asks are validated, queued, sent, cancelled and shown, first on the
 * reader and then on the frame and waveform sessions built over it. Both of the fixture's
 * transports share one FakeWorker, which records a request on arrival and holds the answer until
 * its gate opens. Tests close the gate, start work, look at what was sent and then open it.
 * Answers return through the test thread's queue, so the queue is drained before a test concludes
 * that nothing more happened. The last test uses the default transport with real files.
 */
#include "Previews/AudioWaveformSession.h"
#include "Previews/MediaAnalysisReader.h"
#include "Previews/MediaFrameSession.h"

#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using namespace std::chrono_literals;
using Operation = MediaAnalysisRequest::Operation;

// A transport that records each request and answers once its gate opens (all gates open at once
// when `open` is set).
struct FakeWorker {
    // Filled before the gate is looked at, so its size tells how many asks got past the reader,
    // answered or not.
    std::vector<Operation> requests;
    bool open = true;
    // Looked at after the gate opens, so it decides the outcome of requests that are already being
    // held too.
    bool failing = false;
    // Counted before a failure is thrown, and for cancelled requests as well, since the transports
    // ignore their cancel token.
    int answered = 0;
};

// One 1×1 frame whose requested and actual times are both the given time. The 100 is the length
// that hover times are held against later: 30 is accepted and 100.5 is not.
MediaFrames framesAt(double time)
{
    return MediaFrames(100, {MediaFrame(time, time, 1, 1, MediaByteBuffer(4, 255))});
}

// The unnamed pointer is there only to choose the overload by result type. A request without a
// frame time, the storyboard, is answered with time 50.
MediaFrames answer(const MediaAnalysisRequest& request, MediaFrames*)
{
    const auto* frame = std::get_if<MediaAnalysisRequest::Frame>(&request.operation);
    return framesAt(frame ? frame->time : 50);
}

AudioWaveform answer(const MediaAnalysisRequest&, AudioWaveform*) { return AudioWaveform(10, 10, std::vector<float>(4, 0.5f)); }

// Parameters are taken by value so that the coroutine frame owns them while it is suspended at the
// gate.
template<class T>
QCoro::Task<T> fakeRead(std::shared_ptr<FakeWorker> fake, MediaAnalysisRequest request)
{
    fake->requests.push_back(request.operation);
    // The gate is polled every 2 ms, so closing it again holds later requests without touching
    // those already answered.
    while (!fake->open)
        co_await QCoro::sleepFor(2ms);
    ++fake->answered;
    if (fake->failing)
        throw MediaAnalysisError(MediaAnalysisFailure::unsupported);
    co_return answer(request, static_cast<T*>(nullptr));
}

class MediaAnalysis : public ::testing::Test {
protected:
    std::shared_ptr<FakeWorker> fake = std::make_shared<FakeWorker>();
    MediaAnalysisReader reader {
        [fake = fake](MediaAnalysisReader::Source, MediaAnalysisRequest request, CancelToken) {
            return fakeRead<MediaFrames>(fake, std::move(request));
        },
        [fake = fake](MediaAnalysisReader::Source, MediaAnalysisRequest request, CancelToken) {
            return fakeRead<AudioWaveform>(fake, std::move(request));
        }};
    test::TempTree tree;
    // One byte is enough content, because the fake transports do not read the source.
    std::shared_ptr<FileReadSource> source = std::make_shared<FileReadSource>(URL::fileURL(tree.file("film.mp4", "x")));
};

TEST_F(MediaAnalysis, EachAskSendsItsOperation)
{
    // No time means a storyboard, which the fake answers with 50; a given time is sent on as a
    // single frame.
    EXPECT_EQ(test::runTask(reader.frames(source, "public.movie", std::nullopt)).frames[0].requested, 50);
    EXPECT_EQ(test::runTask(reader.frames(source, "public.movie", 12.5)).frames[0].requested, 12.5);
    EXPECT_EQ(test::runTask(reader.waveform(source, "public.audio")).peaks.size(), 4u);
    ASSERT_EQ(fake->requests.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<MediaAnalysisRequest::Storyboard>(fake->requests[0]));
    EXPECT_EQ(fake->requests[1], Operation(MediaAnalysisRequest::Frame {12.5}));
    EXPECT_TRUE(std::holds_alternative<MediaAnalysisRequest::Waveform>(fake->requests[2]));
}

TEST_F(MediaAnalysis, AnUnusableTimeOrTypeIsRefusedBeforeAnythingIsSent)
{
    // NaN compares false with every number, so a plain "below zero or above the limit" check would
    // let it through. The last value is finite, yet beyond the accepted range.
    for (const double time : {-1.0, std::numeric_limits<double>::infinity(), std::nan(""), 1e9 + 1}) {
        try {
            test::runTask(reader.frames(source, "public.movie", time));
            ADD_FAILURE() << time;
        } catch (const MediaAnalysisError& e) {
            EXPECT_EQ(e.failure(), MediaAnalysisFailure::malformed);
        }
    }
    // The reader takes identifiers such as "public.audio"; a MIME name is refused.
    EXPECT_THROW(test::runTask(reader.waveform(source, "video/mp4")), MediaAnalysisError);
    EXPECT_TRUE(fake->requests.empty());
}

// Two analyses run at once; a third waits for a place, and cancelled while waiting it never
// reaches the transport.
TEST_F(MediaAnalysis, AThirdAskWaitsAndCancellingItSendsNothing)
{
    fake->open = false;
    // The lambda captures nothing and gets what it needs as parameters, which are kept in the
    // coroutine frame. Captures would live in the temporary lambda object, gone before the
    // coroutine resumes.
    spawn([](MediaAnalysisReader& r, MediaAnalysisReader::Source s) -> QCoro::Task<void> {
        co_await r.frames(s, "public.movie", 1.0);
    }(reader, source), "first");
    spawn([](MediaAnalysisReader& r, MediaAnalysisReader::Source s) -> QCoro::Task<void> {
        co_await r.frames(s, "public.movie", 2.0);
    }(reader, source), "second");
    CancelSource third;
    bool cancelled = false;
    // The flag is passed by reference, so the test waits for it to be set before going on, while
    // the local is still alive.
    auto waiting = [](MediaAnalysisReader& r, MediaAnalysisReader::Source s, CancelToken token,
                      bool& cancelled) -> QCoro::Task<void> {
        try {
            co_await r.frames(s, "public.movie", 3.0, token);
        } catch (const Cancelled&) {
            cancelled = true;
        }
    };
    spawn(waiting(reader, source, third.token(), cancelled), "third");
    // The asks reach the transport, or wait for a place, before their spawns return.
    ASSERT_TRUE(test::drainQueued(2));
    // Three asks were made; the third is still held back by the reader.
    EXPECT_EQ(fake->requests.size(), 2u);
    third.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return cancelled; }));
    fake->open = true;
    EXPECT_TRUE(test::waitUntil([&] { return fake->answered == 2; }));
    // The freed places would go to a waiter through this thread's queue.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(fake->requests.size(), 2u);

    // A waiting one starts as soon as a place is free.
    fake->open = false;
    // Waveforms are held to two at a time as well: the two requests from before plus two new ones
    // make 4, and the last ask is sent when an answer frees a place, so 2 + 3 = 5 are answered.
    for (int i = 0; i < 3; ++i) {
        spawn([](MediaAnalysisReader& r, MediaAnalysisReader::Source s) -> QCoro::Task<void> {
            co_await r.waveform(s, "public.audio");
        }(reader, source), "queued");
    }
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(fake->requests.size(), 4u);
    fake->open = true;
    EXPECT_TRUE(test::waitUntil([&] { return fake->answered == 5; }));
}

TEST_F(MediaAnalysis, HoversAskOnlyWhereThePointerRestsAndOnlyWithinTheStoryboard)
{
    MediaFrameSession session(reader);
    std::vector<MediaFrameSession::Change> changes;
    session.onChange = [&](MediaFrameSession::Change change) { changes.push_back(change); };
    fake->open = false;
    session.show(source, "public.movie");
    // Starting to load is not reported as a change; the running task is what shows it.
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(session.task());
    // Before the storyboard has arrived nothing is asked.
    session.inspect(10);
    // The pointer's move is reported even though no frame can be asked for yet.
    EXPECT_EQ(changes, std::vector {MediaFrameSession::Change::hover});
    EXPECT_FALSE(session.hoverTask());
    fake->open = true;
    ASSERT_TRUE(test::waitUntil([&] { return session.frames().has_value(); }));
    EXPECT_EQ(changes.back(), MediaFrameSession::Change::storyboard);
    EXPECT_EQ(fake->requests.size(), 1u);

    // No pointer, before the start, past the length of 100 and not finite: each leaves the session
    // with neither a hover task nor a hovered frame.
    for (const std::optional<double> time : {std::optional<double>(), std::optional(-1.0), std::optional(100.5),
                                             std::optional(std::numeric_limits<double>::infinity())}) {
        session.inspect(time);
        EXPECT_FALSE(session.hoverTask());
        EXPECT_FALSE(session.hovered());
    }
    // Each call replaces the hover before it. Only 30 outlasts its pause, so one frame request
    // joins the storyboard's and the total is 2.
    session.inspect(10);
    session.inspect(20);
    session.inspect(30);
    EXPECT_TRUE(test::waitUntil([&] { return session.hovered().has_value(); }));
    // The earlier hovers' pauses ended before the last one's: anything they asked is asked by now.
    ASSERT_TRUE(test::drainQueued(2));
    ASSERT_EQ(fake->requests.size(), 2u);
    EXPECT_EQ(fake->requests[1], Operation(MediaAnalysisRequest::Frame {30}));
    EXPECT_EQ(session.hovered()->actual, 30);
    EXPECT_EQ(changes.back(), MediaFrameSession::Change::hover);
}

TEST_F(MediaAnalysis, AStoryboardThatComesTooLateOrFailsLeavesTheNewerState)
{
    MediaFrameSession session(reader);
    int calls = 0;
    session.onChange = [&](MediaFrameSession::Change) { ++calls; };
    fake->open = false;
    session.show(source, "public.movie");
    // Stopping while the answer is held at the gate must make the session ignore it when it comes.
    // Neither show() nor stop() reports a change, so the count stays at 0.
    session.stop();
    fake->open = true;
    EXPECT_TRUE(test::waitUntil([&] { return fake->answered == 1; }));
    // The answer's way back to the stopped session runs through this thread's queue.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(session.frames());
    EXPECT_EQ(calls, 0);

    // The same session can be shown again after stop(). The gate is already open, so the failure
    // arrives without further help and is the one change reported.
    fake->failing = true;
    session.show(source, "public.movie");
    EXPECT_TRUE(test::waitUntil([&] { return session.failed(); }));
    EXPECT_FALSE(session.frames());
    EXPECT_EQ(calls, 1);
}

TEST_F(MediaAnalysis, ShortSoundsAreAnalysedByThemselvesAndAnAnalysisCanBeCancelled)
{
    AudioWaveformSession session(reader);
    int calls = 0;
    session.onChange = [&] { ++calls; };
    // Just over the limit, zero, negative and endless: none starts an analysis by itself, but each
    // prepare() reports one change, hence 4 calls.
    for (const double duration : {600.5, 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        session.prepare(source, "public.audio", duration);
        EXPECT_FALSE(session.task()) << duration;
    }
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(fake->requests.empty());

    fake->open = false;
    // 600 is still within the limit, so prepare() starts the analysis and the analyze() call after
    // it adds no second request.
    session.prepare(source, "public.audio", 600);
    EXPECT_TRUE(session.task());
    session.analyze();
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(fake->requests.size(), 1u);
    calls = 0;
    session.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(session.task());
    // The cancelled request is still held at the gate, so two are outstanding here and both are
    // answered once it opens.
    session.analyze();
    EXPECT_TRUE(session.task());
    fake->open = true;
    EXPECT_TRUE(test::waitUntil([&] { return session.waveform().has_value(); }));
    EXPECT_EQ(fake->requests.size(), 2u);
    // The cancelled analysis answers too; its way back runs through this thread's queue.
    ASSERT_TRUE(test::waitUntil([&] { return fake->answered == 2; }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(calls, 3);   // cancel, analyze, the newer answer; the cancelled answer is dropped

    calls = 0;
    // Forgets the finished waveform without reporting a change.
    session.stop();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(session.waveform());
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// The default transport: the confined worker through the read-worker route.
TEST(MediaAnalysisWorker, EveryUnsuccessfulWorkerIsUnsupportedAndAChangedFileNeverReachesIt)
{
    test::TempTree tree;
    MediaAnalysisReader reader;
    std::string noise(8192, '\0');
    // The bytes are computed from the index, with no seed, so each run sends the worker the same
    // input.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    auto bytes = std::make_shared<FileReadSource>(URL::fileURL(tree.file("x.mp4", noise)));
    try {
        test::runTask(reader.frames(bytes, "public.mpeg-4", std::nullopt), 30s);
        ADD_FAILURE() << "random bytes gave frames";
    } catch (const MediaAnalysisError& e) {
        EXPECT_EQ(e.failure(), MediaAnalysisFailure::unsupported);
    }

    const std::string path = tree.file("changed.mp4", noise);
    // The order matters: the source is made while the file has 8,192 bytes, and the rewrite then
    // adds 4. The mismatch surfaces as a PosixError, which tells it apart from a worker that ran
    // and failed.
    auto changed = std::make_shared<FileReadSource>(URL::fileURL(path));
    tree.file("changed.mp4", noise + "more");
    EXPECT_THROW(test::runTask(reader.waveform(changed, "public.mpeg-4"), 30s), PosixError);
}

} // namespace
} // namespace vf
