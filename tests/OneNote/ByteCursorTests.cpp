#include "OneNote/ByteCursor.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(ByteCursorTests, placeholder)
{
    ByteCursor cursor(QByteArray("\x01\x02\x03", 3));
    EXPECT_THROW(cursor.read<std::uint32_t>(), ByteCursor::Truncated);
    EXPECT_EQ(cursor.offset, 0);
}

} // namespace
} // namespace vf
