#pragma once

#include "Copies/CopyProviders.h"
#include "Platform/CommandDispatcher.h"
#include "Previewing/PreviewAction.h"
#include "Previewing/PreviewListing.h"
#include "Previewing/PreviewSession.h"
#include "PreviewsView/RichPreview.h"

#include <QIcon>
#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QMimeType;

namespace vf {

class Clipboard;
class ElidedLabel;
class FileThumbnails;
class NotificationCenter;
class MediaAnalysisReader;
class Prefs;
class PreviewBrowserFooter;
class PreviewBrowserGrid;
class PreviewCommandTarget;
class PreviewControls;
class PreviewDocumentSearch;
class PreviewFileView;
class PreviewMeasurement;
class PreviewOutlineModel;
class PreviewOutlineView;
class PreviewProviderContent;
class PreviewArchiveContent;
class PreviewPasswordPrompt;
class PreviewSplitViewController;

// The panel's content: the outline of a folder's tree beside the detail view of the chosen
// item, the control bar above and a footer with the shown path, what loads and what failed below.
// A right click on the outline offers the bar's Actions menu; a dragged row is copied. A plain file is
// previewed without the browser. It follows its session's changes; made for one open panel and
// closed with it. While the panel is active it answers every command, so that none changing
// files reaches the browser window behind it. Main thread only.
class PreviewBrowserController final : public QWidget, public CommandResponder {
    Q_OBJECT
public:
    using Action = std::function<void(PreviewAction action, const PreviewCommandTarget& target)>;
    struct Services {
        Prefs& preferences;
        Clipboard* clipboard;
        MediaAnalysisReader& media;
        RichPreview::Makers makers;
        // Reads one folder of the panel (the application's limited preview listing).
        PreviewSession::ListingFunction listing;
        CopyProviders copies;
        // Carries an action out (the coordinator), only while its target still holds.
        Action onAction;
        // The icon the file views draw for an entry.
        std::function<QIcon(const FileEntry& entry)> iconOf = {};
        // The icon of a content type, for the entries inside an archive.
        std::function<QIcon(const QMimeType& type)> typeIconOf = {};
        // The shared thumbnail service of the icon grid; without one its cells show icons.
        FileThumbnails* thumbnails = nullptr;
        // The program's notices, for copies' files fetched elsewhere; none hears nothing.
        NotificationCenter* notifications = nullptr;
        // Carries Open or Copy out on an archive member's extracted file (the coordinator).
        std::function<void(PreviewAction action, const PreviewCommandTarget& target, const URL& file)> onExported = {};
    };

    explicit PreviewBrowserController(Services services, QWidget* parent = nullptr);
    ~PreviewBrowserController() override;

    PreviewSession& session() noexcept { return *m_session; }
    const PreviewListing& listing() const noexcept { return m_listing; }
    void close();
    bool isClosed() const noexcept { return m_closed; }
    // The view that takes the keys when the panel opens.
    QWidget* focusView() const;

    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

    PreviewSplitViewController* split() const noexcept { return m_split; }
    PreviewFileView* fileView() const noexcept { return m_fileView; }
    PreviewOutlineView* outline() const noexcept { return m_outline; }
    PreviewOutlineModel* outlineModel() const noexcept { return m_model; }
    PreviewControls* controls() const noexcept { return m_controls; }
    QLineEdit* search() const;
    PreviewBrowserFooter* footer() const noexcept { return m_footer; }
    ElidedLabel* footerPath() const;
    ElidedLabel* footerStatus() const;
    PreviewMeasurement& measurement() const noexcept { return *m_measurement; }
    // Fetches of server and container copies' files.
    PreviewProviderContent& providerContent() const noexcept { return *m_providerContent; }
    // The icons mode and its grid.
    PreviewBrowserGrid& iconMode() const noexcept { return *m_grid; }
    PreviewArchiveContent& archiveContent() const noexcept { return *m_content; }
    PreviewPasswordPrompt& passwordPrompt() const noexcept { return *m_prompt; }

    // The footer's buttons.
    void calculatePreviewSize();
    void cancelPreviewLoading();

private:
    void wireControls();
    void configureOutline();
    // A drag of a row carries its file; of an archive member, only a chosen picture's page.
    QMimeData* draggedPage(const QModelIndex& row);
    void changed(const PreviewSession::Change& change);
    void refreshTree(bool reorder);
    void fitColumns();
    void columnResized(int column, int width);
    void sortChanged(int column, Qt::SortOrder order);
    void selectionChanged();
    void expanded(const QModelIndex& index);
    void collapsed(const QModelIndex& index);
    void filter(const QString& text);
    void chooseSort(PreviewListing::Key key);
    void updateSearch();
    void updateViewControls();
    void previewOptionsChanged();
    void goToEnclosingFolder();
    // The rich preview's find, when the detail view shows one that offers it.
    PreviewDocumentSearch* documentSearch() const;
    // The panel's text field being edited, if any.
    QLineEdit* editingText() const;
    void open();
    // The action for the target; Open and Copy of an archive member go to its extracted copy.
    void perform(PreviewAction action, const std::shared_ptr<const PreviewCommandTarget>& target);
    void wireArchive();
    void updateFooter();
    bool eventFilter(QObject* watched, QEvent* event) override;

    Services m_services;
    std::unique_ptr<PreviewSession> m_session;
    PreviewListing m_listing;
    PreviewOutlineModel* m_model;
    PreviewOutlineView* m_outline;
    QWidget* m_listHost;
    PreviewFileView* m_fileView;
    PreviewSplitViewController* m_split;
    PreviewControls* m_controls = nullptr;
    PreviewBrowserFooter* m_footer = nullptr;
    std::unique_ptr<PreviewMeasurement> m_measurement;
    std::unique_ptr<PreviewProviderContent> m_providerContent;
    std::unique_ptr<PreviewBrowserGrid> m_grid;
    PreviewArchiveContent* m_content;
    PreviewPasswordPrompt* m_prompt;
    std::shared_ptr<const PreviewCommandTarget> m_target;
    QMap<QString, double> m_columnWidths;
    std::int64_t m_shownRevision = -1;
    // Raised while the controller changes the outline itself, so its signals do not feed back.
    bool m_applying = false;
    bool m_fitting = false;
    bool m_closed = false;
    // A preview came or went in the detail view: its find is looked at once it is whole.
    bool m_searchCheckPending = false;
};

} // namespace vf
