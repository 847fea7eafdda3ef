#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

class QWidget;

namespace vf {

class BrowserTabGroup;
class MainSplitViewController;
class UserDefaults;

// A window's tab page, with the split view it lays out, and the tab group (a top-level window)
// that shows it: the page lives in a group from building on and may move into another. A group
// deleted without closing can take the page along. Main thread only.
class WindowPage final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {1240, 780};
    static constexpr QSize minimumSize {760, 420};
    static constexpr char frameAutosaveName[] = "VellFilesBrowserWindow";

    // Lays out `split` as the page of `window` and shows it in a new group, placed as the frame
    // saved under the autosave name says (centred when the name is taken or nothing was saved).
    WindowPage(QObject& window, MainSplitViewController* split, UserDefaults& defaults);
    ~WindowPage() override;

    // The window whose page `widget` is, holds, or (for a tab group) shows as its current tab.
    static QObject* windowOf(QWidget* widget);

    // None once the page is gone.
    QWidget* widget() const noexcept { return m_page; }
    MainSplitViewController* split() const noexcept { return m_split; }
    // The group that shows the page now.
    BrowserTabGroup* group() const;
    // Whether a sheet (a window-modal dialog) blocks the window.
    bool hasSheet() const;

    // Shows the group, makes the page its current tab, raises and activates it.
    void showWindow();
    // Moves the page into `group` as the tab after its current one (its old group closes when empty).
    void joinTabGroup(BrowserTabGroup& group);
    // As the window closes: the page leaves its group, which may be closing with all its tabs,
    // and hides; it goes with the window.
    void detach();
    // As the window goes: the page leaves its group, which closes when it was its last tab.
    void leaveGroup();
    // Deletes the page now, with what it still holds.
    void discard();

    // The group was deleted without closing: the window still closes.
    Q_SIGNAL void groupDestroyed();

private:
    void follow(BrowserTabGroup& group);

    QPointer<QWidget> m_page;
    // Goes with the page.
    QPointer<MainSplitViewController> m_split;
};

} // namespace vf
