#pragma once

#include "TestSupport/RunQuietly.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace vf::test {

// The environment variable that tells a test it runs as the child of inUserNamespace().
inline constexpr const char* kInNamespace = "VF_IN_USER_NAMESPACE";

// Runs one test of this program again, as root of a new user (and mount) namespace, after the
// shell commands in `setup`; fails the calling test with the child's output when it fails.
// False when user namespaces are off here (the caller skips).
inline bool inUserNamespace(const std::string& test, const std::string& setup = "true")
{
    if (!runQuietly({"unshare", "-U", "-r", "-m", "true"}))
        return false;
    TempTree output;
    const std::string log = output.path("log");
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    std::ostringstream script;
    script << setup << " && " << kInNamespace << "=1 exec '" << self << "' --gtest_filter=" << test << " > '" << log
           << "' 2>&1";
    const bool passed = runQuietly({"unshare", "-U", "-r", "-m", "sh", "-c", script.str()});
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(passed) << text.str();
    return true;
}

} // namespace vf::test
