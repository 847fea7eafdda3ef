/*
 * Reads the variant inside a destination, to give out its folder location or to name its case for
 * debugging.
 */
#include "Window/Destination.h"

namespace vf {

const URL* Destination::folderURL() const noexcept
{
    const auto* folder = std::get_if<Folder>(&m_value);
    // Points into this object's own value, so it must not outlive the destination.
    return folder ? &folder->url : nullptr;
}

QString Destination::debugDescription() const
{
    if (const auto* folder = std::get_if<Folder>(&m_value))
        return QStringLiteral("folder(%1)").arg(folder->url.displayPath());
    if (const auto* search = std::get_if<Search>(&m_value))
        return QStringLiteral("search(%1, %2)").arg(search->query,
            search->scope ? search->scope->displayPath() : QStringLiteral("everywhere"));
    return isRecents() ? QStringLiteral("recents") : QStringLiteral("duplicates");
}

} // namespace vf
