/*
 * Ties a Get Info item to the state it was made in: target() packs pane, revision, mode and
 * selection into a QVariant, and canGetInfo() compares them with the present state before
 * getInfo() opens the inspector.
 */
#include "BrowserView/PaneInfo.h"

#include "BrowserView/PaneCommands.h"
#include "BrowserView/PaneModes.h"

#include <utility>

namespace vf {

PaneInfo::PaneInfo(PaneInfoHost& host, const PaneModes& modes, const PaneCommands& commands)
    : m_host(host), m_modes(modes), m_commands(commands)
{
}

QVariant PaneInfo::target(std::vector<URL> urls)
{
    return QVariant::fromValue(
        Target {m_host.object(), m_host.navigationRevision(), m_modes.currentMode(), std::move(urls)});
}

bool PaneInfo::matches(const Target& target) const
{
    // The URL lists compare in order, so the same items in another order do not match.
    return target.pane.data() == m_host.object() && m_host.navigationRevision() == target.revision
        && m_modes.currentMode() == target.mode && m_host.selectedURLs() == target.urls;
}

bool PaneInfo::canGetInfo(const QVariant& represented) const
{
    // An invalid variant stands for the plain menu command and skips the match; a valid one of
    // another type is refused.
    if (represented.isValid()) {
        if (!represented.canConvert<Target>() || !matches(represented.value<Target>()))
            return false;
    }
    return m_commands.isAvailable(QByteArrayLiteral("getInfo:"));
}

void PaneInfo::getInfo(const QVariant& represented)
{
    if (canGetInfo(represented))
        m_host.showInspector();
}

} // namespace vf
