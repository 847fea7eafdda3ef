#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// AppleDouble companions as the other platform writes them beside a file ("._name", or in a zip
// under "__MACOSX/"), for archives made in tests.
namespace vf::test {

inline std::string bigEndian(std::uint32_t value, int width)
{
    std::string out;
    for (int i = width - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

// One companion: Finder information, the attributes after it, then a resource fork. With
// `malformed` every attribute's name length says 1 (only the ending zero), which is refused.
inline std::string appleDouble(const std::string& finderInfo,
                               const std::vector<std::pair<std::string, std::string>>& attributes, const std::string& fork,
                               bool malformed = false)
{
    std::string records;
    std::string values;
    const std::size_t recordsStart = 120;
    std::size_t recordsSize = 0;
    for (const auto& [name, value] : attributes)
        recordsSize += (name.size() + 1 + 14) & ~std::size_t(3);
    for (const auto& [name, value] : attributes) {
        const std::size_t length = malformed ? 1 : name.size() + 1;
        std::string record = bigEndian(std::uint32_t(recordsStart + recordsSize + values.size()), 4)
                             + bigEndian(std::uint32_t(value.size()), 4) + bigEndian(0, 2) + char(length) + name + '\0';
        record.resize((name.size() + 1 + 14) & ~std::size_t(3), '\0');
        records += record;
        values += value;
    }
    std::string info = finderInfo;
    info.resize(32, '\0');
    if (!attributes.empty()) {
        info += std::string(2, '\0') + "ATTR" + std::string(30, '\0') + bigEndian(std::uint32_t(attributes.size()), 2)
                + records + values;
    }
    const std::size_t forkAt = 50 + info.size();
    return bigEndian(0x00051607, 4) + bigEndian(0x00020000, 4) + std::string(16, ' ') + bigEndian(2, 2)
           + bigEndian(9, 4) + bigEndian(50, 4) + bigEndian(std::uint32_t(info.size()), 4)
           + bigEndian(2, 4) + bigEndian(std::uint32_t(forkAt), 4) + bigEndian(std::uint32_t(fork.size()), 4) + info + fork;
}

inline std::string blankFork()
{
    std::string fork(286, '\0');
    for (const std::size_t at : {0u, 256u})
        fork.replace(at, 16, bigEndian(256, 4) + bigEndian(256, 4) + bigEndian(0, 4) + bigEndian(30, 4));
    fork.replace(16, 46, "This resource fork intentionally left blank   ");
    fork.replace(280, 6, std::string("\x00\x1C\x00\x1E\xFF\xFF", 6));
    return fork;
}

} // namespace vf::test
