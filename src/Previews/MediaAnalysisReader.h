#pragma once

#include "MediaProtocol/MediaProtocol.h"
#include "Platform/Cancel.h"
#include "Support/WorkAllowance.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vf {

class FileReadSource;

// The program's one door to the confined media worker: storyboards, single frames and
// waveforms of a chosen file. At most two analyses run at once per reader; later ones wait in
// arrival order. Safe to share between tasks.
class MediaAnalysisReader {
public:
    using Source = std::shared_ptr<FileReadSource>;
    using FramesRead = std::function<QCoro::Task<MediaFrames>(Source, MediaAnalysisRequest, CancelToken)>;
    using WaveformRead = std::function<QCoro::Task<AudioWaveform>(Source, MediaAnalysisRequest, CancelToken)>;
    using PictureRead = std::function<QCoro::Task<MediaPicture>(Source, MediaAnalysisRequest, CancelToken)>;

    static constexpr std::int64_t allowanceLimit = 2;
    static constexpr std::chrono::seconds timeout{20};

    // The transport may be replaced (tests answer from elsewhere); by default it is the worker.
    explicit MediaAnalysisReader(FramesRead read = readFrames, WaveformRead waveformRead = readWaveform,
                                 PictureRead pictureRead = readPicture);

    // The storyboard without a time, the frame at the time with one. Throws `malformed` for an
    // unusable time or type before anything is opened, vf::Cancelled when the token is cancelled
    // while waiting for a place, and whatever the transport throws.
    QCoro::Task<MediaFrames> frames(Source source, std::string type, std::optional<double> time, CancelToken token = {});
    QCoro::Task<AudioWaveform> waveform(Source source, std::string type, CancelToken token = {});
    // A file view's picture: the cover, or a frame (see MediaAnalysisRequest::Thumbnail).
    QCoro::Task<MediaPicture> thumbnail(Source source, std::string type, int pixels, CancelToken token = {});

    // The worker through the read-worker route, with the file open and checked for the whole
    // exchange. Every worker status but success is `unsupported`.
    static QCoro::Task<MediaFrames> readFrames(Source source, MediaAnalysisRequest request, CancelToken token);
    static QCoro::Task<AudioWaveform> readWaveform(Source source, MediaAnalysisRequest request, CancelToken token);
    static QCoro::Task<MediaPicture> readPicture(Source source, MediaAnalysisRequest request, CancelToken token);

private:
    template<class T, class Read>
    static QCoro::Task<T> perform(WorkAllowance& allowance, Read read, Source source, MediaAnalysisRequest request,
                                  CancelToken token);

    WorkAllowance m_allowance{allowanceLimit};
    FramesRead m_read;
    WaveformRead m_waveformRead;
    PictureRead m_pictureRead;
};

} // namespace vf
