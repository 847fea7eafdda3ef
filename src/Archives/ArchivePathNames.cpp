#include "Archives/ArchivePathNames.h"

#include "Archives/ArchiveReadError.h"

namespace vf {

void ArchivePathNames::add(const QStringList& path, std::uint8_t kind)
{
    int parent = -1;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const bool last = i == path.size() - 1;
        const std::uint8_t expected = last ? kind : 2;
        const QByteArray spelling = path[i].toUtf8();
        const Component key{parent, path[i].normalized(QString::NormalizationForm_C)};
        const auto found = m_components.constFind(key);
        if (found != m_components.constEnd()) {
            const int node = *found;
            if (m_spellings[node] != spelling || m_types[node] != expected || (last && m_listed[node]))
                throw ArchiveReadError(ArchiveReadError::Code::unsafe);
            if (last)
                m_listed[node] = true;
            parent = node;
            continue;
        }
        if (count() >= nodeLimit)
            throw ArchiveReadError(ArchiveReadError::Code::limit);
        const int node = count();
        m_components.insert(key, node);
        m_spellings.push_back(spelling);
        m_types.push_back(expected);
        m_listed.push_back(last);
        parent = node;
    }
}

} // namespace vf
