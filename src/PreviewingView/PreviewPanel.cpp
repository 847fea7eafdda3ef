/*
 * Runs the preview panel's window: its size and place, its content and the keys that close it. A
 * close key is caught by an application-wide event filter, which is installed while the panel
 * shows, and ends in requestClose(), as does the window's close button. That emits closing() first
 * and then calls onClose, whose owner is expected to hide the panel. Showing the panel again arms
 * it for the next close. The user's resizes go through a timer to the preferences, while sizes set
 * by place() are kept out.
 */
#include "PreviewingView/PreviewPanel.h"

#include "Prefs/Prefs.h"
#include "Prefs/PreviewLayout.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewsView/PreviewKeyOwner.h"
#include "PreviewsView/PreviewWindow.h"
#include "ThemeView/ThemeStyleView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace vf {

namespace {

// Shared by the constructor and place(), so that a change of parent leaves the panel the same kind
// of window.
constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

} // namespace

PreviewPanel::PreviewPanel(Prefs& preferences, QWidget* parent)
    : QWidget(parent, panelFlags)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("previewPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ThemeStyleView::bindWindow(*this);
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &PreviewPanel::saveSize);
}

PreviewPanel::~PreviewPanel()
{
    // A panel destroyed while visible gets no Hide event through this class's event(), so the
    // filter is removed here as well.
    qApp->removeEventFilter(this);
}

QSize PreviewPanel::contentSize(const Prefs& preferences, QSize available)
{
    const QSizeF limit = available.isValid() && !available.isEmpty() ? QSizeF(available) : PreviewLayout::defaultSize;
    const QSizeF size = PreviewLayout::contentSize(preferences.previewWindowSize(), limit);
    // Rounding down keeps a fractional result from exceeding the limit: 933.6 x 597.5 becomes 933
    // x 597.
    return QSize(int(std::floor(size.width())), int(std::floor(size.height())));
}

void PreviewPanel::place(QWidget* owner)
{
    if (isVisible())
        return;
    QWidget* window = owner ? owner->window() : nullptr;
    // Passing the flags keeps the panel a window of its own; a plain setParent() would embed it in
    // the browser window.
    if (window && parentWidget() != window)
        setParent(window, panelFlags);
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    m_applyingSize = true;
    if (!screen) {
        setMinimumSize(PreviewLayout::minimumSize.toSize());
        resize(contentSize(m_preferences, QSize()));
    } else {
        const QRect area = screen->availableGeometry();
        // The minimum is fitted to the screen too, so that a small screen does not get a panel
        // larger than itself.
        const QSizeF minimum = PreviewLayout::contentSize(PreviewLayout::minimumSize, area.size());
        setMinimumSize(minimum.toSize());
        resize(contentSize(m_preferences, area.size()));
        // Centres the content size without the window's frame. For 1000 x 640 in an area of 1920 x
        // 1040 at the origin, the corner lands at (460, 200).
        QRect frame(QPoint(), size());
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    m_applyingSize = false;
}

CommandResponder* PreviewPanel::activeCommands()
{
    const auto* panel = qobject_cast<const PreviewPanel*>(QApplication::activeWindow());
    return panel && panel->isVisible() && panel->m_content ? panel->m_content.data() : nullptr;
}

PreviewItemView* PreviewPanel::itemView() const
{
    return m_content ? m_content->fileView()->itemView() : nullptr;
}

void PreviewPanel::setContent(PreviewBrowserController* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        m_content->hide();
        layout()->removeWidget(m_content);
        // Deletion waits for the event loop, because a key or click handled inside the old content
        // may be what led here.
        m_content->deleteLater();
    }
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

bool PreviewPanel::event(QEvent* event)
{
    // The keys are watched only while the panel shows: the filter sees every event of every window.
    if (event->type() == QEvent::Show) {
        m_closing = false;
        qApp->installEventFilter(this);
    } else if (event->type() == QEvent::Hide) {
        qApp->removeEventFilter(this);
        m_saveTimer.stop();
    }
    return QWidget::event(event);
}

// Space closes without modifiers and outside editable text, whether the text is in the key's
// receiver or in the focused view. Escape closes with any modifiers, and also from editable text
// outside the file's preview. Keys sent to other windows are refused first.
bool PreviewPanel::closesPanel(const QWidget* widget, const QKeyEvent& key) const
{
    if (widget->window() != this)
        return false;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const QWidget* focus = QApplication::focusWidget();
    if (key.key() == Qt::Key_Space) {
        if (modifiers != Qt::NoModifier || PreviewWindow::isEditableText(widget) || (focus && isAncestorOf(focus) && PreviewWindow::isEditableText(focus)))
            return false;
    } else if (key.key() != Qt::Key_Escape) {
        return false;
    } else if (focus && inDetail(focus) && PreviewWindow::isEditableText(focus)) {
        // A preview's own field (its find bar) closes itself first.
        return false;
    }
    // A view that keeps the key (a table clears its selection with Escape) has it first.
    const auto* owner = dynamic_cast<const PreviewKeyOwner*>(focus);
    return !(owner && isAncestorOf(focus) && owner->keepsKey(key));
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter also sees objects that are not widgets, such as native windows, so the type is
    // checked before the cast below.
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (!closesPanel(static_cast<QWidget*>(watched), *key)) {
        // The preview of a file takes its own keys (Ctrl+C copies a table's cells), before the
        // shortcuts of the browser window behind the panel.
        if (type == QEvent::ShortcutOverride && key->modifiers() != Qt::NoModifier && inDetail(QApplication::focusWidget()))
            key->accept();
        return QWidget::eventFilter(watched, event);
    }
    // One press arrives twice: first as a ShortcutOverride, which is claimed, then as a KeyPress,
    // which closes the panel. Closing at the first would leave the second to whatever has the
    // focus next.
    if (type == QEvent::ShortcutOverride) {
        // Claimed here, so that no shortcut of the application takes the key first.
        key->accept();
        return true;
    }
    requestClose();
    return true;
}

bool PreviewPanel::inDetail(const QWidget* widget) const
{
    const QWidget* detail = m_content ? m_content->fileView() : nullptr;
    return widget && detail && (widget == detail || detail->isAncestorOf(widget));
}

void PreviewPanel::requestClose()
{
    // Raised before anything is called, so that a repeated key or a close event during the
    // callbacks is not reported again. The next Show lowers it.
    if (m_closing)
        return;
    m_closing = true;
    Q_EMIT closing();
    if (onClose)
        onClose();
}

void PreviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each resize restarts the wait: resizes at 0, 100 and 200 ms lead to one save at about 500
    // ms.
    if (!m_applyingSize && isVisible())
        m_saveTimer.start();
}

void PreviewPanel::saveSize()
{
    if (isVisible())
        m_preferences.setPreviewWindowSize(QSizeF(size()));
}

void PreviewPanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        requestClose();
}

} // namespace vf
