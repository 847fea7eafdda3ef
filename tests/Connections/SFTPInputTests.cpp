/*
 * Runs SFTPInput on lambdas that stand in for the real write, close and room calls, so a test
 * decides when a write blocks and sees what came through. Two semaphores hold a writer thread
 * inside the write callback: one tells the test that the write has begun, the other lets it
 * finish. Between the two, the main thread tries close() or tryWrite() against the running write.
 */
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
    // Waits until the writer is inside the callback. Without it, close() could come first and the
    // packet would be refused instead of waited for.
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

// The reply reader may send only what goes at once: never beside another write, never more than
// the room, never without knowing the room; a closed input refuses as write() does.
TEST(SFTPInputTests, ATryWriteWritesWholeOrNotAtAll)
{
    std::string written;
    std::size_t room = 10;
    std::binary_semaphore writing {0};
    std::binary_semaphore finish {0};
    bool hold = false;
    SFTPInput input(
        [&](std::string_view bytes) {
            if (hold) {
                writing.release();
                finish.acquire();
            }
            written += bytes;
        },
        [] {}, [&room] { return room; });

    // The room is 10 bytes: 11 are refused with nothing written, exactly 10 go.
    EXPECT_FALSE(input.tryWrite("eleven char"));
    EXPECT_EQ(written, "");
    EXPECT_TRUE(input.tryWrite("ten chars!"));
    EXPECT_EQ(written, "ten chars!");

    // Changed only while no writer thread runs, so a plain bool is enough. The room stays 10, so
    // the 6 bytes of "beside" are refused for the running write alone.
    hold = true;
    std::thread writer([&] { input.write("slow"); });
    writing.acquire();
    EXPECT_FALSE(input.tryWrite("beside"));
    finish.release();
    writer.join();
    hold = false;
    EXPECT_EQ(written, "ten chars!slow");

    // Without a room callback even one byte is refused.
    SFTPInput blind([&](std::string_view bytes) { written += bytes; }, [] {});
    EXPECT_FALSE(blind.tryWrite("x"));
    EXPECT_EQ(written, "ten chars!slow");

    input.close();
    EXPECT_THROW(input.tryWrite("late"), SFTPError);
    EXPECT_EQ(written, "ten chars!slow");
}

} // namespace
} // namespace vf
