#pragma once

#include <QDir>
#include <QString>

namespace vf::test {

// Where a test keeps its pictures: VF_SCREENSHOTS for a reviewer, else the run's own temporary
// folder, which goes with the run.
inline QString screenshotFolder()
{
    const QString chosen = qEnvironmentVariable("VF_SCREENSHOTS");
    return chosen.isEmpty() ? QDir::tempPath() : chosen;
}

} // namespace vf::test
