/*
 * Answers the collaborators from whatever the controller holds when the call comes, so a callback
 * set or replaced later takes effect at once. An unset callback is no error: nothing is a
 * placeholder, icon and preview are none, and showing a folder does nothing.
 */
#include "Inspector/InspectorViewHost.h"

#include "Inspector/InspectorViewController.h"

namespace vf {

const std::vector<URL>& InspectorViewHost::shownURLs() const
{
    return m_inspector.shownURLs();
}

bool InspectorViewHost::isPlaceholder(const FileEntry& entry) const
{
    return m_inspector.isPlaceholder && m_inspector.isPlaceholder(entry);
}

std::optional<QIcon> InspectorViewHost::iconFor(const FileEntry& entry) const
{
    // Calling an empty std::function throws, hence the test; none tells the caller that no icon
    // was chosen here.
    if (!m_inspector.iconFor)
        return std::nullopt;
    return m_inspector.iconFor(entry);
}

QWidget* InspectorViewHost::makePreview(const FileEntry& item, std::function<void()> fallback)
{
    return m_inspector.makePreview ? m_inspector.makePreview(item, std::move(fallback)) : nullptr;
}

void InspectorViewHost::showFolder(const URL& folder, const URL& item)
{
    if (m_inspector.onShowFolder)
        m_inspector.onShowFolder(folder, item);
}

} // namespace vf
