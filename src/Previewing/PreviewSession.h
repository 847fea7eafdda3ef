#pragma once

#include "Files/FileIdentity.h"
#include "Model/ApplicationsFolders.h"
#include "Model/FileEntry.h"
#include "Model/Listing.h"
#include "OneNote/OneNoteContents.h"
#include "Previews/ArchiveLister.h"
#include "Platform/Cancel.h"
#include "Platform/SharedTask.h"
#include "Previewing/PreviewArchiveAccess.h"
#include "Previewing/PreviewItem.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <unordered_map>
#include <unordered_set>

namespace vf {



// The model of what the preview panel shows: the root entry and, for a folder, its tree of
// items, read one folder at a time as the user expands them; the selected item, the loading
// state and the last error. Every result of background work carries the revision it started
// under and is dropped once close() (and so every show) moved it on. Never touches views.
// Main thread only.
class PreviewSession final : public QObject {
public:
    // Reads one folder for the panel: the application's preview listing, which refuses folders
    // past kPreviewLimit entries. Given by the program's assembly.
    using ListingFunction = std::function<QCoro::Task<Listing>(URL folder, bool showHidden,
                                                               ApplicationsFolders applications, CancelToken token)>;
    // Whether a URL is a not yet fetched placeholder of a server or container copy; any thread.
    using IsPlaceholder = std::function<bool(const URL&)>;

    // Items made from folder listings in one session.
    static constexpr std::size_t itemLimit = 50'000;

    struct Change {
        enum class Kind {
            children,    // `item`'s children were read, or their read failed (then error() is set)
            root,        // after show, after the root's read ended, after cancelLoading stopped it
            selection,   // selected() changed
            content,     // the selected item's entry became its fetched copy
            order,       // notebook positions arrived on the root items
        };
        Kind kind;
        PreviewItem* item = nullptr;
    };

    explicit PreviewSession(ListingFunction reader, IsPlaceholder isPlaceholder = {}, QObject* parent = nullptr);
    // The same with its own archive access (tests give one with scripted reads).
    PreviewSession(ListingFunction reader, IsPlaceholder isPlaceholder, std::shared_ptr<PreviewArchiveAccess> access);
    ~PreviewSession() override;

    void show(const FileEntry& entry, bool showHidden, const ApplicationsFolders& applications);
    // Nothing (nullptr) or a registered item.
    void select(const std::shared_ptr<PreviewItem>& item);
    // Loads a folder item's children. For a folder read, the read's completion (the same one
    // while that read runs); an empty handle otherwise.
    SharedTask<void> expand(const std::shared_ptr<PreviewItem>& item);
    // Stops a running read of the item's children; loaded children stay.
    void collapse(const PreviewItem& item);
    // A placeholder was fetched: the root or the selected item shows the fetched entry.
    void fetched(const FileEntry& entry);
    // Stops loading the root (the browser's cancel button); child reads go on.
    void cancelLoading();
    // Forgets everything and stops all work; nothing is reported.
    void close();

    // Whether the root is shown as a browser rather than as a single file. Archives show as
    // single files until their listing is read here.
    bool isContainer() const;
    // Whether the item was made by this session since its last close().
    bool isKnown(const PreviewItem* item) const { return m_items.contains(item); }

    // Every read of the archive shown as root.
    const std::shared_ptr<PreviewArchiveAccess>& archiveAccess() const noexcept { return m_archiveAccess; }
    // The listing of the root archive, once read.
    const std::optional<ArchiveListing>& archive() const noexcept { return m_archive; }

    std::int64_t revision() const noexcept { return m_revision; }
    const std::optional<FileEntry>& root() const noexcept { return m_root; }
    const std::optional<FileIdentity>& rootIdentity() const noexcept { return m_rootIdentity; }
    const PreviewItem::List& roots() const noexcept { return m_roots; }
    const std::shared_ptr<PreviewItem>& selected() const noexcept { return m_selected; }
    bool isLoading() const noexcept { return m_isLoading; }
    bool isClosed() const noexcept { return m_isClosed; }
    // The last error of listing the root or a folder; a FileError, PosixError or another vf::Error.
    std::exception_ptr error() const noexcept { return m_error; }
    bool showHidden() const noexcept { return m_showHidden; }
    const ApplicationsFolders& applications() const noexcept { return m_applications; }

