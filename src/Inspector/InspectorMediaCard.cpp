/*
 * Turns the media facts of one file into rows, in two stages: show() hands the file to the reader
 * and draws what is already known, and the reader's onChange later leads to mediaDetailsArrived(),
 * which draws again. That second stage can also add a dimensions row to the Information rows, at
 * an index supplied from outside. Since show() forgets the index, setDimensionsRowIndex() has to
 * come after it.
 */
#include "Inspector/InspectorMediaCard.h"

#include "Inspecting/MediaDetailRows.h"
#include "Inspector/InspectorCoordinatesView.h"
#include "Inspector/InspectorRows.h"
#include "Media/MediaInfo.h"
#include "Support/Sounds.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>

namespace vf {

InspectorMediaCard::InspectorMediaCard(Host host, CopyProviders copies, InspectorMediaDetails::Read read,
                                       Clipboard& clipboard, OpenURL open, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_details(std::move(copies), std::move(read))
    , m_clipboard(clipboard)
    , m_open(std::move(open))
{
    // The guarded pointer turns a report that outlives the card into a no-op.
    m_details.onChange = [self = QPointer(this)] {
        if (self)
            self->mediaDetailsArrived();
    };
}

InspectorMediaCard::~InspectorMediaCard()
{
    m_details.cancel();
}

void InspectorMediaCard::openInDesktop(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url))
        Sounds::beep();
}

void InspectorMediaCard::show(const std::optional<FileEntry>& single)
{
    // Forgotten first: the index counts rows made for the earlier item, and facts of the new one
    // must not be inserted by it.
    m_dimensionsRowIndex.reset();
    m_details.show(single);
    showMediaRows();
}

void InspectorMediaCard::cancel()
{
    m_details.cancel();
}

InspectorInformation::Media InspectorMediaCard::media() const
{
    InspectorInformation::Media media;
    // This follows the reader's key and not its value, so it can be set together with the
    // dimensions.
    media.reading = m_details.hasKey();
    if (const std::optional<MediaDetails>& value = m_details.value())
        media.dimensions = value->basic.dimensions();
    return media;
}

void InspectorMediaCard::showMediaRows()
{
    std::vector<InspectorRows::Row> rows;
    const std::optional<MediaDetails>& value = m_details.value();
    if (value)
        for (const MediaDetailRows::Row& row : MediaDetailRows::rows(*value))
            rows.emplace_back(row.title, InspectorRows::text(row.text));
    const std::optional<MediaLocation> location =
        value && value->photo ? value->photo->location : std::optional<MediaLocation>();
    // The rows own the view: handing them the same pointer keeps it alive, while a new pointer
    // makes InspectorRows::set() delete the old one.
    if (location) {
        // A refresh with the same position keeps its view, and any text selected in it.
        if (!m_coordinates || !(m_coordinates->location() == *location))
            m_coordinates = new InspectorCoordinatesView(*location, m_clipboard, m_open);
        rows.emplace_back(QCoreApplication::translate("InspectorViewController", "GPS coordinates"), m_coordinates);
    } else {
        // The rows delete the view they no longer show.
        m_coordinates = nullptr;
    }
    // An empty list is passed on too, because that is what deletes the values of the previous
    // file.
    const bool any = !rows.empty();
    m_host.rows->set(rows);
    m_host.setVisible(any);
}

void InspectorMediaCard::mediaDetailsArrived()
{
    // Comparing with a list of one URL drops facts for another file, and also for a selection of
    // none or several.
    const std::optional<URL>& key = m_details.keyURL();
    if (!key || m_host.shownURLs() != std::vector<URL> {*key})
        return;
    const std::optional<MediaDetails>& value = m_details.value();
    const std::optional<QString> dimensions = value ? value->basic.dimensions() : std::nullopt;
    if (dimensions && m_dimensionsRowIndex) {
        const std::vector<InspectorRows::Row>& shown = m_host.infoRows->shown();
        const QString title = InspectorInformation::dimensionsTitle();
        const bool has = std::any_of(shown.begin(), shown.end(), [&](const InspectorRows::Row& row) {
            return row.first == title;
        });
        // Inserted where it would have stood had the facts been there: after the size rows.
        if (!has && shown.size() >= *m_dimensionsRowIndex) {
            std::vector<InspectorRows::Row> rows = shown;
            // With five rows and index 3 the new row becomes the fourth; index 5 appends it. The
            // other value widgets go back in by pointer, so set() keeps them and remakes only the
            // titles.
            rows.insert(rows.begin() + std::ptrdiff_t(*m_dimensionsRowIndex),
                        InspectorRows::Row {title, InspectorRows::text(*dimensions)});
            m_host.infoRows->set(rows);
            m_host.setInformationVisible(true);
        }
    }
    showMediaRows();
}

} // namespace vf
