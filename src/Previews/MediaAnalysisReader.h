#pragma once

namespace vf {

// Stand-in for the reader of video frames and audio waveforms for previews: it reads nothing.
class MediaAnalysisReader {
public:
    virtual ~MediaAnalysisReader() = default;
};

} // namespace vf
