#pragma once

#include <string>
#include <string_view>

namespace vf::test {

// A real file of the shared corpus, read where it lies (the repository holds no copy).
inline std::string corpusFile(std::string_view relative)
{
    return std::string(VF_CORPUS_DIR) + '/' + std::string(relative);
}

} // namespace vf::test
