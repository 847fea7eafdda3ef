#pragma once

#include <QMainWindow>
#include <QPoint>

class QTabWidget;

namespace vf {

// One top-level window holding one or more browser windows as tabs (a window of its own is a
// group of one). The tab bar shows from two tabs on.
class BrowserTabGroup final : public QMainWindow {
    Q_OBJECT
public:
    explicit BrowserTabGroup(QWidget* parent = nullptr);

    // The group that shows `widget` (a page or anything inside one); none outside groups.
    static BrowserTabGroup* of(QWidget* widget);

    // Adds a page as the tab after the current one and makes it current.
    void addTabbedWindow(QWidget* page);
    void removePage(QWidget* page);
    QWidget* currentPage() const;
    QList<QWidget*> pages() const;

    // Where the platform cascades a new window from a window whose top-left corner is `from`.
    QPoint cascadeTopLeft(QPoint from) const;
    void setFrameTopLeftPoint(QPoint point);

private:
    QTabWidget* m_tabs;
};

} // namespace vf
