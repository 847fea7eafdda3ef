#pragma once

#include "Platform/URL.h"

#include <functional>
#include <string>
#include <utility>

#include <sys/stat.h>

// Cloud placeholders whose contents are downloaded when touched. Linux file systems have no such
// flag, so here nothing is a placeholder and reads need no policy switched off; callers are
// written against this all the same, so that a placeholder never gets downloaded by a read.
namespace vf::DatalessFile {

// Whether the status marks a placeholder: never on Linux.
bool isDataless(const struct stat& status) noexcept;
// The status of the item itself (a final link not followed); false when it cannot be read.
bool isDataless(const std::string& path) noexcept;

using Predicate = std::function<bool(const URL&)>;

// True when the predicate holds for the URL or for one of its direct children (hidden ones
// included; a folder that cannot be listed has none). It does not descend further. Without a
// predicate, the path test above.
bool containsDataless(const URL& url, const Predicate& isDataless = {});

// Runs the body with the download of placeholders switched off for this thread, and answers or
// rethrows what it does. Nothing needs switching on Linux: the body just runs.
template<typename Body>
decltype(auto) withoutMaterializing(Body&& body)
{
    return std::forward<Body>(body)();
}

} // namespace vf::DatalessFile
