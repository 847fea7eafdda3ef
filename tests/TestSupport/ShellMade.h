#pragma once

#include "TestSupport/RunQuietly.h"

#include <gtest/gtest.h>

#include <string>

namespace vf::test {

// Runs a shell command in the folder, so that fixtures are made by the real tools (printf,
// iconv, awk) rather than by the code under test.
inline void shellIn(const std::string& folder, const std::string& command)
{
    ASSERT_TRUE(runQuietly({"sh", "-c", "cd '" + folder + "' && " + command})) << command;
}

} // namespace vf::test
