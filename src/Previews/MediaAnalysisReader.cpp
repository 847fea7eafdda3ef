/*
 * Runs each media analysis under a limit shared by the whole reader and turns the worker's answer
 * into a typed result. The entry points build a request and hand it to `perform`, which waits for
 * a place and then calls the stored transport. The default transports send the encoded request
 * through `exchange` and decode the bytes that return. The limit belongs to the reader and is held
 * by reference, so the reader must outlive every task it gave out.
 */
#include "Previews/MediaAnalysisReader.h"

#include "Archives/WorkerExchange.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"

namespace vf {

namespace {

QCoro::Task<std::string> exchange(MediaAnalysisReader::Source source, MediaAnalysisRequest request,
                                  std::int64_t outputLimit, CancelToken token)
{
    const MediaByteBuffer encoded = request.encoded();
    auto [answer, status] = co_await exchangeWithWorker(
        std::move(source), std::string(encoded.begin(), encoded.end()), MediaAnalysisReader::timeout, outputLimit,
        ArchiveService::Worker::media, {}, std::move(token));
    // The status itself is dropped here: a timeout and a crash would look the same to the caller.
    if (status != ArchiveService::Status::success)
        throw MediaAnalysisError(MediaAnalysisFailure::unsupported);
    // A structured binding is not moved from implicitly, so without the move the whole answer
    // would be copied.
    co_return std::move(answer);
}

// The span only views the string. Callers keep the answer in a local variable until decoding has
// returned.
std::span<const std::uint8_t> bytes(const std::string& answer)
{
    return {reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()};
}

} // namespace

MediaAnalysisReader::MediaAnalysisReader(FramesRead read, WaveformRead waveformRead, PictureRead pictureRead)
    : m_read(std::move(read))
    , m_waveformRead(std::move(waveformRead))
    , m_pictureRead(std::move(pictureRead))
{
}

// One allowance serves all three kinds of result, so two running waveforms make a thumbnail wait.
template<class T, class Read>
QCoro::Task<T> MediaAnalysisReader::perform(WorkAllowance& allowance, Read read, Source source,
                                            MediaAnalysisRequest request, CancelToken token)
{
    // The body owns everything it needs, because it may run long after the caller's arguments are
    // gone. The token is copied rather than moved, since the wait for a place needs it as well as
    // the transport.
    auto body = [read = std::move(read), source = std::move(source), request = std::move(request), token] {
        return read(source, request, token);
    };
    // No value means that the body gave no result, which callers see as a cancellation and not as
    // a failed analysis.
    std::optional<T> result = co_await allowance.run(token, std::move(body));
    if (!result)
        throw Cancelled();
    co_return std::move(*result);
}

// Not a coroutine itself: the request is built during the call, so an exception from its
// constructor leaves here directly and not through the task.
QCoro::Task<MediaFrames> MediaAnalysisReader::frames(Source source, std::string type, std::optional<double> time,
                                                     CancelToken token)
{
    MediaAnalysisRequest::Operation operation = MediaAnalysisRequest::Storyboard {};
    // The test is for a time being present, not for its value: 0.0 asks for the frame at the
    // start, not for the storyboard.
    if (time)
        operation = MediaAnalysisRequest::Frame {*time};
    return perform<MediaFrames>(m_allowance, m_read, std::move(source),
                                MediaAnalysisRequest(operation, std::move(type)), std::move(token));
}

QCoro::Task<AudioWaveform> MediaAnalysisReader::waveform(Source source, std::string type, CancelToken token)
{
    return perform<AudioWaveform>(m_allowance, m_waveformRead, std::move(source),
                                  MediaAnalysisRequest(MediaAnalysisRequest::Waveform {}, std::move(type)),
                                  std::move(token));
}

QCoro::Task<MediaPicture> MediaAnalysisReader::thumbnail(Source source, std::string type, int pixels,
                                                        CancelToken token)
{
    return perform<MediaPicture>(m_allowance, m_pictureRead, std::move(source),
                                 MediaAnalysisRequest(MediaAnalysisRequest::Thumbnail {pixels}, std::move(type)),
                                 std::move(token));
}

QCoro::Task<MediaFrames> MediaAnalysisReader::readFrames(Source source, MediaAnalysisRequest request, CancelToken token)
{
    // Each result type brings its own output limit, so the exchange is bounded by the kind of
    // answer expected.
    const std::string answer = co_await exchange(std::move(source), std::move(request), MediaFrames::outputLimit, token);
    co_return MediaFrames::decoded(bytes(answer));
}

QCoro::Task<AudioWaveform> MediaAnalysisReader::readWaveform(Source source, MediaAnalysisRequest request,
                                                             CancelToken token)
{
    const std::string answer = co_await exchange(std::move(source), std::move(request), AudioWaveform::outputLimit, token);
    co_return AudioWaveform::decoded(bytes(answer));
}

QCoro::Task<MediaPicture> MediaAnalysisReader::readPicture(Source source, MediaAnalysisRequest request,
                                                          CancelToken token)
{
    const std::string answer = co_await exchange(std::move(source), std::move(request), MediaPicture::outputLimit, token);
    co_return MediaPicture::decoded(bytes(answer));
}

} // namespace vf
