#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vf::test {

// Real file systems for tests: sparse image files formatted and loop-mounted (tmpfs needs no image)
// in a mount namespace of the test's own, so they vanish with the process that mounted them.
//
// The outer test (any user) calls runOnOwnDisk(), which runs one DISABLED_ test again as a child
// under `unshare -m`; the child, where ownsDisks() holds, makes its disks with LoopDisk::make() and
// skips with the reason when a tool, root or loop devices are missing. The outer test then skips
// with the same reason or expects the child to pass:
//
//     TEST(CopierDisks, Fidelity) { VF_RUN_ON_OWN_DISK("CopierDisks.DISABLED_FidelityHere", DiskKind::xfs); }
//     TEST(CopierDisks, DISABLED_FidelityHere) {
//         TempTree tree;
//         VF_TAKE_OWN_DISK(disk, tree.root());  // the kind asked for by the outer test
//         ... disk->mountPoint() ...
//     }

// exfatFuse: exFAT through its FUSE driver, a disk that folds names and keeps no owners, modes or
// links; not one of the kinds every-disk tests run on.
enum class DiskKind { ext4, xfs, btrfs, tmpfs, exfatFuse };
inline constexpr std::array kDiskKinds {DiskKind::ext4, DiskKind::xfs, DiskKind::btrfs, DiskKind::tmpfs};

std::string_view diskName(DiskKind kind);
std::optional<DiskKind> diskNamed(std::string_view name);

class LoopDisk {
public:
    // Makes, formats and mounts a disk of `size` bytes (0: a small default, raised to what mkfs
    // accepts) at folder/<kind name>, its image beside it; answers the reason when it can't.
    static std::expected<std::unique_ptr<LoopDisk>, std::string> make(DiskKind kind, const std::string& folder,
                                                                       std::int64_t size = 0);
    // Unmounts and removes the image. Declare disks after the TempTree holding them.
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    DiskKind kind() const noexcept { return m_kind; }
    const std::string& mountPoint() const noexcept { return m_mountPoint; }
    // mountPoint() + "/" + relative.
    std::string path(std::string_view relative) const;

    // Unmounts and mounts the disk again (to see what reached the device, after a shutdown).
    std::expected<void, std::string> remount();

private:
    LoopDisk(DiskKind kind, std::string mountPoint, std::string image);
    std::expected<void, std::string> mountNow();

    DiskKind m_kind;
    std::string m_mountPoint;
    std::string m_image;
    bool m_mounted = false;
};

// True in the child that runOnOwnDisk() started.
bool ownsDisks();
// The disk kind the outer test asked for, in that child.
std::optional<DiskKind> askedDisk();

struct OwnDiskVerdict {
    bool skipped = false;
    std::string reason;
    bool passed = false;
    std::string output;
};

// Runs `testName` (a DISABLED_ test) again in a child of this test program under
// `unshare -m --propagation private`, with the disk kind in its environment plus `extra`.
OwnDiskVerdict runOnOwnDisk(const QString& testName, std::optional<DiskKind> kind,
                            const QProcessEnvironment& extra = {});

} // namespace vf::test

// In the outer test: skip with the child's reason, or expect it to pass.
#define VF_RUN_ON_OWN_DISK(testName, ...)                                                          \
    do {                                                                                           \
        const ::vf::test::OwnDiskVerdict vfVerdict = ::vf::test::runOnOwnDisk(testName, __VA_ARGS__); \
        if (vfVerdict.skipped)                                                                     \
            GTEST_SKIP() << vfVerdict.reason;                                                      \
        EXPECT_TRUE(vfVerdict.passed) << vfVerdict.output;                                         \
    } while (false)

// In the outer test: runs `testName` once on each kind of disk; skips only when no kind could run.
#define VF_RUN_ON_EVERY_DISK(testName)                                                             \
    do {                                                                                           \
        std::string vfReasons;                                                                     \
        int vfRan = 0;                                                                             \
        for (const ::vf::test::DiskKind vfKind : ::vf::test::kDiskKinds) {                         \
            const ::vf::test::OwnDiskVerdict vfVerdict = ::vf::test::runOnOwnDisk(testName, vfKind); \
            if (vfVerdict.skipped) {                                                               \
                vfReasons += std::string(::vf::test::diskName(vfKind)) + ": " + vfVerdict.reason + "; "; \
                continue;                                                                          \
            }                                                                                      \
            ++vfRan;                                                                               \
            EXPECT_TRUE(vfVerdict.passed) << ::vf::test::diskName(vfKind) << "\n" << vfVerdict.output; \
        }                                                                                          \
        if (vfRan == 0)                                                                            \
            GTEST_SKIP() << vfReasons;                                                             \
    } while (false)

// In the child: `var` becomes the mounted disk of the asked kind (of the size given, else a small
// default), or the test skips with the reason.
#define VF_TAKE_OWN_DISK(var, folder, ...)                                                         \
    if (!::vf::test::ownsDisks())                                                                  \
        GTEST_SKIP() << "runs only in a mount namespace of its own";                               \
    auto var##Made = ::vf::test::LoopDisk::make(::vf::test::askedDisk().value_or(::vf::test::DiskKind::tmpfs), \
                                                folder __VA_OPT__(, ) __VA_ARGS__);                \
    if (!var##Made)                                                                                \
        GTEST_SKIP() << var##Made.error();                                                         \
    const std::unique_ptr<::vf::test::LoopDisk> var = std::move(*var##Made)
