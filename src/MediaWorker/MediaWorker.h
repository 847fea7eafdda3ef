#pragma once

#include "MediaProtocol/MediaProtocol.h"

#include <cstdint>

// The media worker: the film or sound on descriptor 3, one request on standard input, one answer
// on standard output, then exit with a worker status.
namespace vf::MediaWorker {

inline constexpr std::uint64_t cpuLimitMaximum = 15'000'000;        // microseconds
inline constexpr std::uint64_t memoryLimitMaximum = 402'653'184;    // bytes
// A request is at most this long; one byte more is read to tell an oversized one.
inline constexpr std::size_t requestLimit = 144;
// Frames are taken within this distance of the time asked for, in seconds.
inline constexpr double frameTolerance = 0.25;
// A waveform ends, partial, after this many seconds.
inline constexpr double waveformDeadline = 10;
// A cover of more pixels is never decoded (at 8 bytes a pixel it would fill most of the memory
// the worker has): the film's frame stands in for it.
inline constexpr std::int64_t coverPixelLimit = 4096 * 4096;

// The whole program; answers the exit status.
int run(int argc, char** argv);

// The value after the first argument equal to `name` (the program name included), read as a
// decimal number with an optional "+" (a "-" allows only zero); used when it reads, is above 0
// and at most the maximum, else the maximum.
std::uint64_t option(int argc, char** argv, const char* name, std::uint64_t maximum);

// The time asked of the decoder for each frame of a request, in order.
std::vector<double> frameTimes(const MediaAnalysisRequest::Operation& operation, double duration);

} // namespace vf::MediaWorker
