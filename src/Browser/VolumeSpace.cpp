/*
 * Turns the block counts `statvfs` reports for a folder into byte counts that fit a signed 64-bit
 * number. The call runs on another thread while the coroutine waits, and its failure gives none
 * rather than zeros.
 */
#include "Browser/VolumeSpace.h"

#include "Support/OwnThread.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

namespace vf {

namespace {

std::int64_t clampedProduct(std::uint64_t blocks, std::uint64_t blockSize)
{
    constexpr auto largest = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    // Dividing first finds the overflow without causing it; a block size of 0 skips the division
    // and gives 0.
    if (blockSize != 0 && blocks > largest / blockSize)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(blocks * blockSize);
}

} // namespace

std::optional<VolumeSpace> VolumeSpace::from(std::optional<std::int64_t> available, std::optional<std::int64_t> total,
                                             std::optional<std::int64_t> availableIncludingReclaimable)
{
    if (!available)
        return std::nullopt;
    return VolumeSpace {std::max<std::int64_t>(*available, 0), total, availableIncludingReclaimable};
}

QCoro::Task<std::optional<VolumeSpace>> VolumeSpace::read(URL folder)
{
    auto work = [path = folder.path()]() -> std::optional<VolumeSpace> {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0)
            return std::nullopt;
        // `statvfs` counts blocks in fragments, so the preferred block size serves only when the
        // fragment size is 0.
        const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
        // Linux keeps no purgeable space, so there is nothing reclaimable to add.
        return from(clampedProduct(info.f_bavail, unit), clampedProduct(info.f_blocks, unit), std::nullopt);
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf
