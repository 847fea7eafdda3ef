#pragma once

#include "Browser/MediaInfoLoader.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneList.h"
#include "Footprints/FolderSizer.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"
#include "Prefs/BrowserViewMode.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vf {

class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class BrowserPresentations;
class BrowserServices;
class PaneModes;
class PaneSelectionFacts;
class PaneSorting;

// What the late facts of items need from their pane.
class PaneItemFactsHost {
public:
    // The window reads the shown folder's size and the selection's sizes again.
    virtual void contentDidChange() = 0;

protected:
    ~PaneItemFactsHost() = default;
};

// The facts about listed items that arrive after their listing: media facts, folder sizes (the
// index's, else measured here), tags and icons. Each arrival redraws only the rows it concerns
// and sorts again when the order depends on it. Main thread only.
class PaneItemFacts final : public QObject {
public:
    // A folder size drops the selection's kept sum; an arrival the order depends on resorts.
    PaneItemFacts(PaneItemFactsHost& host, BrowserServices& services, const BrowserListing& listing,
                  const BrowserOrdering& ordering, const BrowserLoading& loading, BrowserPresentations& presentations,
                  PaneSelectionFacts& selection, PaneSorting& sorting, const PaneModes& modes, PaneList list);
    ~PaneItemFacts() override;

    // Gives the list's model its media texts and folder sizes.
    void wire(ListingModel::Hooks& hooks);
    MediaInfoLoader& mediaInfo() noexcept { return *m_mediaInfo; }
    FolderSizer& sizer() noexcept { return *m_sizer; }
    // The pane's folder sizer; tests give their own.
    void useFolderSizer(std::unique_ptr<FolderSizer> sizer);
    // Drops the reads and measurements asked for and not begun (the pane shows something else).
    void cancelPending();

    // Whether a folder's size may be measured: not through links, volumes or copies.
    bool canMeasure(const FileEntry& entry) const;
    // The size to show or sort by for a folder: none in a server or container copy, for a link
    // or a volume, and while it is not measured; with `request` a measurement may start.
    std::optional<FolderSize> folderSize(const URL& url, bool request);
    // The measured size, without starting anything.
    std::optional<FolderSize> knownFolderSize(const URL& url) const;
    // None for a non-folder, "—" when the folder may not be measured, "…" while it is measured.
    std::optional<QString> iconFolderSizeText(const FileEntry& entry);
    // A media column's text; asks for the facts when they are not read yet.
    QString mediaText(const FileEntry& entry, const QString& column);

    // Tags read or written: the tag cells ask the store again, and a sort by tags is redone.
    void tagsArrived();
    void iconsLoaded(const std::set<std::string>& paths);

private:
    // What is known of a folder's size now, and whether measuring it would tell more (not for
    // what the index holds or will announce, nor for what is no folder of this disk).
    struct KnownSize {
        std::optional<FolderSize> size;
        bool measurable = false;
    };
    KnownSize knownSize(const URL& url) const;
    void mediaInfoArrived(const FileEntry& entry);
    void folderSizeArrived(const URL& url);

    PaneItemFactsHost& m_host;
    BrowserServices& m_services;
    const BrowserListing& m_listing;
    const BrowserOrdering& m_ordering;
    const BrowserLoading& m_loading;
    BrowserPresentations& m_presentations;
    PaneSelectionFacts& m_selection;
    PaneSorting& m_sorting;
    const PaneModes& m_modes;
    PaneList m_list;
    std::unique_ptr<MediaInfoLoader> m_mediaInfo;
    std::unique_ptr<FolderSizer> m_sizer;
};

} // namespace vf
