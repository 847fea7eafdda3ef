#include "FileOps/FileOps.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

using namespace vf;
using vf::test::TempTree;

TEST(FileOpsNames, FittingNeverCutsACharacter)
{
    EXPECT_EQ(FileOps::fitting("\xC3\xA9\xC3\xA9\xC3\xA9", 5), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(FileOps::fitting("short", 10), "short");
    EXPECT_EQ(FileOps::fitting("\xC3\xA9", 1), "");
    // "e" + combining acute is one character.
    EXPECT_EQ(FileOps::fitting("ae\xCC\x81", 2), "a");
    // Bytes that are not UTF-8 count one each.
    EXPECT_EQ(FileOps::fitting("\xFF\xFE\xC3\xA9", 3), "\xFF\xFE");
}
