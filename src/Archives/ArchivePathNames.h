#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace vf {

// The tree of the paths of one answer, to refuse ambiguous ones: a name spelt two ways (the same
// under Unicode canonical equivalence), a file used as a folder, a path listed twice.
class ArchivePathNames {
public:
    static constexpr int nodeLimit = 100'000;

    // Throws ArchiveReadError (unsafe, or limit past nodeLimit nodes).
    void add(const QStringList& path, std::uint8_t kind);

    int count() const noexcept { return int(m_types.size()); }

private:
    struct Component {
        int parent;
        QString name;   // canonically composed
        friend bool operator==(const Component&, const Component&) = default;
        friend size_t qHash(const Component& c, size_t seed = 0) { return qHashMulti(seed, c.parent, c.name); }
    };
    QHash<Component, int> m_components;
    std::vector<QByteArray> m_spellings;
    std::vector<std::uint8_t> m_types;
    std::vector<bool> m_listed;
};

} // namespace vf
