#include "Connections/SFTPInput.h"
#include "Connections/SFTPPackets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>

namespace vf {
namespace {

TEST(SFTPInputTests, ACloseDuringAWriteWaitsForItAndLaterWritesAreRefused)
{
    std::binary_semaphore writing {0};
    std::binary_semaphore finish {0};
    std::string written;
    std::atomic<int> closes {0};
    SFTPInput input(
        [&](std::string_view bytes) {
            writing.release();
            finish.acquire();
            written += bytes;
        },
        [&] { ++closes; });

    std::thread writer([&] { input.write("packet"); });
    writing.acquire();
    input.close();
    EXPECT_EQ(input.state(), SFTPInput::State::closing);
    EXPECT_EQ(closes, 0) << "closed under a running write";
    finish.release();
    writer.join();
    EXPECT_EQ(written, "packet");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(input.state(), SFTPInput::State::closed);

    try {
        input.write("late");
        ADD_FAILURE() << "wrote after the close";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error, SFTPError::disconnected(""));
    }
    input.close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(written, "packet");
}

} // namespace
} // namespace vf
