#pragma once

#include "Browser/ColumnController.h"
#include "Browser/DirectoryReader.h"
#include "ColumnView/ColumnPane.h"
#include "ColumnView/ColumnPreviewPane.h"
#include "GridView/InlineRenameField.h"
#include "Views/FileViewKey.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QMenu;

namespace vf {

class FileCollectionViewDelegate;
class Prefs;

// The columns mode: a strip of columns, one per folder level from the pane's folder down to the
// deepest opened folder, and a preview column for a single selected file. It never navigates the
// pane: opening a folder adds a column, and the folder the columns point at is reported as the
// pane's column location. Main thread only.
class ColumnBrowserViewController final : public QObject, public ColumnController {
    Q_OBJECT
public:
    using IconOf = std::function<QIcon(const FileEntry&)>;
    using Order = ColumnPane::Order;

    static constexpr double minimumWidth = 140;
    static constexpr double maximumWidth = 640;
    static constexpr int revealMs = 220;

    ColumnBrowserViewController(BrowserServices& services, IconOf iconOf);
    ~ColumnBrowserViewController() override;

    // What the pane asks of a view mode.
    std::vector<FileEntry> selectedEntries() const override;
    void apply(FileCollectionContent content, const FileCollectionMetadata& metadata, bool animated) override;
    bool applyChanges(const FileCollectionChanges& changes) override;
    bool followsChanges() const override { return true; }
    bool insetsContentToSafeArea() const override { return true; }
    void select(const std::vector<URL>& urls, bool scroll) override;
    QWidget* view() override;
    QWidget* focusView() override;
    std::optional<QRect> screenRect(const URL& url) const override;
    bool beginRename(const URL& url) override;
    void cancelRename() override;
    void stopBackgroundWork() override;
    void refreshVisibleRows() override { refreshVisibleRows(std::nullopt); }
    void restyle() override;
    std::optional<URL> activeFolder() const override;

    void refreshVisibleRows(const std::optional<std::vector<std::string>>& paths);
    void resortLoadedColumns();
    void reveal(const URL& url);
    void renameWhenShown(const URL& url, const URL& folder);
    bool focusParentColumn();
    // Forgets a rename or a selection that waits for a column's listing.
    void dropWaitingIntents() { dropIntents(); }

    // How the columns read; the services' reader unless set before the first column.
    DirectoryReader directoryReader;
    Order sortComparator;
    std::optional<BrowserOrdering::Snapshot> sortedBy;
    std::function<bool()> showHidden;
    double defaultColumnWidth = 230;
    double previewColumnWidth = 290;

    const std::optional<URL>& root() const noexcept { return m_root; }
    const std::optional<URL>& location() const noexcept { return m_location; }
    const std::vector<ColumnPane*>& panes() const noexcept { return m_panes; }
    ColumnPreviewPane* preview() const noexcept { return m_preview; }
    int activeIndex() const noexcept { return m_activeIndex; }
    ColumnPane* activePane() const;
    const std::map<int, double>& widths() const noexcept { return m_widths; }
    QScrollArea* scrollView() const noexcept { return m_scrollView; }
    ColumnStripView* strip() const noexcept { return m_strip; }
    InlineRenameField* renameField() const noexcept { return m_renameField; }
    const std::vector<URL>& pendingReveal() const noexcept { return m_pendingReveal; }

    // Reports of the columns.
    void selectionChanged(ColumnPane& pane, bool afterReload);
    void resize(ColumnPane& pane, double width, bool all);
    void paneLoaded(ColumnPane& pane, bool firstLoad);
    void paneFailed(ColumnPane& pane);
    void paneBecameActive(ColumnPane& pane);
    void moveRight(ColumnPane& pane);
    void moveLeft(ColumnPane& pane);
    void open(ColumnPane& pane);
    bool handleKey(const FileViewKey& key, ColumnPane& pane);
    bool keepsBackspace(const ColumnPane& pane) const;
    QMenu* menu(ColumnPane& pane);

    // What the columns take from their controller.
    BrowserServices& services() const noexcept { return m_services; }
    FileCollectionViewDelegate* delegate() const;
    const ApplicationsFolders& applications() const;
    const IconOf& iconOf() const noexcept { return m_iconOf; }
    int rowHeight() const;
    bool isDimmed(const FileEntry& entry) const;

    // The default order: folders first when the preference says so, then by name.
    static Order defaultOrder(const Prefs& preferences);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct WaitingSelection {
        QPointer<ColumnPane> pane;
        std::vector<URL> urls;
        bool scroll = false;
    };

    void setRoot(const URL& url, std::vector<FileEntry> entries,
                 std::unordered_map<std::string, std::vector<int>> matches, bool complete);
    void removeColumns(int after);
    void stopPane(ColumnPane& pane);
    void reportLocation();
    void reportSelection(bool force);
    void revealColumns(bool animated, QWidget* pane);
    void layoutStrip();
    void continueReveal();
    void dropIntents();
    int indexOf(const ColumnPane& pane) const;
    ColumnPane* makePane(const URL& folder, int index);
    void focus(ColumnPane& pane);

    IconOf m_iconOf;
    QPointer<QScrollArea> m_scrollView;
    QPointer<ColumnStripView> m_strip;
    std::optional<URL> m_root;
    std::optional<URL> m_location;
    std::vector<ColumnPane*> m_panes;
    QPointer<ColumnPreviewPane> m_preview;
    int m_activeIndex = 0;
    std::map<int, double> m_widths;
    std::vector<URL> m_pendingReveal;
    QPointer<ColumnPane> m_focusWhenLoaded;
    std::vector<URL> m_lastReportedSelection;
    QPointer<InlineRenameField> m_renameField;
    std::optional<URL> m_pendingRename;
    QPointer<ColumnPane> m_renameWhenLoaded;
    std::optional<WaitingSelection> m_selectWhenLoaded;
};

} // namespace vf
