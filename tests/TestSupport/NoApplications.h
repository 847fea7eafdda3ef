#pragma once

#include "Model/ApplicationsFolders.h"

namespace vf::test {

// Applications folders that never exist, so no launcher is merged into a listing under test.
inline const ApplicationsFolders kNoApplications {URL::fileURL("/nonexistent/installed"),
                                                  URL::fileURL("/nonexistent/user")};

} // namespace vf::test
