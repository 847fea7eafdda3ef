#include "Previews/MediaAnalysisReader.h"

#include "ArchiveClient/ReadWorker.h"
#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Support/OwnThread.h"

#include <exception>

namespace vf {

namespace {

struct Sent {
    std::string answer;
    ArchiveService::Status status = ArchiveService::Status::unreadable;
    std::exception_ptr error;
};

QCoro::Task<std::string> send(MediaByteBuffer encoded, int file, std::int64_t outputLimit, CancelToken token)
{
    auto work = [encoded = std::move(encoded), file, outputLimit, token] {
        Sent sent;
        try {
            const ArchiveService::Secret secret(
                std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
            std::tie(sent.answer, sent.status) = ReadWorker::send(secret, file, MediaAnalysisReader::timeout, outputLimit,
                                                                  ArchiveService::Worker::media, {}, token);
        } catch (...) {
            sent.error = std::current_exception();
        }
        return sent;
    };
    Sent sent = co_await OwnThread::run(std::move(work));
    if (sent.error)
        std::rethrow_exception(sent.error);
    if (sent.status != ArchiveService::Status::success)
        throw MediaAnalysisError(MediaAnalysisFailure::unsupported);
    co_return std::move(sent.answer);
}

QCoro::Task<std::string> exchange(MediaAnalysisReader::Source source, MediaAnalysisRequest request,
                                  std::int64_t outputLimit, CancelToken token)
{
    MediaByteBuffer encoded = request.encoded();
    auto body = [encoded = std::move(encoded), outputLimit, token](int file) {
        return send(encoded, file, outputLimit, token);
    };
    co_return co_await source->read(std::move(body), token);
}

std::span<const std::uint8_t> bytes(const std::string& answer)
{
    return {reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()};
}

} // namespace

MediaAnalysisReader::MediaAnalysisReader(FramesRead read, WaveformRead waveformRead)
    : m_read(std::move(read))
    , m_waveformRead(std::move(waveformRead))
{
}

template<class T, class Read>
QCoro::Task<T> MediaAnalysisReader::perform(WorkAllowance& allowance, Read read, Source source,
                                            MediaAnalysisRequest request, CancelToken token)
{
    auto body = [read = std::move(read), source = std::move(source), request = std::move(request), token] {
        return read(source, request, token);
    };
    std::optional<T> result = co_await allowance.run(token, std::move(body));
    if (!result)
        throw Cancelled();
    co_return std::move(*result);
}

QCoro::Task<MediaFrames> MediaAnalysisReader::frames(Source source, std::string type, std::optional<double> time,
                                                     CancelToken token)
{
    MediaAnalysisRequest::Operation operation = MediaAnalysisRequest::Storyboard {};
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

QCoro::Task<MediaFrames> MediaAnalysisReader::readFrames(Source source, MediaAnalysisRequest request, CancelToken token)
{
    const std::string answer = co_await exchange(std::move(source), std::move(request), MediaFrames::outputLimit, token);
    co_return MediaFrames::decoded(bytes(answer));
}

QCoro::Task<AudioWaveform> MediaAnalysisReader::readWaveform(Source source, MediaAnalysisRequest request,
                                                             CancelToken token)
{
    const std::string answer = co_await exchange(std::move(source), std::move(request), AudioWaveform::outputLimit, token);
    co_return AudioWaveform::decoded(bytes(answer));
}

} // namespace vf
