/*
 * Routes a command to the first responder in the chain that takes its action. If that one refuses
 * to validate it, later responders are not tried.
 */
#include "Platform/CommandDispatcher.h"

#include "Platform/ResumeContext.h"

namespace vf {

CommandDispatcher::CommandDispatcher(Chain chain)
    : m_chain(std::move(chain))
{
}

CommandResponder* CommandDispatcher::target(const QByteArray& action) const
{
    // Calling an empty std::function would throw.
    if (!m_chain)
        return nullptr;
    for (CommandResponder* responder : m_chain()) {
        if (responder && responder->respondsTo(action))
            return responder;
    }
    return nullptr;
}

bool CommandDispatcher::validate(CommandItem& item) const
{
    assertMainThread();
    CommandResponder* responder = target(item.action);
    item.enabled = responder && responder->validateCommand(item);
    return item.enabled;
}

// Taken by value: what validation changes reaches performCommand() but not the caller.
bool CommandDispatcher::perform(CommandItem item) const
{
    assertMainThread();
    CommandResponder* responder = target(item.action);
    if (!responder || !responder->validateCommand(item))
        return false;
    responder->performCommand(item);
    return true;
}

} // namespace vf
