/*
 * Creates the media card and gives it callbacks into the inspector for the shown URLs and for
 * showing or hiding rows.
 */
#include "Inspector/InspectorViewController.h"

#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorMediaCard.h"
#include "Inspector/InspectorRows.h"

namespace vf {

void InspectorViewController::setMediaReader(CopyProviders copies, InspectorMediaDetails::Read read,
                                             Clipboard& clipboard, std::function<void(const QUrl&)> openMap)
{
    InspectorMediaCard::Host host;
    // Returns the member by reference, so the card sees the selection of the moment and not the
    // one at setup.
    host.shownURLs = [this]() -> const std::vector<URL>& { return m_shownURLs; };
    host.infoRows = m_infoRows;
    host.setInformationVisible = [this](bool visible) {
        (m_infoCard ? static_cast<QWidget*>(m_infoCard) : m_infoRows)->setVisible(visible);
    };
    host.rows = m_mediaRows;
    host.setVisible = [this](bool visible) { setMediaVisible(visible); };
    m_media = std::make_unique<InspectorMediaCard>(std::move(host), std::move(copies), std::move(read), clipboard,
                                                   std::move(openMap));
}

// Hides the whole card where there is one, otherwise the bare rows. The cast gives both branches a
// common type.
void InspectorViewController::setMediaVisible(bool visible)
{
    (m_mediaCard ? static_cast<QWidget*>(m_mediaCard) : m_mediaRows)->setVisible(visible);
}

} // namespace vf
