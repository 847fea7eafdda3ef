#pragma once

#include "Platform/CommandDispatcher.h"
#include "ThemeView/ThemeAccessoryView.h"

class QToolButton;

namespace vf {

// The foot of a browser window's sidebar: a button that opens the keyboard-shortcuts window by
// sending "showShortcuts:" to whoever answers it in the window's chain. Main thread only.
class SidebarFooterController final : public ThemeAccessoryView {
    Q_OBJECT
public:
    static constexpr int footerHeight = 36;

    explicit SidebarFooterController(CommandDispatcher commands, QWidget* parent = nullptr);

    QToolButton* button() const noexcept { return m_button; }

private:
    CommandDispatcher m_commands;
    QToolButton* m_button;
};

} // namespace vf
