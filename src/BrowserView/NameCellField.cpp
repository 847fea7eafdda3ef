/*
 * Passes the rename field's calls on to a line edit it does not own; once that widget is destroyed
 * the guarded pointer is null, and text() answers from the stored copy instead.
 */
#include "BrowserView/NameCellField.h"

namespace vf {

NameCellField::NameCellField(QLineEdit* editor, std::function<void(QWidget*)> close)
    : m_editor(editor), m_close(std::move(close))
{
    if (m_editor)
        m_text = m_editor->text();
}

void NameCellField::setEditable(bool on)
{
    if (m_editor)
        m_editor->setReadOnly(!on);
}

void NameCellField::setSelectable(bool on)
{
    if (m_editor && !on)
        m_editor->deselect();
}

void NameCellField::setDrawsBackground(bool on)
{
    if (m_editor)
        m_editor->setAutoFillBackground(on);
}

QString NameCellField::text() const
{
    return m_editor ? m_editor->text() : m_text;
}

void NameCellField::setText(const QString& text)
{
    m_text = text;
    if (m_editor)
        m_editor->setText(text);
}

void NameCellField::setDelegate(QObject*)
{
    // The end of editing reaches the pane through the list's cell delegate.
}

void NameCellField::makeFirstResponder()
{
    if (m_editor)
        m_editor->setFocus(Qt::OtherFocusReason);
}

bool NameCellField::hasActiveEditor() const
{
    // The editor can outlive its closing for a while, so the pointer alone does not tell.
    return m_editor && !m_closed;
}

void NameCellField::select(int start, int length)
{
    if (m_editor)
        m_editor->setSelection(start, length);
}

void NameCellField::abortEditing()
{
    if (!m_editor || m_closed)
        return;
    // Copied before the callback, which may destroy the editor.
    m_text = m_editor->text();
    // Set before the callback, so that a nested call returns at once and the list is asked only
    // once.
    m_closed = true;
    if (m_close)
        m_close(m_editor);
}

} // namespace vf
