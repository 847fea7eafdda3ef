#pragma once

#include "Model/FileEntry.h"
#include "Platform/CommandDispatcher.h"
#include "PreviewsView/RichPreview.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class Prefs;
class PreviewFileView;
class PreviewSplitViewController;

// The panel's content: the browser of a folder beside the detail view of the chosen item, over
// a footer with the shown path and the status. A plain file is previewed without the browser.
// Made for one open panel and closed with it. While the panel is active it answers every
// command, so that none changing files reaches the browser window behind it. Main thread only.
class PreviewBrowserController final : public QWidget, public CommandResponder {
    Q_OBJECT
public:
    struct Services {
        Prefs& preferences;
        Clipboard* clipboard;
        MediaAnalysisReader& media;
        RichPreview::Makers makers;
    };

    explicit PreviewBrowserController(Services services, QWidget* parent = nullptr);
    ~PreviewBrowserController() override;

    void showRoot(const FileEntry& entry);
    const std::optional<FileEntry>& root() const noexcept { return m_root; }
    void close();
    bool isClosed() const noexcept { return m_closed; }
    // The view that takes the keys when the panel opens.
    QWidget* focusView() const;

    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

    PreviewSplitViewController* split() const noexcept { return m_split; }
    PreviewFileView* fileView() const noexcept { return m_fileView; }
    QWidget* listHost() const noexcept { return m_listHost; }
    QLabel* footerPath() const noexcept { return m_path; }
    QLabel* footerStatus() const noexcept { return m_status; }

private:
    QWidget* footer();
    void updateFooter();

    Services m_services;
    QWidget* m_listHost;
    PreviewFileView* m_fileView;
    PreviewSplitViewController* m_split;
    QLabel* m_path;
    QLabel* m_status;
    std::optional<FileEntry> m_root;
    bool m_closed = false;
};

} // namespace vf
