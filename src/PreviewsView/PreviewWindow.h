#pragma once

#include "PreviewsView/RichPreview.h"

#include <QWidget>

class QCloseEvent;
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

Q_SIGNALS:
    // The window accepted a close; web previews in it stop before it goes.
    void closing();

public:
    // A field the user types into keeps its keys: a space in a find or filter field is a space.
    static bool isEditableText(const QObject* object);

protected:
    PreviewWindow(const QString& name, PreviewTextSettings& preferences, Clipboard* clipboard,
                  MediaAnalysisReader& media, RichPreview::Makers makers = {});
    ~PreviewWindow() override;

    // Space or Escape without modifiers put the window away.
    static bool isCloseKey(const QKeyEvent& event);
    // A key pressed anywhere in the window, whichever of its views has the focus (a code view,
    // an outline, the "Wrap Lines" switch), except an editable text field: true when the window
    // used it, and then no view sees it.
    virtual bool windowKey(const QKeyEvent& event) = 0;

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PreviewItemView* m_item;
};

} // namespace vf
