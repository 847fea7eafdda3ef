#pragma once

#include <QString>

class QObject;

namespace vf {

// The text field of a row's name while it is edited in place. The list view implements it.
// Main thread only.
class NameField {
public:
    virtual ~NameField() = default;
    virtual void setEditable(bool on) = 0;
    virtual void setSelectable(bool on) = 0;
    // Draws a background in the text colours while on; none while off.
    virtual void setDrawsBackground(bool on) = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual void setDelegate(QObject* delegate) = 0;
    virtual void makeFirstResponder() = 0;
    virtual bool hasActiveEditor() const = 0;
    // Selects `length` UTF-16 units from `start` in the active editor.
    virtual void select(int start, int length) = 0;
    virtual void abortEditing() = 0;
};

} // namespace vf
