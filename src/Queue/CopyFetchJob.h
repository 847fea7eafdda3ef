#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/URL.h"

#include <functional>
#include <vector>

namespace vf {

// A transfer-queue job that fetches placeholders and then runs its follow-up.
struct CopyFetchJob {
    std::vector<URL> items;
    CopyProviders copies;
    std::function<void()> followUp;
};

} // namespace vf
