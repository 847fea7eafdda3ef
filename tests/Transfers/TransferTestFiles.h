#pragma once

#include "Platform/URL.h"

#include <fstream>
#include <iterator>
#include <string>

namespace vf::test {

inline URL at(const std::string& path)
{
    return URL::fileURL(path);
}

// The bytes of a file; empty when it cannot be read.
inline std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace vf::test
