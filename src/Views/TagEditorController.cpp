/*
 * A popup that edits the tags of a set of files through a picker and deletes itself when closed.
 * The constructor hands the files, undo manager and error window to the picker's field and loads
 * it; the picker's callbacks then close or resize the popup. Whichever of hiding and closing comes
 * first commits the field, and a shared flag keeps the other from doing it again.
 */
#include "Views/TagEditorController.h"

#include "Platform/UndoManager.h"
#include "Support/Format.h"
#include "Views/TagPicker.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace vf {

TagEditorController::TagEditorController(std::vector<URL> urls, UndoManager* undo, TagStore& tags,
                                         std::function<std::shared_ptr<AlertWindow>()> errorWindow, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_urls(std::move(urls)), m_picker(new TagPicker(false, maxRows, tags, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    TagField* field = m_picker->field();
    field->urls = m_urls;
    field->undo = undo;
    field->errorWindow = std::move(errorWindow);
    field->reload();
    if (m_urls.size() == 1)
        field->setAccessibleName(tr("Tags for “%1”").arg(displayString(m_urls.front().lastPathComponent())));
    else
        field->setAccessibleName(tr("Tags for %1 items", "plural").arg(m_urls.size()));
    // Makes a callback that arrives after the popup is deleted do nothing.
    QPointer<TagEditorController> self(this);
    m_picker->onDone = [self] {
        if (self)
            self->close();
    };
    m_picker->onResize = [self] {
        if (self)
            self->fit();
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 8);
    layout->addWidget(m_picker);
    m_picker->setFixedWidth(pickerWidth);
    m_picker->refresh();
}

void TagEditorController::fit()
{
    // Pending layout changes are applied first, so the new size reflects the picker's current
    // content.
    if (QLayout* own = layout())
        own->activate();
    adjustSize();
}

// Without a view the rectangle is taken as screen coordinates. The size is settled first because
// centring depends on the width.
void TagEditorController::show(const QRect& rect, QWidget* view)
{
    fit();
    // Below the rectangle, centred on it, kept on the screen.
    const QPoint bottom = view ? view->mapToGlobal(QPoint(rect.center().x(), rect.bottom() + 1)) : rect.bottomLeft();
    QPoint at(bottom.x() - width() / 2, bottom.y());
    if (const QScreen* screen = view ? view->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // `std::clamp` does not allow; a popup wider than the screen starts at its left edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(at);
    QWidget::show();
}

void TagEditorController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The user types at once.
    QPointer<TagEditorController> self(this);
    // Deferred until the event loop runs again, by which time the popup may be hidden or gone.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->m_picker->field()->setFocus(Qt::PopupFocusReason);
    });
}

void TagEditorController::hideEvent(QHideEvent* event)
{
    // A name typed but not finished is still written; the write outlives the popup.
    if (!m_committed) {
        // Set before committing, so a close set off by the commit would not commit twice.
        m_committed = true;
        m_picker->field()->commit(true);
    }
    QWidget::hideEvent(event);
}

void TagEditorController::closeEvent(QCloseEvent* event)
{
    if (!m_committed) {
        m_committed = true;
        m_picker->field()->commit(true);
    }
    QWidget::closeEvent(event);
}

} // namespace vf
