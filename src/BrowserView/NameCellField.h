#pragma once

#include "Browser/NameField.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>

namespace vf {

// The name field of an inline rename in the list: the line edit the list's cell delegate opened
// over the name cell. Ends when the list closes the editor. Main thread only.
class NameCellField final : public NameField {
public:
    // `close` asks the list to close the editor without committing it.
    NameCellField(QLineEdit* editor, std::function<void(QWidget*)> close);

    QLineEdit* editor() const { return m_editor; }
    // The list closed the editor: no active editor from now on.
    void markClosed() { m_closed = true; }

    void setEditable(bool on) override;
    void setSelectable(bool on) override;
    void setDrawsBackground(bool on) override;
    QString text() const override;
    void setText(const QString& text) override;
    void setDelegate(QObject* delegate) override;
    void makeFirstResponder() override;
    bool hasActiveEditor() const override;
    void select(int start, int length) override;
    void abortEditing() override;

private:
    QPointer<QLineEdit> m_editor;
    std::function<void(QWidget*)> m_close;
    QString m_text;   // what the field held when its editor went
    bool m_closed = false;
};

} // namespace vf
