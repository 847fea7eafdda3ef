#pragma once

#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <string>
#include <string_view>

namespace vf::RealPath {

// The path with every symbolic link resolved. When it cannot be resolved (missing item, loop,
// no permission) the input made absolute with "." and ".." folded, without resolving links.
// Blocks: call it on an own thread.
std::string of(std::string_view path);

// The URL with symbolic links resolved, worked out on an own thread; the directory mark is kept.
// Other addresses come back unchanged.
QCoro::Task<URL> of(URL url);

} // namespace vf::RealPath
