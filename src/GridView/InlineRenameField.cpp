/*
 * Runs one in-place edit from the initial text to a single commit or cancellation. Return, Escape,
 * loss of focus and the owner's cancel all meet in finish, which hides the field, calls onEnd,
 * then onCommit if the edit stands, and deletes the field later.
 */
#include "GridView/InlineRenameField.h"

#include "Browser/BrowserRenaming.h"

#include <QKeyEvent>
#include <QPointer>

namespace vf {

InlineRenameField::InlineRenameField(const QString& name, bool isFolder, bool centered, QWidget* parent)
    : QLineEdit(name, parent)
{
    setAlignment(centered ? Qt::AlignHCenter : Qt::AlignLeft);
    m_baseLength = int(name.size());
    // A leading dot starts a name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives 5, selecting "a.tar"; ".profile" and "name." keep their whole length.
    if (!isFolder && dot > 0 && dot < name.size() - 1)
        m_baseLength = int(dot);
}

void InlineRenameField::commitsRenameOf(const std::string& original, std::function<void(const std::string&)> rename)
{
    onCommit = [initial = text(), original, rename = std::move(rename)](const QString& name) {
        if (name == initial)
            return;
        const std::string bytes = BrowserRenaming::typedName(name, original);
        if (bytes.empty() || bytes == original)
            return;
        rename(bytes);
    };
}

void InlineRenameField::selectBase()
{
    setSelection(0, m_baseLength);
}

void InlineRenameField::cancel()
{
    m_cancelled = true;
    finish();
}

void InlineRenameField::finish()
{
    if (m_finished)
        return;
    // Set before hide(), which can take the focus away and so enter finish again.
    m_finished = true;
    const QString trimmed = text().trimmed();
    // onEnd may delete the field, so members are touched afterwards only while this pointer holds.
    QPointer<InlineRenameField> self(this);
    hide();
    if (onEnd)
        onEnd();
    if (self && !m_cancelled && !trimmed.isEmpty() && onCommit)
        onCommit(trimmed);
    if (self)
        deleteLater();
}

void InlineRenameField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        finish();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void InlineRenameField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    finish();
}

} // namespace vf
