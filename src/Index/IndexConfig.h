#pragma once

#include "Platform/URL.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vf {

namespace SecureStorage {
class Context;
}

// What the index covers and where its snapshot lives. Paths are bytes.
struct IndexConfig {
    std::vector<std::string> roots;     // in order; the order is compared with the snapshot's
    std::set<std::string> excluded;     // folders kept as entries, their contents left out
    std::set<std::string> noise;        // folders whose contents are flagged as noise
    URL file;                           // the snapshot, named IndexPersistence::cacheName
    std::shared_ptr<const SecureStorage::Context> storage;
};

} // namespace vf
