/*
 * The work is split in two: m_state decides when a card is made, filled, closed or dropped, and
 * the private surface methods here carry that out on the widget. In the other direction,
 * followWindow tells the state about window changes, and an event filter on the current window
 * reports its closing. m_card and m_window are guarded pointers, so a card or window destroyed
 * elsewhere reads as null.
 */
#include "PreviewsView/QuickLookPreviewView.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vf {

QuickLookPreviewView::QuickLookPreviewView(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_state(*this)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    followWindow();
}

QuickLookPreviewView::~QuickLookPreviewView()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

bool QuickLookPreviewView::show(const URL& url, const std::optional<QString>& name)
{
    // An ancestor may have moved the host to another window without any event reaching it, so the
    // window is checked before the state is asked to show.
    followWindow();
    // Set before the state runs, because showItem reads it. The URL is kept beside the name so
    // that the name is used only for that file, also on a card made later.
    m_named = name ? std::optional(std::pair(url, *name)) : std::nullopt;
    return m_state.show(url);
}

void QuickLookPreviewView::clear()
{
    m_state.clear();
}

void QuickLookPreviewView::close()
{
    m_state.close();
}

void QuickLookPreviewView::refreshPreviewItem()
{
    m_state.refreshPreviewItem();
}

std::optional<URL> QuickLookPreviewView::previewItem() const
{
    if (m_state.isClosed() || !m_card)
        return std::nullopt;
    return m_card->file();
}

bool QuickLookPreviewView::makeSurface()
{
    m_card = new FallbackPreview(m_style, this);
    m_card->setCaptionShown(m_captionShown);
    layout()->addWidget(m_card);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_card->QWidget::show();
    return true;
}

void QuickLookPreviewView::setCaptionShown(bool shown)
{
    m_captionShown = shown;
    if (m_card)
        m_card->setCaptionShown(shown);
}

void QuickLookPreviewView::showItem(const std::optional<URL>& url)
{
    if (m_card)
        m_card->setFile(url, url && m_named && m_named->first == *url ? std::optional(m_named->second) : std::nullopt);
}

void QuickLookPreviewView::closeSurface()
{
    if (m_card) {
        m_card->closeCard();
        ++m_closedCards;
    }
}

void QuickLookPreviewView::dropSurface()
{
    // Deleting clears the guarded pointer, so the checks of m_card elsewhere then see no card.
    delete m_card.data();
}

void QuickLookPreviewView::reloadItem()
{
    if (m_card)
        m_card->reload();
}

// Qt tells a widget when its own parent changes, not when an ancestor moves it to another
// window; showing is the other moment the window can have changed.
bool QuickLookPreviewView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        followWindow();
    return handled;
}

bool QuickLookPreviewView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        m_state.windowWillClose();
    return QWidget::eventFilter(watched, event);
}

void QuickLookPreviewView::followWindow()
{
    // A host without a parent is not in a window of its own.
    QWidget* now = parentWidget() ? window() : nullptr;
    // Both records must agree: a destroyed window turns m_window null, yet the state may still
    // hold its address and has to be told.
    if (now == m_window.data() && m_state.observedWindow() == static_cast<const void*>(now))
        return;
    m_state.willMoveToWindow(now);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = now;
    if (now)
        now->installEventFilter(this);
    m_state.didMoveToWindow(now);
}

} // namespace vf