    std::function<void(const Change&)> onChange;

private:
    using NotebookRead = std::function<QCoro::Task<std::optional<OneNoteContents>>(CancelToken token)>;
    // A listing checked and ordered away from the main thread, with the names' collation keys.
    struct Checked {
        std::vector<FileEntry> entries;
        std::vector<std::string> keys;
        std::vector<QString> filterNames;
        // Whether a notebook's table of contents is among the names.
        bool hasNotebook = false;
    };

    void report(Change::Kind kind, PreviewItem* item = nullptr);
    void showFolder();
    void showArchive();
    static QCoro::Task<void> readArchive(QPointer<PreviewSession> self, std::int64_t revision, CancelToken token,
                                         std::shared_ptr<PreviewArchiveAccess> access, URL archive);
    void showListing(ArchiveListing listing);
    bool isCurrent(std::int64_t revision) const { return !m_isClosed && m_revision == revision; }
    static QCoro::Task<void> readRoot(QPointer<PreviewSession> self, std::int64_t revision, CancelToken token,
                                      ListingFunction reader, URL folder, bool showHidden,
                                      ApplicationsFolders applications);
    static QCoro::Task<void> readChildren(QPointer<PreviewSession> self, std::weak_ptr<PreviewItem> item,
                                          std::int64_t revision, std::uint64_t read, CancelToken token,
                                          ListingFunction reader, URL folder, bool showHidden,
                                          ApplicationsFolders applications);
    // The listing, checked: throws FileError tooLarge past the item budget (`known` items made
    // already) and corrupt for a listing that breaks its own rules.
    static QCoro::Task<Checked> check(Listing listing, ApplicationsFolders applications, std::size_t known);
    static Checked checked(Listing listing, const ApplicationsFolders& applications);
    static void checkBudget(std::size_t known, std::size_t count);
    // The checked entries as registered items.
    PreviewItem::List makeItems(Checked listing, const std::shared_ptr<PreviewItem>& parent);
    // Orders the roots by the table of contents among the entries.
    void orderNotebook(std::vector<FileEntry> entries);
    std::vector<FileEntry> rootEntries() const;
    static QCoro::Task<void> readNotebook(QPointer<PreviewSession> self, std::int64_t revision,
                                          std::uint64_t generation, PreviewItem::List roots, NotebookRead read,
                                          CancelToken token);
    static QCoro::Task<std::optional<OneNoteContents>> notebook(std::vector<FileEntry> entries,
                                                                IsPlaceholder isPlaceholder, CancelToken token);

    struct ChildRead {
        std::uint64_t id = 0;
        SharedTask<void> task;
    };

    ListingFunction m_reader;
    IsPlaceholder m_isPlaceholder;
    std::unique_ptr<CancelSource> m_rootRead;
    std::shared_ptr<PreviewArchiveAccess> m_archiveAccess = std::make_shared<PreviewArchiveAccess>();
    std::unique_ptr<CancelSource> m_archiveTask;
    std::optional<ArchiveListing> m_archive;
    std::unordered_map<const PreviewItem*, ChildRead> m_childReads;
    std::uint64_t m_reads = 0;
    std::unordered_set<const PreviewItem*> m_items;
    std::unique_ptr<CancelSource> m_notebookTask;
    std::uint64_t m_notebookGeneration = 0;
    std::int64_t m_revision = 0;
    bool m_showHidden = false;
    ApplicationsFolders m_applications;
    std::optional<FileEntry> m_root;
    std::optional<FileIdentity> m_rootIdentity;
    PreviewItem::List m_roots;
    std::shared_ptr<PreviewItem> m_selected;
    bool m_isLoading = false;
    bool m_isClosed = true;
    std::exception_ptr m_error;
};

} // namespace vf
