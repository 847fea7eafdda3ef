#pragma once

#include "PreviewsView/PreviewView.h"
#include "PreviewWebView/PreviewWebPage.h"

#include <QMetaObject>
#include <QPointer>

#include <vector>

class QWebEngineView;

namespace vf {

// The base of every preview shown in a web view: a preview holding one page host, whose web
// content lives only while the view is in a window. Leaving the window, or the window closing,
// stops it at once (the load is cancelled, the page host cleared); arriving in a window again
// shows the held document again or opens the file anew. Main thread only.
class WebPreviewView : public PreviewView {
    Q_OBJECT
public:
    // The page goes into the content view; placing it there is the subclass's work.
    explicit WebPreviewView(PreviewWebPage* page, QWidget* parent = nullptr);
    ~WebPreviewView() override;

    PreviewWebPage* page() const noexcept { return m_page; }
    // The page host's web view; none while nothing is shown.
    virtual QWebEngineView* web() const;
    virtual bool stopped() const { return m_stopped; }
    // The preview holds an opened document and can show it again without reading the file.
    virtual bool isOpen() const { return false; }
    // Starts loading the file from the beginning.
    virtual void open() {}
    // Shows the held document (or its current page) in the page host again.
    virtual void showPage() {}

    void stop() override;

Q_SIGNALS:
    // The window the view is in reported its close.
    void windowClosing(QPrivateSignal);

protected:
    // Fills the content view: `bar` across the top over a line, `body` taking the rest.
    void placeUnderBar(QWidget* bar, QWidget* body);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window the view is in: its top-level ancestor, none while it has no parent.
    QWidget* currentWindow() const;
    // Called when the view or one of its ancestors moved: stops on leaving a window, restarts
    // on arriving in one.
    void followWindow();
    void watchAncestors();
    void observeClosing(QWidget* window);
    void reopen();

    PreviewWebPage* m_page;
    bool m_stopped = false;
    bool m_inWindow = false;
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_closing;
    // A move of any ancestor can take the view to another window; Qt tells only the widget moved.
    std::vector<QPointer<QWidget>> m_ancestors;
};

} // namespace vf
