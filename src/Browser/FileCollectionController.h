#pragma once

#include "Browser/BrowserOrdering.h"
#include "Copies/CopyProviders.h"
#include "Model/FileEntry.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

class QWidget;

namespace vf {

// The allocated size of an item as the disk-usage mode shows it.
struct DiskSizeMeasurement {
    enum class Kind { measured, partial, measuring, unavailable };
    Kind kind = Kind::unavailable;
    std::int64_t bytes = 0;   // measured and partial only

    static DiskSizeMeasurement measured(std::int64_t b) { return {Kind::measured, b}; }
    static DiskSizeMeasurement partial(std::int64_t b) { return {Kind::partial, b}; }
    static DiskSizeMeasurement measuring() { return {Kind::measuring, 0}; }
    static DiskSizeMeasurement unavailable() { return {Kind::unavailable, 0}; }
    friend bool operator==(const DiskSizeMeasurement& a, const DiskSizeMeasurement& b)
    {
        const bool counted = a.kind == Kind::measured || a.kind == Kind::partial;
        return a.kind == b.kind && (!counted || a.bytes == b.bytes);
    }
    static QString partialExplanation();
};

// What the pane adds to its items while it shows search results from several folders.
struct FileCollectionDetails {
    // Location key of an entry to the label of its result group.
    std::unordered_map<std::string, QString> groups;
    CopyProviders copies;

    // The line under an item: its group and its folder, joined by " · ".
    QString text(const FileEntry& entry) const;
};

// What a pane hands a view mode each time what it shows changes.
struct FileCollectionContent {
    bool complete = true;
    std::optional<URL> directory;
    std::vector<FileEntry> entries;
    // Matched character positions of a name, by the entry's URL.
    std::unordered_map<URL, std::vector<int>> matches;
    std::optional<FileCollectionDetails> details;
};

// How a pane's items changed since the content it last handed a mode, step by step in the order
// the steps were taken; each step's rows count the items as that step finds them. The entries are
// the pane's own, shared: a mode copies what it keeps and never changes them.
struct FileCollectionChanges {
    struct Step {
        enum class Kind { insert, remove, update };
        Kind kind = Kind::insert;
        // insert: the ascending rows the new items take once inserted; remove: the ascending rows
        // taken out; update: the first and the last row of a range read again in place.
        std::vector<int> rows;
        // insert: one per row; update: one per row of the range, or none when only facts the
        // entries do not hold changed.
        std::vector<std::shared_ptr<const FileEntry>> entries;
    };
    std::vector<Step> steps;
    bool complete = true;
    // Items once every step is taken.
    std::size_t count = 0;
};

// The pane's answers about its items; every closure holds the pane weakly and has a fallback.
struct FileCollectionMetadata {
    std::function<bool(const FileEntry&, const FileEntry&)> ordered;
    std::function<bool(const FileEntry&)> canMeasure;
    std::function<std::optional<std::int64_t>(const FileEntry&)> size;
    std::optional<BrowserOrdering::Snapshot> sortedBy;
    std::function<DiskSizeMeasurement(const FileEntry&)> diskSize;   // none: sizes are not measured here
};

// What every view mode other than the list offers its pane. Main thread only.
class FileCollectionController {
public:
    virtual ~FileCollectionController() = default;

    // The selected items in the mode's order.
    virtual std::vector<FileEntry> selectedEntries() const { return {}; }
    // Hands each selected item to the function in the mode's order; modes that can read their
    // selection in place do so without a copy.
    virtual void visitSelectedEntries(const std::function<void(const FileEntry&)>& visit) const
    {
        for (const FileEntry& entry : selectedEntries())
            visit(entry);
    }
    std::vector<URL> selectedURLs() const;
    // How many items are selected; modes that know it from their selection's ranges say so
    // without reading the items.
    virtual std::size_t selectionCount() const
    {
        std::size_t count = 0;
        visitSelectedEntries([&count](const FileEntry&) { ++count; });
        return count;
    }
    virtual void apply(FileCollectionContent content, const FileCollectionMetadata& metadata, bool animated)
    {
        static_cast<void>(content);
        static_cast<void>(metadata);
        static_cast<void>(animated);
    }
    // Takes what changed since the last content or changes, in place of a whole new content;
    // false when the mode cannot, and then the pane hands over the whole content.
    virtual bool applyChanges(const FileCollectionChanges& changes)
    {
        static_cast<void>(changes);
        return false;
    }
    // Whether the mode takes changes at all: the pane writes them down only for one that does.
    virtual bool followsChanges() const { return false; }
    // Whether the view is laid out against the pane view's safe area instead of its edges.
    virtual bool insetsContentToSafeArea() const { return false; }
    virtual void select(const std::vector<URL>& urls, bool scroll)
    {
        static_cast<void>(urls);
        static_cast<void>(scroll);
    }
    // Moves on whenever the selection or the items change; none when the mode does not tell.
    virtual std::optional<std::int64_t> selectionRevision() const { return std::nullopt; }
    // Whether every item is selected, told from the selection's ranges without reading the items.
    virtual bool selectsEveryItem() const { return false; }
    // Selects every item as one range, the first one leading and, with `scroll`, shown.
    virtual void selectEveryItem(bool scroll) { static_cast<void>(scroll); }
    // The view taking keyboard focus; the mode's view, which the pane puts in place of its list.
    virtual QWidget* view() { return nullptr; }
    virtual QWidget* focusView() { return view(); }
    virtual std::optional<QRect> screenRect(const URL& url) const
    {
        static_cast<void>(url);
        return std::nullopt;
    }
    virtual bool beginRename(const URL& url)
    {
        static_cast<void>(url);
        return false;
    }
    virtual void cancelRename() {}
    virtual void stopBackgroundWork() {}

    // The pane, to which the controller reports opens, drops, selection changes, keys and renames.
    QPointer<QObject> fileDelegate;

    bool isViewLoaded() const noexcept { return m_viewLoaded; }
    bool isInPane() const noexcept { return m_inPane; }
    bool hasParent() const noexcept { return m_hasParent; }
    void noteViewLoaded() noexcept { m_viewLoaded = true; }
    void noteInPane(bool inPane) noexcept { m_inPane = inPane; }
    void noteParent() noexcept { m_hasParent = true; }

private:
    bool m_viewLoaded = false;
    bool m_inPane = false;
    bool m_hasParent = false;
};

} // namespace vf
