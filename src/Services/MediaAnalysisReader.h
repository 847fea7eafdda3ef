#pragma once

namespace vf {

// Reads video frames and audio waveforms for previews. Stand-in: it reads nothing.
class MediaAnalysisReader {
public:
    virtual ~MediaAnalysisReader() = default;
};

} // namespace vf
