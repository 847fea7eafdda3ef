#pragma once

#include "Footprints/FolderSize.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace vf {

class QuickLookPreviewView;

// The inspector column of a browser window: the compact card of one item (the folder shown when
// nothing is selected), or the count and total size of several. Main thread only.
class InspectorViewController final : public QWidget {
    Q_OBJECT
public:
    using FolderSizeLookup = std::function<std::optional<FolderSize>(const URL& folder)>;
    using CanMeasure = std::function<bool(const FileEntry& entry)>;

    explicit InspectorViewController(QWidget* parent = nullptr);
    ~InspectorViewController() override;

    // Set by the window before every show: showing a folder with an item selected, opening a
    // folder, opening a container's files.
    std::function<void(const URL& folder, const URL& item)> onShowFolder;
    std::function<void(const URL& url)> onOpenFolder;
    std::function<void(const QString& container)> onOpenContainer;

    // The pane's selected entries in order; `folder` is the entry of the folder it shows, none
    // for other contents, and `folderName` the name the window gives it. Neither function is kept.
    void show(const std::vector<FileEntry>& entries, const std::optional<FileEntry>& folder,
              const FolderSizeLookup& folderSize, const CanMeasure& canMeasure,
              const std::optional<QString>& folderName = std::nullopt);
    using QWidget::show;
    void stopPreviewing();

    // What is shown, for the window and tests.
    const std::vector<URL>& shownURLs() const noexcept { return m_shownURLs; }
    QuickLookPreviewView* preview() const noexcept { return m_preview; }
    QString titleText() const;
    QString subtitleText() const;

private:
    void showNothing();

    QuickLookPreviewView* m_preview;
    QLabel* m_title;
    QLabel* m_subtitle;
    std::vector<URL> m_shownURLs;
    std::optional<QString> m_shownName;
};

} // namespace vf
