/*
 * Shows one preview item in a tool window and, while visible, watches the whole application's key
 * presses. Presses delivered to this window's widgets go to windowKey(), unless an editable field
 * or a focused PreviewKeyOwner wants them. Everything else passes through untouched.
 */
#include "PreviewsView/PreviewWindow.h"

#include "PreviewsView/PreviewItemView.h"
#include "PreviewsView/PreviewKeyOwner.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vf {

PreviewWindow::PreviewWindow(const QString& name, PreviewTextSettings& preferences, Clipboard* clipboard,
                             MediaAnalysisReader& media, RichPreview::Makers makers)
    : QWidget(nullptr, Qt::Tool)
    , m_item(new PreviewItemView(preferences, clipboard, media, this, std::move(makers)))
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_item);
    resize(defaultSize);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::placeOver(const QWidget& window)
{
    QRect frame(QPoint(), size());
    // The size is set on the rectangle first, since moveCenter() places it by its middle.
    frame.moveCenter(window.frameGeometry().center());
    move(frame.topLeft());
}

bool PreviewWindow::isCloseKey(const QKeyEvent& event)
{
    // The keypad flag is ignored, but any other modifier counts, so Shift+Space does not close.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Space || event.key() == Qt::Key_Escape) && modifiers == Qt::NoModifier;
}

bool PreviewWindow::isEditableText(const QObject* object)
{
    // Read-only text fields are not editable here, so their keys can still go to the window. Spin
    // boxes count as editable in every case.
    if (const auto* line = qobject_cast<const QLineEdit*>(object))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(object))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(object))
        return !plain->isReadOnly();
    if (const auto* combo = qobject_cast<const QComboBox*>(object))
        return combo->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(object) != nullptr;
}

namespace {


} // namespace

bool PreviewWindow::event(QEvent* event)
{
    // The keys are watched only while the window shows: a filter of the whole application sees
    // every event of every window.
    if (event->type() == QEvent::Show)
        qApp->installEventFilter(this);
    else if (event->type() == QEvent::Hide)
        qApp->removeEventFilter(this);
    return QWidget::event(event);
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // The signal waits for the base class, because a refused close leaves the window open.
    if (event->isAccepted())
        Q_EMIT closing();
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The type test also makes the cast below valid, as the filter sees objects that are not
    // widgets.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    const auto* widget = static_cast<QWidget*>(watched);
    // A key reaches the focused view first and then its parents: the first delivery decides.
    if (widget->window() != this || isEditableText(widget))
        return QWidget::eventFilter(watched, event);
    // A key that an editable field ignored is delivered again to its parents. Without this test
    // the window would take it at that second delivery.
    if (const QWidget* focus = QApplication::focusWidget(); focus && focus != widget && isAncestorOf(focus)
                                                            && isEditableText(focus))
        return QWidget::eventFilter(watched, event);
    // With no focused widget the cast gives null, so the ancestor test is never reached.
    if (const auto* owner = dynamic_cast<const PreviewKeyOwner*>(QApplication::focusWidget());
        owner && isAncestorOf(QApplication::focusWidget()) && owner->keepsKey(*static_cast<QKeyEvent*>(event)))
        return QWidget::eventFilter(watched, event);
    // The result decides whether delivery stops here or the widget still gets the key.
    return windowKey(*static_cast<QKeyEvent*>(event));
}

} // namespace vf
