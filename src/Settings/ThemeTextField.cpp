/*
 * Passes the user's edits to the page and takes the page's text back without an echo, since
 * QLineEdit emits textEdited for user edits but not for setText().
 */
#include "Settings/ThemeTextField.h"

#include "Theme/ThemeAppearance.h"
#include "Theme/ThemeSurfaceRole.h"
#include "ThemeView/ThemeStyleView.h"

#include <QInputMethodEvent>

namespace vf {

ThemeTextField::ThemeTextField(const QString& title, bool search, Edited edited, ThemeAppearance& theme,
                               QWidget* parent)
    : QLineEdit(parent), m_edited(std::move(edited))
{
    setPlaceholderText(title);
    setAccessibleName(title);
    setClearButtonEnabled(search);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Every keystroke, not only the end of editing.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_edited)
            m_edited(text);
    });
    ThemeStyleView::bind(*this, ThemeSurfaceRole::preview);
    connect(&theme, &ThemeAppearance::changed, this, [this] { ThemeStyleView::bind(*this, ThemeSurfaceRole::preview); });
}

void ThemeTextField::updateValue(const QString& text)
{
    // setText() moves the cursor to the end and clears the undo history, so equal text is left
    // untouched.
    if (composing() || this->text() == text)
        return;
    setText(text);
}

void ThemeTextField::inputMethodEvent(QInputMethodEvent* event)
{
    // Stored before the base call, which can emit textEdited on a commit: a callback that reaches
    // updateValue() then sees the current composition state.
    m_preedit = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

} // namespace vf
