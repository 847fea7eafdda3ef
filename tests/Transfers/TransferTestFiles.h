/*
 * Gives tests a short way to turn a path into a file URL.
 */
#pragma once

#include "Platform/URL.h"
#include "TestSupport/FileContents.h"

#include <string>

namespace vf::test {

inline URL at(const std::string& path)
{
    return URL::fileURL(path);
}

} // namespace vf::test
