#pragma once

// How long the bare listing floor (getdents64 + statx, bench/ListingFloor.cpp) takes for a folder;
// the bench's target gets VF_LISTING_FLOOR, the floor program's path.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <string>

namespace vf::bench {

inline double listingFloorMs(const std::string& folder)
{
    QElapsedTimer clock;
    clock.start();
    QProcess floor;
    floor.start(QStringLiteral(VF_LISTING_FLOOR), {QString::fromStdString(folder)});
    floor.waitForFinished(-1);
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace vf::bench
