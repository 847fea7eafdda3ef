/*
 * Checks how the soft limit on open files is raised, first as a plain calculation and then through
 * replaceable read and write functions. One table feeds both, so the value calculated and the
 * value written can't drift apart. The process's own limits stay untouched.
 */
#include "App/OpenFilesLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace vf {
namespace {

struct LimitCase {
    const char* name;
    rlim_t soft;
    rlim_t hard;
    // Empty when the soft limit must stay as it is.
    std::optional<rlim_t> raised;
};

// With a ceiling of 8192, a hard limit of 4096 gives 4096 and one of 20000 gives 8192. A soft
// limit of 9000 stays, even below a hard limit of 10000.
const LimitCase limitCases[] = {
    {"hard limit below the ceiling", 256, 4096, 4096},
    {"unlimited hard limit", 256, RLIM_INFINITY, 8192},
    {"hard limit above the ceiling", 256, 20000, 8192},
    {"already above the ceiling", 10240, RLIM_INFINITY, std::nullopt},
    {"at the ceiling", 8192, RLIM_INFINITY, std::nullopt},
    {"at the hard limit", 4096, 4096, std::nullopt},
    {"above the ceiling below the hard limit", 9000, 10000, std::nullopt},
    {"both unlimited", RLIM_INFINITY, RLIM_INFINITY, std::nullopt},
};

TEST(OpenFilesLimit, RaisesToTheSmallerOfHardLimitAndCeilingNeverLowers)
{
    for (const LimitCase& c : limitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenFilesLimit::raisedSoftLimit(c.soft, c.hard), c.raised);
    }
}

TEST(OpenFilesLimit, SetsOnlyTheSoftLimitAndOnlyWhenRaised)
{
    for (const LimitCase& c : limitCases) {
        SCOPED_TRACE(c.name);
        std::optional<rlimit> set;
        OpenFilesLimit::raise(
            [&](rlimit* limits) {
                limits->rlim_cur = c.soft;
                limits->rlim_max = c.hard;
                return 0;
            },
            [&](const rlimit* limits) {
                set = *limits;
                return 0;
            });
        if (c.raised) {
            ASSERT_TRUE(set.has_value());
            EXPECT_EQ(set->rlim_cur, *c.raised);
            EXPECT_EQ(set->rlim_max, c.hard);
        } else {
            EXPECT_FALSE(set.has_value());
        }
    }
}

TEST(OpenFilesLimit, AFailingReadSetsNothing)
{
    bool setCalled = false;
    // If the result were ignored, the values 1 and unlimited would give 8192 and the second
    // function would be called.
    OpenFilesLimit::raise(
        [](rlimit* limits) {
            // What a failing call may leave behind must not be used.
            limits->rlim_cur = 1;
            limits->rlim_max = RLIM_INFINITY;
            errno = EPERM;
            return -1;
        },
        [&](const rlimit*) {
            setCalled = true;
            return 0;
        });
    EXPECT_FALSE(setCalled);
}

} // namespace
} // namespace vf
