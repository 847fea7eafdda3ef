#pragma once

#include "Previews/PreviewCoordinator.h"

#include <QWidget>

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class PreviewItemView;
class PreviewTextSettings;

// Centres a preview window over the window it previews for.
void placePreviewWindow(QWidget& panel, const QWidget& over);

// The program's own preview window for one item: a tool window beside the browser window that
// shows the item's rich preview or its card. Space or Escape in it closes it. Main thread only.
class PreviewPanel final : public QWidget, public PreviewCoordinator::Panel {
    Q_OBJECT
public:
    static constexpr QSize defaultSize {560, 460};

    PreviewPanel(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media);
    ~PreviewPanel() override;

    void showEntry(const FileEntry& entry) override;
    bool present(QWidget* window) override;
    void hide() override;

    PreviewItemView* itemView() const noexcept { return m_item; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PreviewItemView* m_item;
    std::optional<FileEntry> m_entry;
};

} // namespace vf
