#pragma once

#include <QLineEdit>

#include <functional>

namespace vf {

class ThemeAppearance;

// A settings form's text or search field, coloured for the applied theme. The page owns the
// text: each keystroke goes to `edited`, and the page's text comes back through updateValue(),
// which leaves a composition of an input method alone. Main thread only.
class ThemeTextField final : public QLineEdit {
    Q_OBJECT
public:
    using Edited = std::function<void(const QString&)>;

    ThemeTextField(const QString& title, bool search, Edited edited, ThemeAppearance& theme, QWidget* parent = nullptr);

    // Shows the page's text unless an input method composes, and keeps the cursor when equal.
    void updateValue(const QString& text);
    bool composing() const noexcept { return !m_preedit.isEmpty(); }

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    Edited m_edited;
    QString m_preedit;
};

} // namespace vf
