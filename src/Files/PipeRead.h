#pragma once

#include <QByteArray>

namespace vf::PipeRead {

// The most one call reads.
inline constexpr int kChunk = 65536;

// One read of what the descriptor holds, at most kChunk bytes; empty once the writer has closed
// its end and everything is read. A blocking descriptor waits for the writer. Throws
// vf::PosixError for a failed read (an interrupted one is repeated).
QByteArray availableData(int fd);

} // namespace vf::PipeRead
