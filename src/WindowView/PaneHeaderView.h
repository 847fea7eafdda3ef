#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace vf {

class ElidedLabel;

// The header over a pane in a window with two panes: names the pane and marks the active one
// with its colours and an underline. Main thread only.
class PaneHeaderView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedHeight = 30;

    explicit PaneHeaderView(QWidget* parent = nullptr);

    // Called when the header is clicked or pressed.
    std::function<void()> onClick;

    void configure(const QString& title, const QString& symbol, bool active);
    // The pane's own path bar, shown in place of the title while `showsPathBar` is set.
    void setPathBar(QWidget* bar);
    void setShowsPathBar(bool shows);
    bool showsPathBar() const noexcept { return m_showsPathBar; }

    bool isActive() const noexcept { return m_isActive; }
    QLabel* icon() const noexcept { return m_icon; }
    ElidedLabel* label() const noexcept { return m_label; }
    QWidget* underline() const noexcept { return m_underline; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateColors();

    QLabel* m_icon;
    ElidedLabel* m_label;
    QWidget* m_underline;
    QString m_symbol;
    bool m_isActive = false;
    bool m_configured = false;
    bool m_showsPathBar = false;
    QWidget* m_pathBar = nullptr;
    QHBoxLayout* m_row = nullptr;
};

} // namespace vf
