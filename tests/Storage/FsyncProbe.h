#pragma once

#include <functional>

namespace vf::test {

// The test binary is linked with --wrap=fsync: every fsync of the code under test goes through
// this hook first. The hook returns 0 to let the call through, or an errno value to fail it.
void setFsyncHook(std::function<int(int fd)> hook);

} // namespace vf::test
