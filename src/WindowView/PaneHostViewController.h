#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vf {

class BrowserStatusView;
class BrowserViewController;
class PaneHeaderView;
class PathBar;

// Frames one pane view: the header above it and the pane's status strip below it, both hidden
// until the window shows two panes. Main thread only.
class PaneHostViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int statusHeight = 26;

    explicit PaneHostViewController(BrowserViewController& browser, QWidget* parent = nullptr);

    BrowserViewController& browser() const noexcept { return m_browser; }
    PaneHeaderView* header() const noexcept { return m_header; }
    // The pane's own path bar, shown in the header when each pane has its address bar.
    PathBar* pathBar() const noexcept { return m_pathBar; }
    BrowserStatusView* status() const noexcept { return m_status; }
    QWidget* statusBar() const noexcept { return m_statusBar; }

    // Called when the header is clicked; the window activates the pane with it.
    std::function<void()> onActivate;

    // Shows the strip with the text (and the details as its tooltip), or hides it without one.
    void setStatus(const std::optional<QString>& text, const std::optional<QString>& details);

private:
    BrowserViewController& m_browser;
    PaneHeaderView* m_header;
    PathBar* m_pathBar;
    BrowserStatusView* m_status;
    QWidget* m_statusBar;
};

} // namespace vf
