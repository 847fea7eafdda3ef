#pragma once

#include "Cloud/CloudStatus.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class CloudStore;
class PaneSelectionFacts;

// What cloud downloads need from their pane.
class PaneCloudHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    // The selection as the current mode shows it.
    virtual PaneSelectionFacts& selectionFacts() = 0;
    // The window the pane's view is in; none before the view is built.
    virtual QWidget* viewWindow() const = 0;

protected:
    ~PaneCloudHost() = default;
};

// Cloud downloads of a pane's selection: the known statuses, Download Now and Remove Download;
// failures are reported on the pane's window while it still shows the pane. Main thread only.
class PaneCloud final : public QObject {
public:
    PaneCloud(PaneCloudHost& host, CloudStore& cloud);

    // The known statuses of the selection in selection order.
    std::vector<CloudStatus> selectedStatuses() const;
    // The entries that can be downloaded: placeholders; a provider's only when a file.
    static std::vector<URL> downloadable(const std::vector<FileEntry>& entries,
                                         const std::function<std::optional<CloudStatus>(const URL&)>& status);
    bool canDownloadSelection() const;
    bool canRemoveDownloadOfSelection() const;
    void downloadNow();
    void removeDownload();

private:
    PaneCloudHost& m_host;
    CloudStore& m_cloud;
};

} // namespace vf
