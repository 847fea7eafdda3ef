#pragma once

#include "ThemeView/ThemeAccessoryView.h"

namespace vf {

class Clipboard;
class ClipboardIndicator;
class ElidedLabel;

// A status line: the status text, centred and cut in the middle when too long, beside the
// place of the clipboard indicator. Main thread only.
class BrowserStatusView final : public ThemeAccessoryView {
    Q_OBJECT
public:
    explicit BrowserStatusView(Clipboard& clipboard, QWidget* parent = nullptr);

    ElidedLabel* label() const noexcept { return m_label; }
    ClipboardIndicator* clipboard() const noexcept { return m_clipboard; }

private:
    ElidedLabel* m_label;
    ClipboardIndicator* m_clipboard;
};

} // namespace vf
