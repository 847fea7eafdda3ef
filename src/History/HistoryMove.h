#pragma once

#include "Platform/URL.h"

#include <string>

namespace vf {

// One recorded move: the path text before and after. Paths are bytes and compared as bytes: on
// Linux two spellings of an accented name are two files.
struct HistoryMove {
    std::string from;
    std::string to;

    HistoryMove() = default;
    HistoryMove(std::string from, std::string to) : from(std::move(from)), to(std::move(to)) {}
    HistoryMove(const URL& from, const URL& to) : from(from.path()), to(to.path()) {}

    friend bool operator==(const HistoryMove&, const HistoryMove&) = default;
};

} // namespace vf
