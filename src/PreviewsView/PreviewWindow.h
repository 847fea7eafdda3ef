#pragma once

#include <QWidget>

class QKeyEvent;

namespace vf {

class Clipboard;
class MediaAnalysisReader;
class PreviewItemView;
class PreviewTextSettings;

// A tool window that previews one item at a time beside a browser window; the preview windows
// build on it. Main thread only.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultSize {560, 460};

    PreviewItemView* itemView() const noexcept { return m_item; }
    // Centres the window over the one it previews for.
    void placeOver(const QWidget& window);

protected:
    PreviewWindow(const QString& name, PreviewTextSettings& preferences, Clipboard* clipboard,
                  MediaAnalysisReader& media);
    ~PreviewWindow() override;

    // Space or Escape without modifiers put the window away.
    static bool isCloseKey(const QKeyEvent& event);

private:
    PreviewItemView* m_item;
};

} // namespace vf
