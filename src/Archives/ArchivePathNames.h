#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// The tree of the paths of one answer, to refuse ambiguous ones: a name spelt two ways (the same
// under Unicode canonical equivalence), a file used as a folder, a path listed twice.
class ArchivePathNames {
public:
    static constexpr int nodeLimit = 100'000;

    // Room for `expected` nodes (at most nodeLimit) before the table grows.
    explicit ArchivePathNames(std::size_t expected = 0);

    // The components are the UTF-8 bytes of checked names. Returns the path as texts, each shared
    // with its node. Throws ArchiveReadError (unsafe, or limit past nodeLimit nodes).
    QStringList add(std::span<const std::string_view> path, std::uint8_t kind);

    int count() const noexcept { return int(m_nodes.size()); }

private:
    struct Node {
        std::uint64_t hash;
        int parent;
        std::uint32_t keyAt;        // canonically composed UTF-8, in m_bytes
        std::uint32_t spellingAt;   // as first seen; keyAt when it is already composed
        std::uint16_t keyLength;
        std::uint16_t spellingLength;
        std::uint8_t type;
        bool listed;
        QString name;
    };
    std::string_view bytes(std::uint32_t at, std::uint16_t length) const { return {m_bytes.data() + at, length}; }
    int find(std::uint64_t hash, int parent, std::string_view key) const;
    void grow();

    std::vector<Node> m_nodes;
    std::vector<int> m_slots;   // open addressing, -1 free; at most half full
    std::string m_bytes;
    int m_shift = 64;
};

} // namespace vf
