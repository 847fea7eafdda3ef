#pragma once

#include "PreviewingView/PreviewBrowserController.h"

#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>

class QScreen;

namespace vf {

class Prefs;
class PreviewItemView;

// The preview panel's window: a tool window over the browser window that opened it, sized from
// the saved size within the screen, its size saved shortly after the user stops resizing it.
// Space and Escape close it from any of its views except where the user types text. Main
// thread only.
class PreviewPanel final : public QWidget {
    Q_OBJECT
public:
    // How long a user's resize must rest before its size is saved.
    static constexpr int saveDelayMs = 300;

    explicit PreviewPanel(Prefs& preferences, QWidget* parent = nullptr);
    ~PreviewPanel() override;

    // The content size for a saved size on a screen: 1000 x 640 when none is saved, at least
    // 720 x 420, within `available`.
    static QSize contentSize(const Prefs& preferences, QSize available);

    // Puts the panel over `owner`'s window (its parent from then on), sized for that window's
    // screen and centred on it; nothing moves while the panel shows.
    void place(QWidget* owner);
    // The panel's content, replacing (and deleting later) the one before; none empties it.
    void setContent(PreviewBrowserController* content);
    PreviewBrowserController* content() const { return m_content; }
    // The preview of the plain file the panel shows; none while closed.
    PreviewItemView* itemView() const;

    // The commands of the active panel's content, none while no panel is the active window.
    static CommandResponder* activeCommands();

    // Called once per close request: Space, Escape or the window's close button.
    std::function<void()> onClose;

Q_SIGNALS:
    // The panel is closing; web previews in it stop before it goes.
    void closing();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Whether a key pressed in `widget` closes the panel.
    bool closesPanel(const QWidget* widget, const QKeyEvent& key) const;
    bool inDetail(const QWidget* widget) const;
    void requestClose();
    void saveSize();

    Prefs& m_preferences;
    QPointer<PreviewBrowserController> m_content;
    QTimer m_saveTimer;
    // Raised while the panel sizes itself, so that only other resizes count as the user's.
    bool m_applyingSize = false;
    bool m_closing = false;
};

} // namespace vf
