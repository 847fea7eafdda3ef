#include "Inspector/InspectorViewController.h"

#include "Copies/CopyProviders.h"
#include "Inspector/InspectorRows.h"

#include <QLabel>

namespace vf {

void InspectorViewController::setCopies(const CopyProviders& copies, const ArchiveCache* archives)
{
    m_copies = copies;
    m_archives = archives;
}

void InspectorViewController::showSelection(const std::vector<FileEntry>& items, bool sameItems,
                                            const FolderSizeLookup& folderSize, const CanMeasure& canMeasure)
{
    m_title->setText(InspectorSelectionSizes::title(std::int64_t(items.size())));
    m_title->show();
    m_subtitle->show();
    // The same selection again keeps its last totals up while they are summed anew.
    if (!sameItems) {
        const InspectorSelectionSizes::Texts calculating = InspectorSelectionSizes::calculating(partialExplanation());
        m_subtitle->setText(calculating.subtitle);
        showInformation(calculating.rows);
    }
    // Whether an item lies in a copy or an archive is asked here: those stores change on the
    // main thread, and the summing only reads the values it is handed.
    InspectorSelectionSizes::Input input = InspectorSelectionSizes::input(
        items, folderSize, canMeasure, m_copies, m_archives);
    m_summer->start(std::move(input), [this, count = items.size()](const InspectorSelectionSizes& sizes) {
        showSelectionSizes(sizes, count);
    });
    if (sameItems)
        return;
    stopPreviewing();
    m_box->showIcons(items);
}

void InspectorViewController::showSelectionSizes(const InspectorSelectionSizes& sizes, std::size_t count)
{
    const InspectorSelectionSizes::Texts texts = sizes.texts(std::int64_t(count), partialExplanation());
    m_subtitle->setText(texts.subtitle);
    showInformation(texts.rows);
}

} // namespace vf
