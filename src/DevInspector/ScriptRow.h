#pragma once

#include "Dev/ProjectInfo.h"

#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

namespace vf {

class Clipboard;
class ElidedLabel;

// One runnable script of the project card: its name over its description (or its command, in
// the monospaced font) and a play button. A double click or the play button runs it; its menu
// also copies the command that runs it. Main thread.
class ScriptRow final : public QWidget {
    Q_OBJECT
public:
    ScriptRow(const ProjectScript& script, Clipboard* clipboard, QWidget* parent = nullptr);

    std::function<void()> onRun;

    const ProjectScript& script() const noexcept { return m_script; }
    QToolButton* runButton() const noexcept { return m_runButton; }
    ElidedLabel* nameLabel() const noexcept { return m_nameLabel; }
    ElidedLabel* detailLabel() const noexcept { return m_detailLabel; }
    bool isHovering() const noexcept { return m_hovering; }

    // "Run in Terminal" and "Copy Command"; the caller owns it.
    QMenu* makeMenu();
    void runClicked();
    // What assistive technology's press does.
    bool accessibilityPerformPress();
    void copyCommand();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setHovering(bool hovering);

    ProjectScript m_script;
    Clipboard* m_clipboard;
    QToolButton* m_runButton;
    ElidedLabel* m_nameLabel;
    ElidedLabel* m_detailLabel;
    bool m_hovering = false;
};

} // namespace vf
