/*
 * Forwards update checks to an optional controller; without one, a check is reported as impossible
 * and a request does nothing.
 */
#include "Settings/Updates.h"

namespace vf {

Updates& Updates::shared()
{
    // Never deleted, so references stay valid during static destruction.
    static Updates* const updates = new Updates();
    return *updates;
}

Updates::Updates(std::unique_ptr<UpdateController> controller) : m_controller(std::move(controller)) {}

bool Updates::canCheckForUpdates() const
{
    return m_controller && m_controller->canCheckForUpdates();
}

void Updates::checkForUpdates(QObject* sender)
{
    if (m_controller)
        m_controller->checkForUpdates(sender);
}

} // namespace vf
