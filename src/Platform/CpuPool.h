#pragma once

#include <QThreadPool>

namespace vf {

// The pool for work that only computes (never blocks on the disk or the network). Qt's global
// pool is not used: on a small machine it has too few threads to share.
QThreadPool& cpuPool();

} // namespace vf
