#pragma once

#include "Inspecting/InspectorInformation.h"
#include "Inspecting/InspectorMediaDetails.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

class Clipboard;
class InspectorRows;

// The Media card of the one item the inspector shows: its media facts read in the background,
// their rows, a photo's position with its links, and the Dimensions row that the Information card
// could not have before the facts arrived. Main thread.
class InspectorMediaCard final : public QObject {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl&)>;

    // What the card needs of the inspector it belongs to.
    struct Host {
        // The URLs the inspector shows now.
        std::function<const std::vector<URL>&()> shownURLs;
        // The Information card's rows, and showing or hiding that card.
        InspectorRows* infoRows = nullptr;
        std::function<void(bool)> setInformationVisible;
        // The Media card's rows, and showing or hiding that card.
        InspectorRows* rows = nullptr;
        std::function<void(bool)> setVisible;
    };

    // The clipboard must outlive the card; `open` is given a photo's web map link.
    InspectorMediaCard(Host host, CopyProviders copies, InspectorMediaDetails::Read read, Clipboard& clipboard,
                       OpenURL open, QObject* parent = nullptr);
    ~InspectorMediaCard() override;

    // Every show of the inspector: the single shown item, none for nothing or several. A new file
    // empties the card until its facts arrive; the same file unchanged keeps them.
    void show(const std::optional<FileEntry>& single);
    // The Information card's rows were made with the Dimensions row belonging at `index` (none
    // when the item is not media).
    void setDimensionsRowIndex(std::optional<std::size_t> index) { m_dimensionsRowIndex = index; }
    // What the reader knows of the shown item, for its Information rows.
    InspectorInformation::Media media() const;

    void showMediaRows();
    void mediaDetailsArrived();
    // Stops the read and forgets the file, as the inspector does when it stops previewing.
    void cancel();

    InspectorMediaDetails& mediaDetails() noexcept { return m_details; }
    InspectorCoordinatesView* coordinatesView() const noexcept { return m_coordinates; }

    // The maps opener the window gives: the desktop's browser, a beep when none takes the link.
    static void openInDesktop(const QUrl& url);

private:
    Host m_host;
    InspectorMediaDetails m_details;
    Clipboard& m_clipboard;
    OpenURL m_open;
    // Owned by the rows once shown; kept while consecutive facts carry the same position.
    QPointer<InspectorCoordinatesView> m_coordinates;
    std::optional<std::size_t> m_dimensionsRowIndex;
};

} // namespace vf
