/*
 * Keeps a web preview running only while it sits in a window. A filter on the view's ancestors and
 * its own parent changes both lead to followWindow(), which compares the current window with the
 * remembered one, stops the page on leaving and restarts it on arrival. A closing window stops it
 * through the windowClosing signal.
 */
#include "PreviewWebView/WebPreviewView.h"

#include <QEvent>
#include <QFrame>
#include <QMetaMethod>
#include <QVBoxLayout>

namespace vf {

WebPreviewView::WebPreviewView(PreviewWebPage* page, QWidget* parent)
    : PreviewView(parent)
    , m_page(page)
{
    m_page->setParent(contentView());
    connect(this, &WebPreviewView::windowClosing, this, &WebPreviewView::stop);
    // A view built with a parent may already be in a window. Neither stop() nor the restart can
    // run from here, since m_inWindow and m_stopped are still false.
    followWindow();
}

WebPreviewView::~WebPreviewView()
{
    for (const QPointer<QWidget>& ancestor : m_ancestors) {
        if (ancestor)
            ancestor->removeEventFilter(this);
    }
}

QWebEngineView* WebPreviewView::web() const
{
    return m_page->webView();
}

void WebPreviewView::placeUnderBar(QWidget* bar, QWidget* body)
{
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    column->addWidget(separator);
    column->addWidget(body, 1);
}

void WebPreviewView::stop()
{
    // followWindow() restarts only a view that has this flag, so the first arrival in a window
    // loads nothing by itself.
    m_stopped = true;
    cancelLoad();
    m_page->clear();
}

bool WebPreviewView::event(QEvent* event)
{
    const bool handled = PreviewView::event(event);
    if (event->type() == QEvent::ParentChange)
        followWindow();
    return handled;
}

bool WebPreviewView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        followWindow();
    return PreviewView::eventFilter(watched, event);
}

QWidget* WebPreviewView::currentWindow() const
{
    // window() returns the widget itself when it has no parent, which would pass for a window
    // here.
    return parentWidget() ? window() : nullptr;
}

void WebPreviewView::followWindow()
{
    watchAncestors();
    QWidget* now = currentWindow();
    // m_window turns null when its window is destroyed while m_inWindow stays true. Testing both
    // keeps null equal to null from passing as "no change", so stop() still runs.
    if (m_inWindow && m_window && now == m_window)
        return;
    if (m_inWindow)
        stop();
    // Otherwise the close of a former window would stop the view in its new one.
    disconnect(m_closing);
    m_window = now;
    m_inWindow = now != nullptr;
    if (!now)
        return;
    observeClosing(now);
    if (!m_stopped)
        return;
    m_stopped = false;
    if (isOpen())
        showPage();
    else
        reopen();
}

void WebPreviewView::watchAncestors()
{
    // The old chain is released first, so that moves of widgets no longer above the view go
    // unheard.
    for (const QPointer<QWidget>& ancestor : m_ancestors) {
        if (ancestor)
            ancestor->removeEventFilter(this);
    }
    m_ancestors.clear();
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_ancestors.emplace_back(ancestor);
    }
}

void WebPreviewView::observeClosing(QWidget* window)
{
    // Browser and preview windows live in folders above this one, so their close signal is found
    // by its name rather than by their class.
    const QMetaObject* meta = window->metaObject();
    // The index is -1 for a window without such a signal; the view then stops only when it leaves
    // that window.
    const int index = meta->indexOfSignal("closing()");
    if (index >= 0)
        m_closing = connect(window, meta->method(index), this, QMetaMethod::fromSignal(&WebPreviewView::windowClosing));
}

void WebPreviewView::reopen()
{
    // A message shown in the meantime hid the content.
    for (QObject* child : contentView()->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setVisible(true);
    }
    open();
}

} // namespace vf
