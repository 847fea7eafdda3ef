#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QTimer>

class QTabWidget;

namespace vf {

class UserDefaults;

// One top-level window holding one or more browser windows as tabs (a window of its own is a
// group of one). The tab bar shows from two tabs on; closing a tab closes that browser window,
// closing the group closes all of them.
class BrowserTabGroup final : public QMainWindow {
    Q_OBJECT
public:
    explicit BrowserTabGroup(QWidget* parent = nullptr);
    ~BrowserTabGroup() override;

    // The group that shows `widget` (a page or anything inside one); none outside groups.
    static BrowserTabGroup* of(QWidget* widget);

    QTabWidget* tabs() const noexcept { return m_tabs; }

    // Adds a page as the tab after the current one and makes it current.
    void addTabbedWindow(QWidget* page);
    void removePage(QWidget* page);
    QWidget* currentPage() const;
    void setCurrentPage(QWidget* page);
    QList<QWidget*> pages() const;

    // Where the platform cascades a new window from a window whose top-left corner is `from`.
    QPoint cascadeTopLeft(QPoint from) const;
    void setFrameTopLeftPoint(QPoint point);
    void centre();

    // Keeps the window's frame under `name` in the defaults: restores a saved frame now and
    // saves it whenever it changes. Refused (false, nothing restored) while another open window
    // keeps its frame under the same name.
    bool setFrameAutosaveName(const QString& name, UserDefaults& defaults);
    const QString& frameAutosaveName() const noexcept { return m_autosaveName; }
    // Writes the frame now, if the window keeps it.
    void saveFrame();

Q_SIGNALS:
    // The window accepted a close; web previews in it stop before it goes.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void closeTabs();
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseAutosaveName();
    void frameChanged();
    void showCurrentTitle();

    QTabWidget* m_tabs;
    QString m_autosaveName;
    UserDefaults* m_defaults = nullptr;
    QTimer m_saveLater;
};

} // namespace vf
