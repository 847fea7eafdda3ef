#pragma once

#include "Previewing/PreviewCoordinator.h"
#include "PreviewsView/PreviewWindow.h"

#include <optional>

namespace vf {

// The program's own preview window for one item: a tool window beside the browser window that
// shows the item's rich preview or its card. Space or Escape in it closes it. Main thread only.
class PreviewPanel final : public PreviewWindow, public PreviewCoordinator::Panel {
    Q_OBJECT
public:
    PreviewPanel(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                 RichPreview::Makers makers = {});
    ~PreviewPanel() override;

    void showEntry(const FileEntry& entry) override;
    bool present(QWidget* window) override;
    void hide() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool windowKey(const QKeyEvent& event) override;

private:
    std::optional<FileEntry> m_entry;
};

} // namespace vf
